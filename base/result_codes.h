// result_codes.h: the result codes that every library routine returns, 0 for success, and the
// one table that turns a system error into one of them. A routine of the libraries never ends
// the program: it returns its code, and only a program turns a code into the run-time error
// (io_check, halt.h).
//
// error_code_for(errno, writing):
//
//   errno                                   code
//   0                                         0   ok
//   ENOENT                                    2   file not found (3 when a directory of the
//                                                 name does not exist: name_error_code)
//   ENOTDIR, ENAMETOOLONG, ELOOP              3   path not found
//   EMFILE, ENFILE                            4   too many open files
//   EACCES, EPERM, EISDIR, EEXIST,
//   ENOTEMPTY, ETXTBSY, EBUSY                 5   access denied
//   EBADF                                   103   file not open
//   EROFS                                   150   write-protected
//   ENXIO, ENODEV                           152   drive not ready
//   ESPIPE                                  156   seek error
//   ENOSPC, EDQUOT, EFBIG                   101   disk write error (disk full)
//   EIO                                     160   write fault when writing, 161 read fault else
//   anything else                           162   general failure
//
// A record read that finds fewer bytes than a record is 100 (disk read error); the routines that
// read report it themselves, as no errno goes with it.
#pragma once

// Result codes of file operations and of read_int. 0 is success.
enum : int {
    io_ok = 0,
    io_file_not_found = 2,
    io_path_not_found = 3,
    io_too_many_open_files = 4,
    io_access_denied = 5,
    io_disk_read_error = 100,
    io_disk_write_error = 101,
    io_file_not_open = 103,
    io_invalid_numeric_format = 106,
    io_write_protected = 150,
    io_drive_not_ready = 152,
    io_seek_error = 156,
    io_write_fault = 160,
    io_read_fault = 161,
    io_general_failure = 162,
};

// The result code for the system error errno_value; writing tells a failed write (or sync) from
// a failed read or open.
int error_code_for(int errno_value, bool writing);
