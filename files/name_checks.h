// name_checks.h: what a program checks of the names it is about to use, before the first change:
// two entries of the directory that differ only in case (the programs match names without regard
// to case, so either could be taken), and why a name may not be used as asked (check_access with
// its cause, for words that say what is wrong rather than only that something is). Each returns 0
// or the result code, never halts.
#pragma once

// Finds two entries of the current directory that differ only in case and match the same one of
// the count names (matched without regard to case). The first name in the list that has such
// entries is taken: its two lowest spellings in byte order go into first and second
// (file_name_size bytes each); both are empty when no name has two. Returns 0, or the code of a
// directory that could not be opened or read to its end (first and second then empty).
int find_case_twins(const char* const* names, int count, char* first, char* second);

// Why check_access_cause refused a name (none when it did not).
enum class AccessCause {
    none,
    not_permitted,  // the file's mode (or the directory's) keeps this user out
    read_only,      // the file system is mounted read-only
    open_files,     // no descriptor was left to look at the name
    foreign_link,   // a link that the rule for links in shared directories does not follow
    fifo,           // not a regular file: a FIFO
    directory,      // not a regular file: a directory
    device,         // not a regular file: a character or block device
    socket,         // not a regular file: a socket
    other,          // any other failure: the code says what
};

// Checks that this user may use the file name names as mode asks (R_OK, W_OK, X_OK of access(2));
// a name that is not there passes. Returns 0 or the code (5 when not allowed).
int check_access(const char* name, int mode);
// check_access, telling also in *cause why the name was refused.
int check_access_cause(const char* name, int mode, AccessCause* cause);

// The cause of a refusal with the result code code where nothing more is known of the name: a
// read-only file system (150), too many open files (4), not permitted (5), else other.
AccessCause cause_of_code(int code);
