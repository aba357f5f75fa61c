/*
 * Drives a program inside a private tmux server and reads back what its terminal shows. A driver's
 * constructor prepares only a folder and a config; start launches the server, waits until it
 * accepts connections, opens the pane and notes its process id. From then on keys, resizes and
 * captures go out as separate tmux client processes through run, and captured text is cut into
 * rows or cells by free functions. Since programs react in their own time, tests poll through
 * wait_until instead of reading once. The destructor uses the two stored process ids to end the
 * pane's session, then the server.
 */
#include "support/tmux_driver.h"

#include "support/bounded_waits.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zt::e2e {

namespace {

// Every driver can use the same session name, as each talks to a server of its own.
constexpr const char* session_name = "ztdocs";
// The pause between two checks, both in wait_until and in the destructor's wait for killed
// processes.
constexpr milliseconds poll_interval{20};
constexpr const char* status_file = "exit-status";
// Runs a command so that it is killed when its parent goes: the pane's processes die with
// the tmux server, which dies with the test.
const std::vector<std::string> tied_to_parent = {"setpriv", "--pdeathsig", "KILL", "--"};

using Changes = std::vector<std::pair<std::string, std::string>>;

// The test's environment but for the given changes.
std::vector<std::string> environment_with(const Changes& changes,
                                          const std::vector<std::string>& removed) {
    // A changed variable is first dropped and then appended, so that the inherited value does not
    // stand beside the new one: with LC_ALL=C inherited and LC_ALL changed to C.UTF-8, only
    // LC_ALL=C.UTF-8 is left. An entry without "=" counts as a name as a whole.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool drop = false;
        for (const auto& r : removed) drop = drop || r == name;
        for (const auto& c : changes) drop = drop || c.first == name;
        if (!drop) environment.push_back(text);
    }
    for (const auto& c : changes) environment.push_back(c.first + "=" + c.second);
    return environment;
}

// The words as exec takes them: pointers into the strings, ended by a null pointer. They are
// made before a fork, so that the child allocates nothing.
std::vector<char*> exec_list(std::vector<std::string>& words) {
    // The pointers lead into the caller's strings, so the vector must stay alive and unchanged
    // until the exec. It is taken by a reference that is not const because exec wants char* and
    // not const char*.
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs a program with the test's environment but for the given changes; its standard
// output comes back, its exit status goes to status.
std::string run(const std::vector<std::string>& argv, const Changes& changes,
                const std::vector<std::string>& removed, int* status) {
    std::vector<std::string> environment = environment_with(changes, removed);
    std::vector<char*> env_pointers = exec_list(environment);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers = exec_list(args);

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("no pipe");
    // From here to the exec the child makes system calls only: another thread of the test may have
    // held the allocator's lock at the fork, and in the child nobody would release it.
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("no fork");
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // The program is looked up along the PATH of the test itself, not the one in the
        // environment passed on.
        execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        // Reached only when the exec failed. _exit leaves out the exit handlers and the stream
        // buffers copied from the test, which would otherwise run or be written twice; 127 is the
        // status a shell gives for a command not found, and unavailable() sees it as a failure.
        _exit(127);
    }
    // While the test holds a write end too, read never reports the end of the output, and each
    // command would last until the limit.
    close(out[1]);
    // A command that does not end (a server that no longer answers) is given up at the limit
    // and counts as failed.
    const std::int64_t give_up_us = test::now_us() + std::int64_t{test::wait_limit_ms} * 1000;
    // One limit covers both the reading and the wait for the exit. The rest is held at 0 or above,
    // since poll takes a negative timeout as no limit at all.
    const auto left_ms = [&] {
        return static_cast<int>(std::max<std::int64_t>((give_up_us - test::now_us()) / 1000, 0));
    };
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd watch{out[0], POLLIN, 0};
        const int ready = poll(&watch, 1, left_ms());
        if (ready < 0 && errno == EINTR) continue;
        // 0 is the limit reached, below 0 a failed poll; the text read so far is still returned.
        if (ready <= 0) break;
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(out[0]);
    // The output can end before the process does, so the exit is waited for separately, with the
    // time the reading has left over.
    const std::optional<int> wait_status = test::wait_for_child(child, 0, left_ms());
    if (status != nullptr) {
        *status = wait_status && WIFEXITED(*wait_status) ? WEXITSTATUS(*wait_status) : -1;
    }
    return text;
}

