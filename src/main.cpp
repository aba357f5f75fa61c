// The program on the Linux PC: --help and --version, the documents folder, arguments in
// code page 437, then the program's own main.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "documents/documents_folder.h"
#include "linux_pc/linux_pc.h"
#include "machine/posix_files.h"
#include "shell/program.h"

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

constexpr const char* usage_lines =
    "Usage: ztdocs [/PD | /P PROMPT KEYS]\n"
    "  or:  ztdocs OPTION\n";
constexpr const char* help_text =
    "Shows the menu of the Zandertoft documents, to view or print them.\n"
    "/PD asks whether to continue (\"C\", exit code 67) or to exit (\"X\", 88);\n"
    "/P shows PROMPT and takes one of KEYS, whose code is the exit code\n"
    "(a letter's in upper case).\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Keys are read from standard input. The documents are looked for in ZT_DOCS,\n"
    "else in the current directory when it holds any of them, else in the\n"
    "installed folder.\n"
    "\n"
    "Exit status:\n"
    "  0      after 6 at the menu, and after --help or --version\n"
    "  1      --help or --version could not write their text\n"
    "  2      a usage error (/P KEYS empty, or with a character no key gives),\n"
    "         a ZT_DOCS folder that cannot be entered (the menu only), or too few\n"
    "         file descriptors (ulimit -n)\n"
    "  255    the redirected input ended while a key was awaited\n"
    "  128+N  the signal N ended the program (130 Ctrl-C, 129 SIGHUP, 143 SIGTERM)\n"
    "The prompt modes end with the key's code, 1 to 255: a key from 129 up (code page\n"
    "437's letters outside ASCII) gives the same code as a signal or 255.\n"
    "\n"
    "See ztdocs(1).\n";
constexpr const char* version_text =
    "ztdocs " ZT_VERSION "\n"
    "Copyright (C) " ZT_COPYRIGHT "\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Writes text to standard output, as --help and --version do: 0, or 1 with the reason on
// standard error when it cannot be written (a full disk, a closed pipe).
int write_out(const std::string& text) {
    if (zt::write_all(STDOUT_FILENO, text.data(), text.size())) return 0;
    const std::string line = std::string("ztdocs: write error: ") + std::strerror(errno) + "\n";
    zt::write_all(STDERR_FILENO, line.data(), line.size());
    return exit_failed;
}

int usage_error(const std::string& what) {
    const std::string text = "ztdocs: " + what + "\n" + usage_lines + "Try 'ztdocs --help' for more.\n";
    zt::write_all(STDERR_FILENO, text.data(), text.size());
    return exit_usage;
}

// The descriptors the program may hold at once beside the three standard ones: the signals
// and the terminal (2), its own descriptions of standard output and error (2), a document
// read and one written (2), a folder read for a name and a small file on the way (the
// record of a kept manual, the terminfo entry, the password database) (2), the printer (a
// file or a device, or the print server's connections and the files its library reads) (3),
// and two to spare for the libraries.
constexpr int descriptors_needed = 13;

}  // namespace

int main(int argc, char** argv) {
    zt::open_closed_standard_files();
    // Only the character set is the user's: nothing is sorted, dated or numbered by locale,
    // and loading the other categories costs every start a file each.
    std::setlocale(LC_CTYPE, "");
    // Only as the whole first argument, before anything touches the terminal; any other
    // argument goes to the program, which takes what it does not know for the menu.
    if (argc > 1) {
        if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
            return write_out(std::string(usage_lines) + help_text);
        }
        if (std::strcmp(argv[1], "--version") == 0) return write_out(version_text);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(zt::locale_to_cp437(argv[i]));
    if (const char* error = zt::Program::usage_error(arguments)) return usage_error(error);
    if (const auto keys = zt::Program::key_set_argument(arguments)) {
        // Every key must be one that a key can give: a character of code page 437 (a byte
        // that is not the locale's text is taken as one, as redirected input takes it).
        std::string lacking;
        const auto cp437 = zt::keys_to_cp437(argv[*keys], lacking);
        if (!cp437) {
            return usage_error("/P KEYS holds " + lacking +
                               ", which code page 437 lacks: no key could answer it");
        }
        arguments[*keys] = *cp437;
    }
    // Too few descriptors would leave the screen blank and the files unread: the program
    // does not start, and the terminal is not touched.
    if (const int free = zt::free_descriptors(descriptors_needed); free < descriptors_needed) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const std::string line = "ztdocs: too few file descriptors: " + std::to_string(free) +
                                 " more can be opened (ulimit -n is " +
                                 std::to_string(limit.rlim_cur) + "), and the program needs " +
                                 std::to_string(descriptors_needed) + "\n";
        zt::write_all(STDERR_FILENO, line.data(), line.size());
        return 2;
    }
    const bool prompt = zt::Program::prompt_mode(arguments);
    // Every document's names, and those the program writes itself (the unpacked manual),
    // each with the name it is unpacked from.
    std::vector<std::string> document_names;
    std::vector<zt::MadeName> unpacked_names;
    for (const zt::DocumentEntry& entry : zt::document_table) {
        document_names.push_back(entry.plain_name);
        if (entry.packed_name[0] != '\0') {
            document_names.push_back(entry.packed_name);
            unpacked_names.push_back({entry.plain_name, entry.packed_name});
        }
    }
    // Where the user started the program, before it goes to the documents folder.
    zt::StartFolder start_folder = zt::StartFolder::current();
    // A prompt needs no documents: it works wherever ZT_DOCS points, and stays where it was
    // started.
    auto files = prompt ? std::optional<zt::PosixFiles>(zt::PosixFiles())
                        : zt::enter_documents_folder(document_names, unpacked_names);
    if (!files) return exit_usage;
    // Only a prompt drawn on the terminal's line needs to ask where the cursor stands.
    zt::LinuxPc pc(std::move(*files), prompt, std::move(start_folder));
    zt::Program program(pc);
    pc.exit_process(program.run(arguments));
}
