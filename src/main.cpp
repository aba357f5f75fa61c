// The program on the Linux PC: arguments in code page 437, then the program's own main.
#include <clocale>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "pc/linux_pc.h"
#include "shell/program.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(zt::locale_to_cp437(argv[i]));
    // Only a prompt drawn on the terminal's line needs to ask where the cursor stands.
    zt::LinuxPc pc(zt::Program::prompt_mode(arguments));
    zt::Program program(pc);
    pc.exit_process(program.run(arguments));
}
