// The launcher's process entry: everything it does is in run_launcher_program.

#include "launcher/program.h"

int main(int argc, char** argv) {
    return quorvane::launcher::run_launcher_program(argc, argv);
}