// A file of a process under /proc, or "" once the process is gone. Read with read(2): a
// stream's read of a process that goes meanwhile throws.
std::string process_file(const std::string& pid, const char* name) {
    const std::string path = "/proc/" + pid + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    // Files under /proc give no usable size beforehand, so the text is gathered until read returns
    // 0. An error midway, as when the process goes, ends it the same way with what was read.
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// The processes of a session (a pane's processes are one session), zombies left out.
std::vector<pid_t> session_members(pid_t session) {
    std::vector<pid_t> members;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return members;
    while (const dirent* entry = readdir(proc)) {
        const long pid = std::strtol(entry->d_name, nullptr, 10);
        // Entries that are not processes, such as "self" or "meminfo", do not start with a digit
        // and come out as 0.
        if (pid <= 0) continue;
        // The name may itself hold spaces and parentheses, so the fields are counted from the last
        // ")". For a process gone meanwhile the text is empty: npos + 1 wraps to 0, substr gives
        // "", and the extraction below fails, which passes the entry over.
        const std::string stat = process_file(entry->d_name, "stat");
        // After the name in parentheses: state, parent, process group, session.
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        // For "4711 (sh) S 4700 4711 4711 ..." this reads state S, parent 4700, group 4711 and
        // session 4711.
        char state = 0;
        long parent = 0, group = 0, session_id = 0;
        if (fields >> state >> parent >> group >> session_id && session_id == session && state != 'Z') {
            members.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(proc);
    return members;
}

// Takes off every line end at the back, not just one, so that a value printed by tmux can be used
// as a word or a number.
std::string trim_newline(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

std::string program_path() { return ZTDOCS_PROGRAM; }

// The state letter stands two places after the last ")", as in "4711 (sh) S". A process that is
// gone has an empty stat, thus no ")", and counts as not running.
bool process_running(pid_t pid) {
    const std::string stat = process_file(std::to_string(pid), "stat");
    const std::size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

// Nothing is special to the shell within single quotes but the quote itself, so each one closes
// the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty word
// becomes '' and so remains an argument.
std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// A line feed ends a row and does not open another: "a\nb\n" with rows 3 gives "a", "b" and, from
// the resize, "". Rows beyond the wanted number are left out, and a last line without a line feed
// is kept.
std::vector<std::string> split_rows(const std::string& captured, int rows) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < captured.size() && static_cast<int>(result.size()) < rows) {
        const std::size_t end = captured.find('\n', start);
        if (end == std::string::npos) {
            result.push_back(captured.substr(start));
            break;
        }
        result.push_back(captured.substr(start, end - start));
        start = end + 1;
    }
    result.resize(static_cast<std::size_t>(rows));
    return result;
}

namespace {

// Applies the parameters of one SGR sequence (ESC [ ... m) to the attributes.
void apply_sgr(const std::string& parameters, CellAttributes& attributes) {
    // An empty parameter counts as 0, so that ESC [ m resets just as ESC [ 0 m does; for empty
    // parameters the loop still stores one value.
    std::vector<int> values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = parameters.find_first_of(";:", start);
        const std::string value = parameters.substr(start, end == std::string::npos ? end : end - start);
        values.push_back(value.empty() ? 0 : std::atoi(value.c_str()));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // An extended colour: 5;N (a palette number) or 2;R;G;B after 38 or 48.
    const auto colour = [&](std::size_t& at) {
        if (at + 2 < values.size() && values[at + 1] == 5) {
            at += 2;
            return values[at];
        }
        if (at + 4 < values.size() && values[at + 1] == 2) {
            // 2;255;128;0 gives 0xFF8000 and is returned as 0x1FF8000. The added bit keeps direct
            // colours apart from palette numbers: direct black is 0x1000000, palette black 0.
            const int rgb = (values[at + 2] << 16) | (values[at + 3] << 8) | values[at + 4];
            at += 4;
            return 0x1000000 + rgb;
        }
        return -1;
    };
    for (std::size_t at = 0; at < values.size(); ++at) {
        const int value = values[at];
        switch (value) {
            case 0: attributes = CellAttributes{}; break;
            case 1: attributes.bold = true; break;
            case 2: attributes.dim = true; break;
            case 3: attributes.italic = true; break;
            case 4: attributes.underline = true; break;
            case 5: attributes.blink = true; break;
            case 7: attributes.reverse = true; break;
            case 8: attributes.hidden = true; break;
            case 9: attributes.strikethrough = true; break;
            // Bold and dim have codes of their own to begin but share this one to end.
            case 22: attributes.bold = false; attributes.dim = false; break;
            case 23: attributes.italic = false; break;
            case 24: attributes.underline = false; break;
            case 25: attributes.blink = false; break;
            case 27: attributes.reverse = false; break;
            case 28: attributes.hidden = false; break;
            case 29: attributes.strikethrough = false; break;
            case 38: attributes.foreground = colour(at); break;
            case 39: attributes.foreground = -1; break;
            case 48: attributes.background = colour(at); break;
            case 49: attributes.background = -1; break;
            // The plain colours map to palette 0 to 7 and the bright ones to 8 to 15: 31 gives 1,
            // 91 gives 9. The four ranges do not overlap, so at most one line applies; other codes
            // change nothing.
            default:
                if (value >= 30 && value <= 37) attributes.foreground = value - 30;
                if (value >= 40 && value <= 47) attributes.background = value - 40;
                if (value >= 90 && value <= 97) attributes.foreground = value - 90 + 8;
                if (value >= 100 && value <= 107) attributes.background = value - 100 + 8;
                break;
        }
    }
}

}  // namespace

// Walks each row byte by byte: escape sequences change the attributes or are skipped, and any
// other byte either opens a cell with the attributes in force or continues the glyph of the cell
// before it.
std::vector<PaneRow> parse_cells(const std::string& captured, int rows, int columns) {
    std::vector<PaneRow> result;
    for (const std::string& line : split_rows(captured, rows)) {
        PaneRow row;
        CellAttributes attributes;
        for (std::size_t at = 0; at < line.size();) {
            // Unsigned, because a plain char may be signed and the comparisons with 0x80 and 0xc0
            // would then fail.
            const auto byte = static_cast<unsigned char>(line[at]);
            if (byte == 0x1b && at + 1 < line.size() && line[at + 1] == '[') {
                // A control sequence: parameters, then a final byte from @ to ~.
                std::size_t end = at + 2;
                while (end < line.size() && (line[end] < 0x40 || line[end] > 0x7e)) ++end;
                if (end < line.size() && line[end] == 'm') {
                    apply_sgr(line.substr(at + 2, end - at - 2), attributes);
                }
                // For a sequence cut off by the row's end this goes one past the size, which ends
                // the loop; nothing of it becomes a cell.
                at = end + 1;
            } else if (byte == 0x1b && at + 1 < line.size() && line[at + 1] == ']') {
                // An operating system command, ended by BEL or ESC backslash.
                std::size_t end = at + 2;
                while (end < line.size() && line[end] != '\x07' &&
                       !(line[end] == 0x1b && end + 1 < line.size() && line[end + 1] == '\\')) {
                    ++end;
                }
                // Steps over the terminator: two bytes for ESC backslash, one for BEL.
                at = end < line.size() && line[end] == 0x1b ? end + 2 : end + 1;
            } else if (byte == 0x1b) {
                at += 2;
            } else if (byte >= 0x80 && byte < 0xc0 && !row.empty()) {
                // Bytes 0x80 to 0xbf continue a UTF-8 character. For é, the bytes C3 A9, C3 opens
                // the cell and A9 joins it, so that the character stays one cell.
                row.back().glyph.push_back(line[at++]);
            } else {
                row.push_back({std::string(1, line[at++]), attributes});
            }
        }
        // Besides filling short rows, this cuts longer ones, so that callers can index each row up
        // to columns.
        row.resize(static_cast<std::size_t>(columns));
        result.push_back(std::move(row));
    }
    return result;
}

// The text's length is in bytes, so an offset in it matches a column only while the glyphs before
// it are ASCII.
std::string row_text(const PaneRow& row) {
    std::string text;
    for (const PaneCell& cell : row) text += cell.glyph;
    return text;
}

// Works on UTF-8 by the kind of byte: a lead byte gives the "?", the continuation bytes (0x80 to
// 0xBF) give nothing. "aé", three bytes, becomes "a?".
std::string ascii_cells(const std::string& row) {
    std::string cells;
    for (const char ch : row) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            cells.push_back(ch);
        } else if (byte >= 0xC0) {
            cells.push_back('?');
        }
    }
    return cells;
}

// Tries each tool by running it: status is 0 only if the program was found, ended within the limit
// and succeeded. setpriv is needed as well because start puts it before each pane's command.
std::optional<std::string> TmuxDriver::unavailable() {
    int status = -1;
    run({"tmux", "-V"}, {}, {}, &status);
    if (status != 0) return std::string("tmux is not installed");
    run({"setpriv", "--version"}, {}, {}, &status);
    if (status != 0) return std::string("setpriv (util-linux) is not installed");
    return std::nullopt;
}

// folder_ can be read from scratch_ because scratch_ is declared before it; for the same reason
// scratch_ is destroyed after the destructor's body, when the server is gone. The socket name can
// be the same in each driver, as the socket lies below the driver's own folder. The config is
// closed, and so written out, before start can launch a server.
TmuxDriver::TmuxDriver() : scratch_("ztdocs-e2e"), folder_(scratch_.path()) {
    socket_name_ = "ztdocs-e2e";
    config_ = folder_ + "/tmux.conf";
    std::ofstream config(config_);
    // A lone Esc goes straight through; the pane is exactly as large as the window.
    config << "set -g escape-time 0\n"
              "set -g default-terminal tmux-256color\n"
              "set -g status off\n"
              "set -g history-limit 1000\n";
}

TmuxDriver::~TmuxDriver() {
    // Nothing was started. Without this return the kill below would get -1, which signals every
    // process the test may signal.
    if (server_pid_ <= 0) return;
    // The pane's processes, the program among them, are killed first, so that none outlives
    // the test even where one got out of the tie to its parent; then the server goes.
    if (pane_pid_ > 0) {
        // The pane's first process leads its session, so its process id is the session's id too.
        const std::vector<pid_t> members = session_members(pane_pid_);
        for (const pid_t pid : members) kill(pid, SIGKILL);
        // All are signalled before the first wait, so that they end side by side. They are not
        // children of the test and waitpid cannot wait for them, hence the polling: up to 250
        // pauses of 20 ms, about five seconds a process.
        for (const pid_t pid : members) {
            for (int i = 0; i < 250 && process_running(pid); ++i) std::this_thread::sleep_for(poll_interval);
        }
    }
    kill(server_pid_, SIGKILL);
    // The server is the test's own child and has to be reaped, or it would stay a zombie; a signal
    // that interrupts the wait only repeats it.
    while (waitpid(server_pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

namespace {

// What every tmux command and the server run with: the server's socket lives in the
// scratch folder; a tmux around the test run is not ours.
Changes tmux_environment(const std::string& folder) {
    return {{"TMUX_TMPDIR", folder}, {"LC_ALL", "C.UTF-8"}};
}
const std::vector<std::string> outer_tmux = {"TMUX", "TMUX_PANE"};

}  // namespace

// Returns only once a connection to the server's socket succeeds, because the commands that follow
// start no server themselves. Throws when that does not happen within the default wait.
void TmuxDriver::start_server() {
    // Not a daemon, but a child of the test that dies with it.
    std::vector<std::string> argv = {"tmux", "-u", "-D", "-L", socket_name_, "-f", config_};
    std::vector<std::string> environment = environment_with(tmux_environment(folder_), outer_tmux);
    std::vector<char*> arg_pointers = exec_list(argv);
    std::vector<char*> env_pointers = exec_list(environment);
    // Taken before the fork, for the child to compare with its parent.
    const pid_t test = getpid();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("no fork");
    if (child == 0) {
        // The request survives the exec, so it holds for tmux itself. Linux sends the signal when
        // the thread that forked ends, so the driver should be started from a thread that outlasts
        // it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had the test died between the fork and the prctl, no signal would ever come; the child
        // then has another parent and leaves by itself.
        if (getppid() != test) _exit(126);
        const int null = open("/dev/null", O_RDWR);
        // Otherwise the server would share the test's terminal and hold its output open.
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) dup2(null, fd);
        execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        _exit(127);
    }
    // Stored before anything below can throw, so that the destructor ends the server even after a
    // failed start.
    server_pid_ = child;
    // Commands go to the server once it takes connections (its socket is there a moment
    // before it listens).
    const std::string path = folder_ + "/tmux-" + std::to_string(getuid()) + "/" + socket_name_;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path of exactly the array's size is refused too: copy writes no terminator, and the null
    // at the end is a byte left from the zeroed address.
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    path.copy(address.sun_path, path.size());
    const bool listening = wait_until([&] {
        // Each try takes a new socket, as the state of one whose connect failed is not specified.
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected =
            probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0) close(probe);
        return connected;
    });
    if (!listening) throw std::runtime_error("the tmux server did not start");
}

// Each call is a client process of its own, which ends once the server has answered. Callers that
// pass no status learn of a failure only from the text they get.
std::string TmuxDriver::tmux(const std::vector<std::string>& arguments, int* status) {
    // -N: a command never starts a server of its own, which would not be tied to the test.
    std::vector<std::string> argv = {"tmux", "-u", "-N", "-L", socket_name_, "-f", config_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, tmux_environment(folder_), outer_tmux, status);
}

void TmuxDriver::start(const std::vector<std::string>& command, const PaneOptions& options) {
    std::vector<std::pair<std::string, std::string>> environment = {
        {"LANG", "C.UTF-8"},
        {"LC_ALL", "C.UTF-8"},
        {"NO_COLOR", ""},
        {"ZT_PRINTER", folder_ + "/printer-output"},
    };
    // An option with a pinned name takes that entry's place, another is added. Added ones are
    // searched as well, so of a name given twice the last value wins.
    for (const auto& [name, value] : options.environment) {
        bool replaced = false;
        for (auto& pinned : environment) {
            if (pinned.first == name) {
                pinned.second = value;
                replaced = true;
            }
        }
        if (!replaced) environment.emplace_back(name, value);
    }
    std::vector<std::string> arguments = {
        "new-session", "-d", "-s", session_name, "-x", std::to_string(options.columns),
        "-y", std::to_string(options.rows), "-c",
        options.working_dir.empty() ? folder_ : options.working_dir};
    for (const auto& [name, value] : environment) {
        arguments.push_back("-e");
        arguments.push_back(name + "=" + value);
    }
    // setpriv replaces itself with the command and keeps the process id, so pane_pid_ below is the
    // command's own.
    arguments.insert(arguments.end(), tied_to_parent.begin(), tied_to_parent.end());
    arguments.insert(arguments.end(), command.begin(), command.end());
    // Also refuses a second try after a start that failed once the server was forked.
    if (server_pid_ > 0) throw std::runtime_error("a driver starts one pane");
    start_server();
    int status = -1;
    tmux(arguments, &status);
    if (status != 0) throw std::runtime_error("tmux did not start the pane");
    // screen() and cells() shape their results by this size, so it has to follow the real one;
    // resize updates it as well.
    rows_ = options.rows;
    columns_ = options.columns;
    const std::string pid = trim_newline(tmux({"display-message", "-p", "-t", session_name, "#{pane_pid}"}));
    pane_pid_ = static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
}

// Builds a script for sh and hands it to start: the commands before, the program, the saving of
// its status, the commands after, then a long sleep. The program's path, the arguments and the
// file names are quoted; options.before and options.after go in as shell text.
void TmuxDriver::start_program(const std::vector<std::string>& arguments,
                               const PaneOptions& options) {
    std::string line;
    for (const auto& word : tied_to_parent) line += word + " ";
    line += shell_quote(options.program.empty() ? program_path() : options.program);
    for (const auto& argument : arguments) line += " " + shell_quote(argument);
    if (!options.input_file.empty()) line += " < " + shell_quote(options.input_file);
    const std::string status_path = folder_ + "/" + status_file;
    // The shell keeps a handler for INT, so that Ctrl-C reaches the program and the shell
    // lives on to report; it stays after the program, so that its screen can be seen. The
    // program dies with the shell, the shell and what it becomes with the server.
    std::string script = "trap 'true' INT\n";
    // Runs in the same shell as the program's line, so a cd or an exported variable here holds for
    // the program. The trap above names a command, not an empty string: a caught signal returns to
    // its default in the program, an ignored one would stay ignored.
    script += options.before + "\n";
    script += line + "\n";
    // Must come directly after the program's line, since $? belongs to the last command run. The
    // rename within one folder makes the file appear whole.
    script += "echo $? > " + shell_quote(status_path + ".new") + "; mv " +
              shell_quote(status_path + ".new") + " " + shell_quote(status_path) + "\n";
    script += options.after + "\n";
    // exec keeps the process id, so the pane's process stays the same one and the pane stays open.
    script += "exec sleep 3600\n";
    // Kept without quotes, as program_pid compares it with the command line the kernel shows.
    program_started_ = options.program.empty() ? program_path() : options.program;
    start({"/bin/sh", "-c", script}, options);
}

// Returns when tmux has taken the keys, not when the program has acted on them; wait for the
// effect before reading the screen.
void TmuxDriver::send_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"send-keys", "-t", session_name};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    tmux(arguments);
}

