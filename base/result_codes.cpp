// result_codes.cpp: the one table from system errors to result codes.
#include "result_codes.h"

#include <cerrno>

struct ErrnoCode {
    int errno_value;
    int code;
};

// errno values and their codes; EIO is decided by the direction, anything absent is 162.
static const ErrnoCode errno_codes[] = {
    {ENOENT, io_file_not_found},       {ENOTDIR, io_path_not_found},
    {ENAMETOOLONG, io_path_not_found}, {ELOOP, io_path_not_found},
    {EMFILE, io_too_many_open_files},  {ENFILE, io_too_many_open_files},
    {EACCES, io_access_denied},        {EPERM, io_access_denied},
    {EISDIR, io_access_denied},        {EEXIST, io_access_denied},
    {ENOTEMPTY, io_access_denied},     {ETXTBSY, io_access_denied},
    {EBUSY, io_access_denied},         {EBADF, io_file_not_open},
    {EROFS, io_write_protected},       {ENXIO, io_drive_not_ready},
    {ENODEV, io_drive_not_ready},      {ESPIPE, io_seek_error},
    {ENOSPC, io_disk_write_error},     {EDQUOT, io_disk_write_error},
    {EFBIG, io_disk_write_error},
};

int error_code_for(int errno_value, bool writing) {
    if (errno_value == 0)
        return io_ok;
    if (errno_value == EIO)
        return writing ? io_write_fault : io_read_fault;
    for (const ErrnoCode& entry : errno_codes)
        if (entry.errno_value == errno_value)
            return entry.code;
    return io_general_failure;
}
