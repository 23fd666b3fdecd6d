// held_call.h: a program held by strace at the entry of one of its system calls for as long as a
// test wants, so that the test can act in the window just before that call: strace -D (the
// program stays the child of whoever started it) delays the call (inject=CALL:delay_enter) by an
// hour, and the test ends the delay by stopping strace (it detaches), which lets the call go on.
#pragma once
#include <sys/types.h>

#include <string>

// The strace command line, up to the program's own, that holds the when-th call named call
// (fcntl, flock) on the file path: -P with name, as the program spells it, and with full_path,
// for the calls on a descriptor (strace resolves a name only when it exists at the start; the
// file must exist then). Only that call is logged, to log, which is removed first (an earlier
// hold's log ends in a call entered). Each word is quoted for /bin/sh.
std::string held_call_command(const std::string& call, int when, const std::string& name,
                              const std::string& full_path, const std::string& log);
// True once log shows the when-th call (as given to held_call_command) entered and not yet
// returned; false after timeout_ms.
bool wait_call_held(const std::string& log, const std::string& call, int when,
                    int timeout_ms = 30000);
// Lets the held call of the traced program pid go on: stops its tracer. False when pid has none.
bool release_held_call(pid_t pid);