// With -l the text is not looked up as key names: "Enter" arrives as five letters.
void TmuxDriver::type(const std::string& text) { tmux({"send-keys", "-t", session_name, "-l", text}); }

std::string TmuxDriver::pane_tty() {
    return trim_newline(tmux({"display-message", "-p", "-t", session_name, "#{pane_tty}"}));
}

void TmuxDriver::resize(int columns, int rows) {
    tmux({"resize-window", "-t", session_name, "-x", std::to_string(columns), "-y",
          std::to_string(rows)});
    rows_ = rows;
    columns_ = columns;
}

std::string TmuxDriver::screen_text(bool with_attributes) {
    std::vector<std::string> arguments = {"capture-pane", "-p", "-t", session_name};
    if (with_attributes) arguments.push_back("-e");
    return tmux(arguments);
}

std::vector<std::string> TmuxDriver::screen(bool with_attributes) {
    return split_rows(screen_text(with_attributes), rows_);
}

// tmux prints, say, "12 3", counted from 0: column 12, row 3. If it prints nothing, both stay 0.
PaneCursor TmuxDriver::cursor() {
    std::istringstream in(
        tmux({"display-message", "-p", "-t", session_name, "#{cursor_x} #{cursor_y}"}));
    PaneCursor at;
    in >> at.column >> at.row;
    return at;
}

