// interpreter.cpp: which command interpreter the news copies and the sort run through.
#include <cstring>
#include <unistd.h>

#include "maint.h"
#include "process.h"

// The directory of this program's own file into path (with its trailing "/"); empty when the
// system does not tell.
static void own_directory(char path[interpreter_path_size]) {
    ssize_t length = readlink("/proc/self/exe", path, interpreter_path_size - 1);
    if (length < 0)
        length = 0;
    path[length] = 0;
    char* slash = strrchr(path, '/');
    if (slash == nullptr)
        path[0] = 0;
    else
        slash[1] = 0;
}

// The interpreter to run: COMSPEC when set, used as it is (check_before_change refuses one that is
// not an absolute path); otherwise the kscmd installed beside this program, since on this system
// COMSPEC is normally unset and without an interpreter the day's news would be lost.
void find_interpreter(char path[interpreter_path_size]) {
    char value[env_value_size];
    get_env("COMSPEC", value);
    if (value[0] != 0) {
        strcpy(path, value);
        return;
    }
    own_directory(path);
    // No interpreter, rather than the directory itself or a bare "kscmd" of the game directory.
    if (path[0] == 0 || strlen(path) + strlen("kscmd") >= (size_t)interpreter_path_size)
        path[0] = 0;
    else
        strcat(path, "kscmd");
}
