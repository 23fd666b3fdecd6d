// writes_behind.cpp: the blocks of a long pass written behind it through the kernel's
// asynchronous writes on the file's O_DIRECT descriptor: the disk takes one block while the pass
// makes the next, and no page of the page cache is filled for them.
#include "writes_behind.h"

#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "error_words.h"
#include "full_io.h"
#include "result_codes.h"

int start_writes_behind(WritesBehind& writes, RecordFile& file, int slots, int64_t records,
                        bool* started) {
    memset(&writes, 0, sizeof writes);
    *started = false;
    if (slots < 1 || slots > max_writes_behind || records < 0 ||
        records > INT64_MAX / file.record_size)
        return io_general_failure;
    int code = seek(file, file.position);
    if (code || direct_descriptor(file) < 0)
        return code;
    aio_context_t context = 0;
    if (syscall(SYS_io_setup, slots, &context) != 0)
        return io_ok;
    // A write past the end of the file waits for the disk on some file systems (ext4 among them),
    // one that lands inside it does not.
    int64_t size = records * file.record_size;
    if (size > file.size) {
        code = truncate_descriptor(file.fd, size);
        if (code) {
            (void)syscall(SYS_io_destroy, context);
            return code;
        }
        file.size = size;
    }
    writes.context = context;
    writes.slots = slots;
    writes.fd = file.fd;
    writes.name = file.name;
    *started = true;
    return io_ok;
}

int idle_write_slot(const WritesBehind& writes) {
    for (int slot = 0; slot < writes.slots; slot++)
        if (!writes.busy[slot])
            return slot;
    return -1;
}

// Sends the length bytes of data for byte at of the direct descriptor fd through slot. Returns 1
// when it is on its way, 0 where the system does not take it now (short of resources, or not
// for this file), or -1 with errno set where the write itself failed (a disk without room).
static int submit_write(WritesBehind& writes, int slot, int fd, const uint8_t* data, int64_t length,
                        int64_t at) {
    struct iocb block;
    memset(&block, 0, sizeof block);
    block.aio_data = (uint64_t)slot;
    block.aio_lio_opcode = IOCB_CMD_PWRITE;
    block.aio_fildes = (uint32_t)fd;
    block.aio_buf = (uint64_t)(uintptr_t)data;
    block.aio_nbytes = (uint64_t)length;
    block.aio_offset = at;
    struct iocb* list[1] = {&block};
    long sent;
    do
        sent = syscall(SYS_io_submit, (aio_context_t)writes.context, 1, list);
    while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno != EAGAIN && errno != EINVAL)
        return -1;
    if (sent != 1)
        return 0;
    writes.busy[slot] = true;
    writes.data[slot] = data;
    writes.at[slot] = at;
    writes.length[slot] = length;
    return 1;
}

int write_behind(WritesBehind& writes, RecordFile& file, int slot, const uint8_t* records,
                 int count, int64_t record_number) {
    note_io_file(file.name);
    if (slot < 0 || slot >= writes.slots || writes.busy[slot] || count <= 0)
        return io_general_failure;
    int64_t length = (int64_t)count * file.record_size;
    int64_t at = record_number * file.record_size;
    int64_t whole = (int64_t)direct_io_prefix(records, (size_t)length, at);
    file.written = true;
    if (at + length > file.size)
        file.size = at + length;
    writes.record_number[slot] = record_number;
    int code = io_ok;
    size_t done;
    int sent = whole > 0 ? submit_write(writes, slot, file.direct_fd, records, whole, at) : 1;
    if (sent < 0)
        code = error_code_for(errno, true);
    else if (sent == 0)
        code = write_fully(file.fd, records, (size_t)whole, at, &done);
    if (!code && whole < length)
        code = write_fully(file.fd, records + whole, (size_t)(length - whole), at + whole, &done);
    return code;
}

int written_slot(WritesBehind& writes, bool wait, int64_t* record_number, int* code) {
    *code = io_ok;
    *record_number = -1;
    if (writes.context == 0)
        return -1;
    bool on_the_way = false;
    for (int slot = 0; slot < writes.slots; slot++)
        on_the_way = on_the_way || writes.busy[slot];
    if (!on_the_way)
        return -1;
    struct io_event event;
    struct timespec no_time = {0, 0};
    long got;
    do
        got = syscall(SYS_io_getevents, (aio_context_t)writes.context, wait ? 1 : 0, 1, &event,
                      wait ? nullptr : &no_time);
    while (got < 0 && errno == EINTR);
    note_io_file(writes.name);
    if (got < 0) {
        *code = error_code_for(errno, true);
        return -1;
    }
    if (got == 0)
        return -1;
    int slot = (int)event.data;
    if (slot < 0 || slot >= writes.slots || !writes.busy[slot]) {
        // Not one of the writes sent: no slot can be counted on to come back, so the pass ends
        // here rather than wait for ever.
        *code = io_general_failure;
        return -1;
    }
    writes.busy[slot] = false;
    *record_number = writes.record_number[slot];
    if (event.res < 0) {
        *code = error_code_for((int)-event.res, true);
    } else if (event.res < writes.length[slot]) {
        // A short write (a disk filling up): the rest at once, which goes on or says why not.
        size_t done;
        *code = write_fully(writes.fd, writes.data[slot] + event.res,
                            (size_t)(writes.length[slot] - event.res), writes.at[slot] + event.res,
                            &done);
    }
    return slot;
}

void end_writes_behind(WritesBehind& writes) {
    if (writes.context != 0)
        (void)syscall(SYS_io_destroy, (aio_context_t)writes.context);
    memset(&writes, 0, sizeof writes);
}
