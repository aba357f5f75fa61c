// The program on the Linux PC: --help and --version, the documents folder, arguments in
// code page 437, then the program's own main.
#include <sys/resource.h>
#include <unistd.h>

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

constexpr const char* usage_text =
    "usage: ztdocs                 the menu of the Zandertoft documents\n"
    "       ztdocs /PD             asks for \"C\" to continue or \"X\" to exit\n"
    "                              (exit code 67 or 88)\n"
    "       ztdocs /P PROMPT KEYS  shows PROMPT and takes one of KEYS\n"
    "                              (exit code: the key's code)\n"
    "       ztdocs -h | --help | --version\n"
    "Keys are read from standard input. The documents are looked for in ZT_DOCS,\n"
    "else in the current directory when it holds any of them, else in the\n"
    "installed folder. See ztdocs(1).\n";
constexpr const char* version_text = "ztdocs " ZT_VERSION "\n";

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
        const bool help = std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0;
        if (help || std::strcmp(argv[1], "--version") == 0) {
            const char* text = help ? usage_text : version_text;
            return zt::write_all(STDOUT_FILENO, text, std::strlen(text)) ? 0 : 1;
        }
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(zt::locale_to_cp437(argv[i]));
    if (const char* error = zt::Program::usage_error(arguments)) {
        const std::string line = std::string("ztdocs: ") + error + "\n" + usage_text;
        zt::write_all(STDERR_FILENO, line.data(), line.size());
        return 2;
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
    auto files = zt::enter_documents_folder(document_names, unpacked_names);
    if (!files) return 2;
    // Only a prompt drawn on the terminal's line needs to ask where the cursor stands.
    zt::LinuxPc pc(std::move(*files), zt::Program::prompt_mode(arguments),
                   std::move(start_folder));
    zt::Program program(pc);
    pc.exit_process(program.run(arguments));
}
