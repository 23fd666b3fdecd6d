// mapped_input.cpp: the sort's input file mapped read-only, so that its bytes are read where the
// page cache holds them. Another member of the game's group may truncate the file meanwhile; a
// read of a page past its new end raises SIGBUS, which would end the program. The handler here
// puts a page of zeros in place of such a page of the mapping (on whichever thread read it) and
// notes it; the sort goes on over zeros and unmap_input_file turns the note into a read error, so
// that the output is never put in place.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd.h"
#include "files.h"

namespace {

struct MappedInput {
    uint8_t* data;  // nullptr while nothing is mapped
    size_t length;  // the mapping's, in whole pages
    uint64_t size;  // the file's when it was mapped
    int fd;
    size_t page;
};

MappedInput mapped;
volatile sig_atomic_t page_cut_off;
struct sigaction earlier_bus_action;

// SIGBUS: a page of the mapping that the file no longer reaches becomes a page of zeros, noted in
// page_cut_off, and the read goes on. Any other SIGBUS gets the handling it had before.
void on_bus_error(int sig, siginfo_t* info, void*) {
    uintptr_t at = (uintptr_t)info->si_addr, start = (uintptr_t)mapped.data;
    bool ours =
        info->si_code > 0 && mapped.data != nullptr && at >= start && at - start < mapped.length;
    // mmap is not on POSIX's list of calls safe here, but on Linux it is the bare system call.
    if (ours && mmap((void*)(at & ~(uintptr_t)(mapped.page - 1)), mapped.page, PROT_READ,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
        page_cut_off = 1;
        return;
    }
    sigaction(SIGBUS, &earlier_bus_action, nullptr);
    // A fault comes again when the handler returns; a signal sent is sent again.
    if (info->si_code <= 0)
        raise(sig);
}

}  // namespace

bool map_input_file(int fd, uint64_t size, const uint8_t** data) {
    mapped.page = (size_t)sysconf(_SC_PAGESIZE);
    size_t length = (size_t)((size + mapped.page - 1) / mapped.page * mapped.page);
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &earlier_bus_action) != 0)
        return false;
    void* memory = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (memory == MAP_FAILED) {
        sigaction(SIGBUS, &earlier_bus_action, nullptr);
        return false;
    }
    page_cut_off = 0;
    mapped = {(uint8_t*)memory, length, size, fd, mapped.page};
    *data = mapped.data;
    return true;
}

int unmap_input_file() {
    if (mapped.data == nullptr)
        return 0;
    // A cut that ends inside a page leaves zeros in the rest of it and no SIGBUS: the size tells.
    struct stat st;
    int code = fstat(mapped.fd, &st) != 0 ? error_code_for(errno, false) : 0;
    if (code == 0 && (page_cut_off || (uint64_t)st.st_size < mapped.size))
        code = io_disk_read_error;
    munmap(mapped.data, mapped.length);
    mapped.data = nullptr;
    sigaction(SIGBUS, &earlier_bus_action, nullptr);
    return code;
}
