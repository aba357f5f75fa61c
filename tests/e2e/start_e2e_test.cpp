// The program's start on Linux, with the real binary and no terminal at all (a session of
// its own, keys from a file): --help and --version, the choice of the documents folder, the
// unpacked manual in the user's cache folder, and the keys' bytes as DOS reads them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/packed_text.h"
#include "support/scratch_files.h"

namespace zt::e2e {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

bool running_as_root() { return ::geteuid() == 0; }

// The user the program runs as: this one, or nobody (uid and gid 65534) through setpriv,
// which only root can do.
enum class RunAs { self, nobody };

constexpr uid_t nobody_id = 65534;

// The words that run the program as that user, or the reason why it cannot be done here.
std::optional<std::string> cannot_run_as(RunAs user) {
    if (user == RunAs::self) return std::nullopt;
    if (!running_as_root()) return "running as another user needs root";
    if (::access("/usr/bin/setpriv", X_OK) != 0) return "no setpriv to run as nobody";
    return std::nullopt;
}

std::vector<std::string> prefix_for(RunAs user) {
    if (user == RunAs::self) return {};
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

struct StartTest : ::testing::Test {
    test::ScratchFolder scratch_folder{"ztdocs-start"};
    const fs::path scratch = scratch_folder.path();
    // The program installed in a tree of its own: bin/ztdocs and share/ztdocs/.
    fs::path installed_root;
    fs::path printer_file;

    void SetUp() override {
        // Open to every user, for the run as another user below.
        fs::permissions(scratch, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
        installed_root = scratch / "root";
        install_program(installed_root);
        write(installed_root / "share/ztdocs/README.DOC", "installed\r\n");
        printer_file = scratch / "out/printed";
        fs::create_directories(printer_file.parent_path());
    }

    void install_program(const fs::path& root) const {
        fs::create_directories(root / "bin");
        fs::copy_file(ZTDOCS_PROGRAM, root / "bin/ztdocs");
    }

    // Runs root's ztdocs in folder with these arguments, keys and variables (besides a C
    // locale, PATH and a HOME in the scratch folder), in a session with no terminal.
    Outcome run(const fs::path& root, const fs::path& folder, std::vector<std::string> arguments,
                const std::string& keys, std::map<std::string, std::optional<std::string>> vars = {},
                std::vector<std::string> prefix = {}) const {
        const fs::path keys_file = scratch / "out/keys";
        const fs::path out_file = scratch / "out/stdout";
        const fs::path err_file = scratch / "out/stderr";
        write(keys_file, keys);
        std::map<std::string, std::string> environment = {
            {"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}, {"HOME", (scratch / "home").string()},
            {"ZT_PRINTER", printer_file.string()}};
        for (const auto& [name, value] : vars) {
            if (value) {
                environment[name] = *value;
            } else {
                environment.erase(name);
            }
        }
        std::vector<std::string> argv = prefix;
        argv.push_back((root / "bin/ztdocs").string());
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> envv;
        for (const auto& [name, value] : environment) envv.push_back(name + "=" + value);
        std::vector<char*> argp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envv) envp.push_back(e.data());
        envp.push_back(nullptr);

        const pid_t child = ::fork();
        if (child == 0) {
            // Gone with the test, should the test die first.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setsid();
            const int in = ::open(keys_file.c_str(), O_RDONLY);
            const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(120);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            // The program gets the standard three and nothing of the test's.
            ::close_range(3, ~0U, 0);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(121);
        }
        Outcome outcome;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                ADD_FAILURE() << "the program did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = test::file_bytes(out_file);
        outcome.err = test::file_bytes(err_file);
        return outcome;
    }

    // The packed manual installed, an empty folder to start in, and XDG_CACHE_HOME in the
    // scratch folder, where ztdocs/ZT.DOC is the kept manual.
    struct InstalledManual {
        fs::path empty;
        fs::path xdg;
        fs::path cached;
        std::map<std::string, std::optional<std::string>> with_xdg;
    };
    InstalledManual install_manual() const {
        fs::copy_file(fs::path(ZTDOCS_SAMPLES) / "ZT.CMP", installed_root / "share/ztdocs/ZT.CMP");
        InstalledManual set_up{scratch / "empty", scratch / "xdg", scratch / "xdg/ztdocs/ZT.DOC",
                               {{"XDG_CACHE_HOME", (scratch / "xdg").string()}}};
        fs::create_directories(set_up.empty);
        return set_up;
    }

    std::string take_printed() {
        std::string printed = test::file_bytes(printer_file);
        fs::remove(printer_file);
        return printed;
    }
};

TEST_F(StartTest, HelpAndVersionOnlyAsTheWholeFirstArgument) {
    const fs::path empty = scratch / "empty";
    fs::create_directories(empty);
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        std::string out_begins;
    };
    const Case cases[] = {
        {{"--version"}, 0, "ztdocs " ZTDOCS_VERSION "\nCopyright (C) "},
        {{"--version", "/PD"}, 0, "ztdocs " ZTDOCS_VERSION "\nCopyright (C) "},
        {{"--help"}, 0, "Usage: ztdocs "},
        {{"-h"}, 0, "Usage: ztdocs "},
        {{"-h", "/PD"}, 0, "Usage: ztdocs "},
        // Anything else is the design's: the menu or a prompt, whose key wait finds the
        // input at its end.
        {{"--Help"}, 255, ""},
        {{"--versions"}, 255, ""},
        {{"-H"}, 255, ""},
        {{"-help"}, 255, ""},
        {{"-v"}, 255, ""},
        {{"/PD", "--help"}, 255, ""},
        {{"/PD", "-h"}, 255, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        const Outcome outcome = run(installed_root, empty, c.arguments, "");
        EXPECT_EQ(outcome.exit_code, c.exit_code);
        if (c.exit_code == 0) {
            EXPECT_EQ(outcome.out.rfind(c.out_begins, 0), 0u) << outcome.out;
            EXPECT_EQ(outcome.err, "");
            if (c.arguments[0] == "--version") {
                // The copyright and the licence, as help2man and packagers read them.
                EXPECT_NE(outcome.out.find("\nLicense MIT: "), std::string::npos) << outcome.out;
            } else {
                // help2man's shape: the usage lines, then the options in a list.
                EXPECT_NE(outcome.out.find("\n  or:  ztdocs OPTION\n"), std::string::npos) << outcome.out;
                EXPECT_NE(outcome.out.find("/P PROMPT KEYS"), std::string::npos);
                EXPECT_NE(outcome.out.find("\nOptions:\n  -h, --help "), std::string::npos) << outcome.out;
            }
        } else {
            EXPECT_NE(outcome.err.find("the input ended while a key was awaited"), std::string::npos)
                << outcome.err;
        }
    }
    // The cache folder is never made for these.
    EXPECT_FALSE(fs::exists(scratch / "home"));
    // A standard output that takes nothing: said on standard error, exit code 1.
    for (const char* option : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(option);
        const Outcome full = run(installed_root, empty, {option}, "", {},
                                 {"/bin/sh", "-c", "exec \"$@\" > /dev/full", "sh"});
        EXPECT_EQ(full.exit_code, 1);
        EXPECT_EQ(full.err, "ztdocs: write error: No space left on device\n");
    }
}

// Scripts ask their questions one after the other on the same input: each prompt takes the
// bytes of its key and leaves the rest to the next, from a pipe as from an answer file, as a
// shell's read -n1 does.
TEST_F(StartTest, EachPromptTakesOnlyTheBytesOfItsKey) {
    const fs::path empty = scratch / "empty";
    fs::create_directories(empty);
    struct Case {
        const char* what;
        // Runs the program ($1) as the script's questions; the answer file is standard input.
        std::string script;
        std::string answers;
        std::string out;
    };
    const std::string two_questions =
        "\"$1\" /P 'a? ' YN; echo \" a=$?\"; \"$1\" /P 'b? ' YN; echo \" b=$?\"";
    const Case cases[] = {
        {"answer file", two_questions, "YN", " a=89\n b=78\n"},
        {"pipe", "printf YN | { " + two_questions + "; }", "", " a=89\n b=78\n"},
        {"keys outside the set go to the prompt they come to", two_questions, "qYzN",
         " a=89\n b=78\n"},
        {"an extended key is taken whole", two_questions, std::string("\0YYN", 4),
         " a=89\n b=78\n"},
        {"the rest is the next program's", "\"$1\" /PD; echo \" a=$?\"; cat", "qc\nmore\n",
         " a=67\n\nmore\n"},
        {"an answer missing", two_questions, "Y", " a=89\n b=255\n"},
        {"letters of the key set in either case", "\"$1\" /P 'c? ' yn; echo \" c=$?\"", "y",
         " c=89\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome =
            run(installed_root, empty, {}, c.answers, {}, {"/bin/sh", "-c", c.script, "sh"});
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        EXPECT_EQ(outcome.out, c.out);
    }
}

// A key set is read in the locale's characters, and so is a key from a pipe or a file: a
// UTF-8 e-acute answers e-acute (82h, exit code 130); a byte that is not UTF-8 text is a code
// page 437 byte, from the pipe and in the key set alike; a character that code page 437 lacks
// is in no key set.
TEST_F(StartTest, KeySetsAndKeysFromAPipeInTheLocalesCharacters) {
    const fs::path empty = scratch / "empty";
    fs::create_directories(empty);
    struct Case {
        const char* what;
        std::string keys;
        std::string answers;
        std::string out;
    };
    const std::string two_questions = "\"$1\" /P 'a? ' \"$2\"; echo \" a=$?\"; \"$1\" /P 'b? ' YN; echo \" b=$?\"";
    const Case cases[] = {
        {"e-acute from a pipe", "\xC3\xA9", "\xC3\xA9Y", " a=130\n b=89\n"},
        {"box corner, three bytes", "\xE2\x95\x94", "\xE2\x95\x94N", " a=201\n b=78\n"},
        {"a character that code page 437 lacks is no key", "x", "\xE2\x82\xAC" "xY", " a=88\n b=89\n"},
        {"a byte that is no text is its code page 437 byte", "\x82", "\x82N", " a=130\n b=78\n"},
        {"a character broken off: its byte, and the next key stays for the next prompt", "\xC3",
         "\xC3Y", " a=195\n b=89\n"},
        {"an extended key's scan code is no text", "Y", std::string("\0\xC3Y", 3) + "N", " a=89\n b=78\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome piped = run(installed_root, empty, {c.keys}, c.answers, {{"LC_ALL", "C.UTF-8"}},
                                  {"/bin/sh", "-c", "cat | { " + two_questions + "; }", "sh"});
        EXPECT_EQ(piped.out, c.out) << piped.err;
    }
    // No key gives the euro sign: a usage error, as an empty key set is.
    const Outcome euro = run(installed_root, empty, {"/P", "x ", "Y\xE2\x82\xAC"}, "Y", {{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(euro.exit_code, 2);
    EXPECT_EQ(euro.out, "");
    EXPECT_EQ(euro.err.rfind("ztdocs: /P KEYS holds \xE2\x82\xAC, which code page 437 lacks", 0), 0u) << euro.err;
}

// The prompt modes need no documents: a ZT_DOCS that cannot be entered changes nothing.
TEST_F(StartTest, PromptsWorkWhereverZtDocsPoints) {
    for (const char* mode : {"/PD", "/P"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> arguments = {mode};
        if (std::string(mode) == "/P") arguments = {"/P", "Go on? ", "YN"};
        const Outcome outcome = run(installed_root, scratch, arguments, std::string(mode) == "/P" ? "y" : "c",
                                    {{"ZT_DOCS", (scratch / "missing").string()}});
        EXPECT_EQ(outcome.exit_code, std::string(mode) == "/P" ? 89 : 67);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(StartTest, EmptyKeySetIsAUsageError) {
    const fs::path empty = scratch / "empty";
    fs::create_directories(empty);
    const Outcome outcome = run(installed_root, empty, {"/P", "Go on? ", ""}, "y");
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("ztdocs: /P KEYS is empty: no key could answer the prompt\n", 0), 0u)
        << outcome.err;
    EXPECT_NE(outcome.err.find("Usage: ztdocs [/PD | /P PROMPT KEYS]\n"), std::string::npos) << outcome.err;
    // /P with fewer than two arguments after it is the menu, as ever: its key wait finds the
    // input at its end.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/P", ""}, std::vector<std::string>{"/p"}}) {
        SCOPED_TRACE(arguments.size());
        const Outcome menu = run(installed_root, empty, arguments, "");
        EXPECT_EQ(menu.exit_code, 255);
        EXPECT_NE(menu.err.find("the input ended while a key was awaited"), std::string::npos);
    }
}

// Keys from a file come as the DOS bytes they are: a 3 where a key begins is Ctrl-C, which
// ends the program as SIGINT does; the 3 after a 0 is the scan code of an extended key
// (Ctrl-2, which a terminal's Ctrl-Space gives too), which the viewer ignores.
TEST_F(StartTest, ByteThreeIsCtrlCOnlyWhereAKeyBegins) {
    const fs::path folder = scratch / "docs";
    write(folder / "README.DOC", "text\r\n");
    struct Case {
        const char* what;
        std::string keys;
        int exit_code;
    };
    // View document 2, the byte or bytes under test, Esc back to the menu, 6 to leave.
    const auto viewing = [](const std::string& bytes) { return "2v" + bytes + "\x1b" "6"; };
    const Case cases[] = {
        {"0 and 3 in the viewer: an extended key", viewing(std::string("\0\x03", 2)), 0},
        {"3 in the viewer: Ctrl-C", viewing("\x03"), 130},
        {"3 after an extended key: Ctrl-C", viewing(std::string("\0H\x03", 3)), 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = run(installed_root, folder, {}, c.keys);
        EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
    }
}

TEST_F(StartTest, DocumentsFolderChoice) {
    const fs::path bare_root = scratch / "bare";
    install_program(bare_root);
    write(scratch / "env/README.DOC", "from ZT_DOCS\r\n");
    struct Case {
        const char* what;
        std::optional<std::string> zt_docs;
        std::map<std::string, std::string> current_files;
        bool installed_folder;
        // What printing document 2 gives: the README.DOC of the folder chosen.
        std::string printed;
    };
    const std::string env = (scratch / "env").string();
    const Case cases[] = {
        {"ZT_DOCS first", env, {{"README.DOC", "current\r\n"}}, true, "from ZT_DOCS\r\n"},
        {"ZT_DOCS empty counts as unset", "", {{"README.DOC", "current\r\n"}}, true, "current\r\n"},
        {"the current directory with the packed manual only", std::nullopt, {{"ZT.CMP", "x"}}, true, ""},
        {"the current directory with the manual only", std::nullopt, {{"ZT.DOC", "x"}}, true, ""},
        {"a document named in another case", std::nullopt, {{"go.doc", "x"}}, true, ""},
        {"readme.doc is README.DOC", std::nullopt, {{"readme.doc", "lower\r\n"}}, true, "lower\r\n"},
        {"other files only: the installed folder", std::nullopt, {{"notes.txt", "x"}}, true,
         "installed\r\n"},
        {"an empty folder: the installed folder", std::nullopt, {}, true, "installed\r\n"},
        {"no installed folder: the current directory", std::nullopt, {}, false, ""},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch / ("case" + std::to_string(++number));
        fs::create_directories(folder);
        for (const auto& [name, text] : c.current_files) write(folder / name, text);
        std::map<std::string, std::optional<std::string>> vars = {{"ZT_DOCS", c.zt_docs}};
        // Print document 2; a key for the message when it is missing; leave. Printing drops
        // the keys typed ahead, so a run that printed ends at the menu when its input does.
        const Outcome outcome =
            run(c.installed_folder ? installed_root : bare_root, folder, {}, "2pz6", vars);
        EXPECT_EQ(outcome.exit_code, c.printed.empty() ? 0 : 255) << outcome.err;
        EXPECT_EQ(take_printed(), c.printed);
    }
}

TEST_F(StartTest, ZtDocsThatCannotBeEnteredIsAnError) {
    write(scratch / "a-file", "x");
    struct Case {
        std::string zt_docs;
        std::string reason;
    };
    const Case cases[] = {
        {(scratch / "missing").string(), "No such file or directory"},
        {(scratch / "a-file").string(), "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zt_docs);
        const Outcome outcome =
            run(installed_root, scratch, {}, "6", {{"ZT_DOCS", c.zt_docs}});
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.err, "ztdocs: ZT_DOCS: " + c.zt_docs + ": " + c.reason + "\n");
        EXPECT_EQ(outcome.out, "");
    }
}

TEST_F(StartTest, InstalledFolderKeepsTheUnpackedManualInTheUsersCache) {
    const std::string manual = test::file_bytes(fs::path(ZTDOCS_SOURCE_SAMPLES) / "manual/zt-manual.txt");
    const auto [empty, xdg, cached, with_xdg] = install_manual();

    // View, leave it there, leave the program.
    Outcome outcome = run(installed_root, empty, {}, "1v\x1bl6", with_xdg);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(test::file_bytes(cached), manual);
    EXPECT_EQ(fs::status(xdg / "ztdocs").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(installed_root / "share/ztdocs/ZT.DOC"));
    EXPECT_TRUE(fs::is_empty(empty));
    // Kept, it is shown at once: no question, so the "6" after Esc leaves the menu.
    outcome = run(installed_root, empty, {}, "1v\x1b" "6", with_xdg);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    // Printed from the cache, as a plain file (printing drops the keys after it).
    outcome = run(installed_root, empty, {}, "1p", with_xdg);
    EXPECT_EQ(outcome.exit_code, 255) << outcome.err;
    EXPECT_EQ(take_printed(), manual);

    // Without XDG_CACHE_HOME (or with a relative one), HOME/.cache, made in the home for the
    // user alone; "R" removes it there.
    fs::create_directories(scratch / "home");
    for (const auto& xdg_value : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
        SCOPED_TRACE(xdg_value.value_or("unset"));
        outcome = run(installed_root, empty, {}, "1v\x1br6", {{"XDG_CACHE_HOME", xdg_value}});
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        EXPECT_TRUE(fs::is_directory(scratch / "home/.cache/ztdocs"));
        EXPECT_TRUE(fs::is_empty(scratch / "home/.cache/ztdocs"));
        EXPECT_EQ(fs::status(scratch / "home/.cache").permissions() & fs::perms::all,
                  fs::perms::owner_all);
    }
    // Nothing was made in the installed folder, not even for a moment under another name.
    std::vector<std::string> installed_names;
    for (const auto& entry : fs::directory_iterator(installed_root / "share/ztdocs")) {
        installed_names.push_back(entry.path().filename().string());
    }
    std::sort(installed_names.begin(), installed_names.end());
    EXPECT_EQ(installed_names, (std::vector<std::string>{"README.DOC", "ZT.CMP"}));
}

// A user with no home to hold a cache folder (neither HOME nor an entry in the password
// database, or a HOME that is not an absolute path) has none: viewing the manual says the
// design's "does not exist", and standard error says why.
TEST_F(StartTest, NoHomeForTheCacheIsToldOnStandardError) {
    constexpr uid_t unknown_id = 54321;
    const std::string id = std::to_string(unknown_id);
    const fs::path empty = install_manual().empty;
    struct Case {
        const char* what;
        std::map<std::string, std::optional<std::string>> vars;
        // Run as a user id without an entry, which only root can do.
        bool as_unknown_user;
        std::string reason;
    };
    const Case cases[] = {
        {"no HOME and no entry", {{"HOME", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt}}, true,
         "HOME is not set, and uid " + id + " has no entry in the password database"},
        {"a relative HOME", {{"HOME", "home"}, {"XDG_CACHE_HOME", std::nullopt}}, false,
         "HOME is not an absolute path (home)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> prefix;
        if (c.as_unknown_user) {
            if (!running_as_root() || ::access("/usr/bin/setpriv", X_OK) != 0 ||
                ::getpwuid(unknown_id) != nullptr) {
                continue;
            }
            prefix = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
        }
        const Outcome outcome = run(installed_root, empty, {}, "1vz6", c.vars, prefix);
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "ztdocs: cache: " + c.reason + "\n");
        EXPECT_TRUE(fs::is_empty(empty));
        EXPECT_FALSE(fs::exists(installed_root / "share/ztdocs/ZT.DOC"));
    }
}

// At a descriptor limit (ulimit -n) too low for the program, it says so in one line and
// touches nothing; at the lowest that it takes, the manual is unpacked, viewed and printed.
TEST_F(StartTest, DescriptorLimitTooLowIsOneLineAndTheLowestThatStartsWorks) {
    if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit here";
    const std::string manual = test::file_bytes(fs::path(ZTDOCS_SOURCE_SAMPLES) / "manual/zt-manual.txt");
    const auto [empty, xdg, cached, with_xdg] = install_manual();
    // The standard three and the thirteen the program asks for.
    constexpr int lowest = 16;
    const auto limited = [](int count) {
        return std::vector<std::string>{"/usr/bin/prlimit", "--nofile=" + std::to_string(count)};
    };
    for (const int count : {lowest - 1, 5}) {
        SCOPED_TRACE(count);
        const Outcome outcome = run(installed_root, empty, {}, "1v\x1bl6", with_xdg, limited(count));
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "ztdocs: too few file descriptors: " + std::to_string(count - 3) +
                                   " more can be opened (ulimit -n is " + std::to_string(count) +
                                   "), and the program needs 13\n");
        EXPECT_FALSE(fs::exists(xdg));
    }
    Outcome outcome = run(installed_root, empty, {}, "1v\x1bl6", with_xdg, limited(lowest));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(test::file_bytes(cached), manual);
    // Found with "/" in the viewer, then printed from the kept manual.
    outcome = run(installed_root, empty, {}, "1v/Line 300\r\x1b" "6", with_xdg, limited(lowest));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    outcome = run(installed_root, empty, {}, "1p", with_xdg, limited(lowest));
    EXPECT_EQ(outcome.exit_code, 255) << outcome.err;
    EXPECT_EQ(take_printed(), manual);
}

// An upgrade replaces the installed ZT.CMP, keeping the time it had in the package, which
// may well be before the day the manual was unpacked: the kept manual is then out of date,
// and the next viewing unpacks the new one.
TEST_F(StartTest, ManualKeptFromAReplacedPackedFileIsUnpackedAgain) {
    const auto [empty, xdg, cached, with_xdg] = install_manual();
    const fs::path packed = installed_root / "share/ztdocs/ZT.CMP";
    Outcome outcome = run(installed_root, empty, {}, "1v\x1bl6", with_xdg);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    const std::string first = test::file_bytes(cached);
    ASSERT_FALSE(first.empty());

    const std::string upgraded = "The manual of the next release.\r\n" + first;
    const auto before = fs::last_write_time(cached) - std::chrono::hours(24 * 30);
    write(packed, test::pack_literals(upgraded));
    fs::last_write_time(packed, before);
    // Viewed and left again: the question comes, so the "l" leaves it and the "6" ends.
    outcome = run(installed_root, empty, {}, "1v\x1bl6", with_xdg);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(test::file_bytes(cached), upgraded);
    // Unchanged since, it is shown at once.
    outcome = run(installed_root, empty, {}, "1v\x1b" "6", with_xdg);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(test::file_bytes(cached), upgraded);
}

// The program makes the cache folder's .cache and ztdocs, never the home above them: run with
// a HOME that is missing, or that the user cannot write, viewing the manual gives the
// usual message on the screen and, once the program has ended, why on standard error.
class CacheFolderTest : public StartTest, public ::testing::WithParamInterface<RunAs> {};

TEST_P(CacheFolderTest, HomeThatCannotHoldTheCacheIsNeverMadeAndTheReasonIsGiven) {
    if (const auto reason = cannot_run_as(GetParam())) GTEST_SKIP() << *reason;
    const fs::path empty = install_manual().empty;
    const fs::path locked = scratch / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(printer_file.parent_path(), fs::perms::all);
    struct Case {
        const char* what;
        std::map<std::string, std::optional<std::string>> vars;
        std::string folder;
        std::string reason;
        bool as_nobody_only;
    };
    const std::string missing = (scratch / "missing-home").string();
    const Case cases[] = {
        {"missing home", {{"HOME", missing}, {"XDG_CACHE_HOME", std::nullopt}},
         missing + "/.cache/ztdocs", "No such file or directory", false},
        {"XDG_CACHE_HOME in a missing folder",
         {{"HOME", missing}, {"XDG_CACHE_HOME", missing + "/cache"}}, missing + "/cache/ztdocs",
         "No such file or directory", false},
        {"home the user cannot write", {{"HOME", locked.string()}, {"XDG_CACHE_HOME", std::nullopt}},
         locked.string() + "/.cache/ztdocs", "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.as_nobody_only && GetParam() != RunAs::nobody) continue;
        // View: the message, a key for it, then the menu's 6.
        const Outcome outcome = run(installed_root, empty, {}, "1vz6", c.vars, prefix_for(GetParam()));
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "ztdocs: cache: " + c.folder + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(missing));
        EXPECT_TRUE(fs::is_empty(locked));
        EXPECT_TRUE(fs::is_empty(empty));
        // Printing needs no cache folder, and says nothing of it.
        const Outcome printed = run(installed_root, empty, {}, "1p", c.vars, prefix_for(GetParam()));
        EXPECT_EQ(printed.exit_code, 255);
        EXPECT_EQ(printed.err.find("cache"), std::string::npos) << printed.err;
        EXPECT_FALSE(take_printed().empty());
    }
}

// A cache folder that others may write in, or that is another user's, is not used: the
// manual found there is not shown, viewing gives the usual message and, once the program
// has ended, why on standard error; nothing is unpacked anywhere.
TEST_P(CacheFolderTest, ACacheFolderNotTheUsersAloneIsNotUsed) {
    if (const auto reason = cannot_run_as(GetParam())) GTEST_SKIP() << *reason;
    const auto [empty, xdg, cached, with_xdg] = install_manual();
    write(cached, "planted\r\n");
    fs::permissions(xdg, fs::perms::all);
    fs::permissions(cached.parent_path(), fs::perms::all);
    fs::permissions(printer_file.parent_path(), fs::perms::all);
    const std::string reason = GetParam() == RunAs::self
                                   ? "others may write in it (mode 0777)"
                                   : "it belongs to another user (uid " + std::to_string(::geteuid()) + ")";
    // View: the message, a key for it, then the menu's 6; the planted file, viewed, would
    // have taken the keys.
    const Outcome outcome = run(installed_root, empty, {}, "1vz6", with_xdg, prefix_for(GetParam()));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "ztdocs: cache: " + cached.parent_path().string() + ": " + reason + "\n");
    EXPECT_EQ(test::file_bytes(cached), "planted\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(cached.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(empty));
}

// The installed folder is the package's even for those who may write it (root, or the user
// who installed the program under a prefix of their own), however it is reached: started
// inside it, or through ZT_DOCS spelt another way, the program unpacks the manual into the
// user's cache, "R" removes it there, and a ZT.DOC left in the installed folder (by an older
// release run as root) is passed over. The folder is known by its device and inode.
TEST_P(CacheFolderTest, InstalledFolderIsNeverWrittenByThoseWhoMayWriteIt) {
    if (const auto reason = cannot_run_as(GetParam())) GTEST_SKIP() << *reason;
    const std::string manual = test::file_bytes(fs::path(ZTDOCS_SOURCE_SAMPLES) / "manual/zt-manual.txt");
    const auto [empty, xdg, cached, with_xdg] = install_manual();
    const fs::path docs = installed_root / "share/ztdocs";
    write(docs / "ZT.DOC", "left behind\r\n");
    fs::create_directory_symlink(docs, scratch / "docs-link");
    if (GetParam() == RunAs::nobody) {
        // Installed by nobody, who may write every file of it.
        ASSERT_EQ(::lchown(installed_root.c_str(), nobody_id, nobody_id), 0);
        for (const auto& entry : fs::recursive_directory_iterator(installed_root)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody_id, nobody_id), 0);
        }
        fs::create_directories(xdg);
        ASSERT_EQ(::chown(xdg.c_str(), nobody_id, nobody_id), 0);
    }
    ASSERT_EQ(::access(docs.c_str(), W_OK), 0);
    struct Case {
        const char* how;
        fs::path folder;
        std::map<std::string, std::optional<std::string>> vars;
        // Run where /proc is not mounted, which only root can arrange.
        bool without_proc;
    };
    auto through_link = with_xdg;
    through_link["ZT_DOCS"] = (scratch / "docs-link/").string();
    const Case cases[] = {
        {"started inside it", docs, with_xdg, false},
        {"ZT_DOCS through a link", empty, through_link, false},
        {"started inside it, without /proc", docs, with_xdg, true},
    };
#ifdef ZTDOCS_PROGRAM_SANITIZED
    constexpr bool can_run_without_proc = false;
#else
    constexpr bool can_run_without_proc = true;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::vector<std::string> prefix;
        if (c.without_proc) {
            if (!can_run_without_proc || !running_as_root() ||
                ::access("/usr/bin/unshare", X_OK) != 0) {
                continue;
            }
            prefix = {"/usr/bin/unshare", "--mount", "--", "/bin/sh", "-c",
                      "umount -l /proc && exec \"$@\"", "sh"};
        }
        const std::vector<std::string> as_user = prefix_for(GetParam());
        prefix.insert(prefix.end(), as_user.begin(), as_user.end());
        // Unpacked, viewed and removed with "R"; then unpacked, viewed and left with "L".
        Outcome outcome = run(installed_root, c.folder, {}, "1v\x1br6", c.vars, prefix);
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        EXPECT_TRUE(fs::is_directory(cached.parent_path()));
        EXPECT_TRUE(fs::is_empty(cached.parent_path()));
        outcome = run(installed_root, c.folder, {}, "1v\x1bl6", c.vars, prefix);
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        EXPECT_EQ(test::file_bytes(cached), manual);
        fs::remove(cached);
        std::vector<std::string> installed_names;
        for (const auto& entry : fs::directory_iterator(docs)) {
            installed_names.push_back(entry.path().filename().string());
        }
        std::sort(installed_names.begin(), installed_names.end());
        EXPECT_EQ(installed_names, (std::vector<std::string>{"README.DOC", "ZT.CMP", "ZT.DOC"}));
        EXPECT_EQ(test::file_bytes(docs / "ZT.DOC"), "left behind\r\n");
        EXPECT_TRUE(fs::is_empty(empty));
    }
}

INSTANTIATE_TEST_SUITE_P(Users, CacheFolderTest, ::testing::Values(RunAs::self, RunAs::nobody),
                         [](const auto& info) {
                             return info.param == RunAs::self ? std::string("Self") : "Nobody";
                         });

TEST_F(StartTest, FolderTheUserCannotWriteKeepsTheUnpackedManualInTheCache) {
    // As root every folder is writable: the program runs as nobody instead.
    std::vector<std::string> prefix;
    const fs::path xdg = scratch / "xdg";
    fs::create_directories(xdg);
    if (running_as_root()) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        ASSERT_EQ(::chown(xdg.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(printer_file.parent_path().c_str(), 65534, 65534), 0);
        fs::permissions(printer_file.parent_path(), fs::perms::all);
    }
    const std::string manual = test::file_bytes(fs::path(ZTDOCS_SOURCE_SAMPLES) / "manual/zt-manual.txt");
    const fs::path docs = scratch / "docs";
    fs::create_directories(docs);
    fs::copy_file(fs::path(ZTDOCS_SAMPLES) / "ZT.CMP", docs / "ZT.CMP");
    fs::permissions(docs, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    const std::map<std::string, std::optional<std::string>> vars = {
        {"ZT_DOCS", docs.string()}, {"XDG_CACHE_HOME", xdg.string()}};
    Outcome outcome = run(installed_root, scratch, {}, "1v\x1bl6", vars, prefix);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(test::file_bytes(xdg / "ztdocs/ZT.DOC"), manual);
    EXPECT_FALSE(fs::exists(docs / "ZT.DOC"));
    outcome = run(installed_root, scratch, {}, "1v\x1b" "6", vars, prefix);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

}  // namespace
}  // namespace zt::e2e