std::vector<PaneRow> TmuxDriver::cells() {
    // -N keeps trailing blanks, whose attributes count too.
    return parse_cells(tmux({"capture-pane", "-p", "-e", "-N", "-t", session_name}), rows_, columns_);
}

// The condition is checked before the time, so it runs at least once even with a timeout of 0, and
// once more after the last pause. Its own running time is not cut short, so the whole can last
// longer than timeout.
bool TmuxDriver::wait_until(const std::function<bool()>& condition, milliseconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(poll_interval);
    }
}

// Searches the capture without attributes, as escape sequences could split the text. Rows are
// separated by line feeds, so text that runs over a row's end is not found.
bool TmuxDriver::wait_for_text(const std::string& text, milliseconds timeout) {
    return wait_until([&] { return screen_text().find(text) != std::string::npos; }, timeout);
}

std::optional<std::string> TmuxDriver::wait_for_file(
    const std::string& path, const std::function<bool(const std::string&)>& complete,
    milliseconds timeout) {
    std::optional<std::string> whole;
    wait_until(
        [&] {
            const auto bytes = read_file(path);
            // Bytes that complete turns down are dropped, and the file is read anew at the next
            // check.
            if (bytes && (!complete || complete(*bytes))) whole = bytes;
            return whole.has_value();
        },
        timeout);
    return whole;
}

