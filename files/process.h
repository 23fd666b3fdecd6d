// process.h: the environment, running a program without a shell, and the date. run_program and
// its two halves return the program's exit status or a result code; nothing here halts.
#pragma once

constexpr int env_value_size = 256;  // 255 characters and the NUL

// The value (at most 255 characters) of the variable whose name equals name with a-z upper-cased;
// the environment's own names are not folded, so "comspec" finds COMSPEC but never "Comspec".
// Empty when absent.
void get_env(const char* name, char value[env_value_size]);
// Runs path (any path the system takes; a longer one is "path not found", 3) with command_line
// (cut to 126) split at blanks into its arguments, without a shell, and waits for it; the path is
// matched without regard to case and the program inherits the standard streams. Returns its exit
// status, the run-time error code for "file not found" (2) when it could not be started, or 162
// when it was ended by a signal.
int run_program(const char* path, const char* command_line);
// run_program in two halves, so that the caller can do some work of its own while the program
// runs: start_program_run starts it (0, or the code run_program gives for a program that could
// not be started), wait_program_run waits for it and returns what run_program returns.
int start_program_run(const char* path, const char* command_line);
int wait_program_run();
// Whether run_program could start path: 0 for a regular file this user may execute; 2 when path
// is empty or names nothing (a directory on the way missing too), 3 when it is longer than any
// path, 5 when it is not a regular file or may not be executed, or the code of another failure.
int check_program(const char* path);
// Local date; weekday 0 is Sunday.
void get_date(int* year, int* month, int* day, int* weekday);
