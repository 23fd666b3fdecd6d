// main.cpp: kscmd, the command interpreter that ksmaint runs: "kscmd /c COMMAND ...".
#include "cmd.h"

int main(int argc, char** argv) {
    return run_kscmd(argc, argv);
}