// For a pane begun by start_program; start itself writes no such file. Gives nothing if the
// program still runs at the timeout. atoi stops at the line feed: "3\n" gives 3.
std::optional<int> TmuxDriver::exit_status(milliseconds timeout) {
    // The shell writes the status under another name and renames it into place.
    const auto text = wait_for_file(
        folder_ + "/" + status_file, [](const std::string& bytes) { return !bytes.empty(); }, timeout);
    if (!text) return std::nullopt;
    return std::atoi(text->c_str());
}

std::optional<pid_t> TmuxDriver::program_pid(milliseconds timeout) {
    const std::string program = program_started_;
    const std::string shell = std::to_string(pane_pid_);
    std::optional<pid_t> found;
    wait_until(
        [&] {
            // The kernel lists the children of the shell's main thread here, separated by spaces.
            // The program is a direct child, because setpriv becomes the program and does not fork
            // one.
            std::istringstream in(process_file(shell, ("task/" + shell + "/children").c_str()));
            for (long pid = 0; in >> pid;) {
                // Right after the fork the child still shows the shell's command line, then
                // setpriv's. Only when it begins with the program's path has the program itself
                // taken over, so the process id is not given out too early.
                if (process_file(std::to_string(pid), "cmdline").rfind(program, 0) == 0) {
                    found = static_cast<pid_t>(pid);
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

std::optional<std::string> TmuxDriver::read_file(const std::string& path) const {
    return test::read_whole_file(path);
}

}  // namespace zt::e2e
