// The program on the Linux PC: arguments in code page 437, then the program's own main.
#include <clocale>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "pc/linux_pc.h"
#include "pc/posix_files.h"
#include "shell/program.h"

int main(int argc, char** argv) {
    zt::open_closed_standard_files();
    std::setlocale(LC_ALL, "");
    zt::LinuxPc pc;
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(zt::locale_to_cp437(argv[i]));
    zt::Program program(pc);
    pc.exit_process(program.run(arguments));
}
