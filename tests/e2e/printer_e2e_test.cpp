// Printer faults with the real program in tmux: a print server that accepts and never
// answers, or whose answer trickles in, or whose name the name service does not answer for,
// is a printer that is not ready within seconds, and the program stays in the user's hands
// meanwhile; why the printer failed is told on standard error once the program has ended.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_fixture.h"

namespace zt::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string io_error_prompt = "Printer I/O Error. Press Any Key to Retry.";

// How the fake print server answers.
enum class Answer {
    // Never: every connection is taken and left unanswered.
    never,
    // One byte every 30 ms, for ever, once a request has come: an answer that trickles.
    trickling,
};

// A server on a loopback port, in a process of its own, stopped by its id when the object
// goes.
class FakeServer {
public:
    explicit FakeServer(Answer answer = Answer::never) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int listener = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                listen(listener, 16) != 0 ||
                getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                _exit(1);
            const uint16_t port = ntohs(address.sin_port);
            if (write(ready[1], &port, sizeof port) != sizeof port) _exit(1);
            close(ready[1]);
            if (answer == Answer::never) {
                // The connections stay open, unanswered, until the process is stopped.
                for (;;) accept(listener, nullptr, nullptr);
            }
            serve_trickling(listener);
        }
        close(ready[1]);
        if (pid_ > 0 && read(ready[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
        close(ready[0]);
    }
    ~FakeServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // The port, 0 when the server could not start.
    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    // Each connection that has sent something gets an HTTP answer whose header never ends,
    // a byte every 30 ms; what the client sends is read and dropped.
    [[noreturn]] static void serve_trickling(int listener) {
        const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nX-Trickle: ";
        struct Connection {
            int fd;
            std::size_t sent;
            bool asked;
        };
        std::vector<Connection> connections;
        auto next_byte = Clock::now();
        for (;;) {
            std::vector<pollfd> watch = {{listener, POLLIN, 0}};
            for (const Connection& c : connections) watch.push_back({c.fd, POLLIN, 0});
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_byte - Clock::now());
            poll(watch.data(), watch.size(), static_cast<int>(std::max<int64_t>(wait.count(), 0)));
            if (watch[0].revents & POLLIN) {
                const int fd = accept(listener, nullptr, nullptr);
                if (fd >= 0) connections.push_back({fd, 0, false});
            }
            for (std::size_t i = 1; i < watch.size(); ++i) {
                if ((watch[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                char dropped[4096];
                const ssize_t got = read(watch[i].fd, dropped, sizeof dropped);
                for (Connection& c : connections) {
                    if (c.fd != watch[i].fd) continue;
                    if (got > 0) c.asked = true;
                    if (got <= 0) {
                        close(c.fd);
                        c.fd = -1;
                    }
                }
            }
            std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
            if (Clock::now() < next_byte) continue;
            next_byte += std::chrono::milliseconds(30);
            for (Connection& c : connections) {
                if (!c.asked) continue;
                const char byte = c.sent < start.size() ? start[c.sent] : 'a';
                if (send(c.fd, &byte, 1, MSG_NOSIGNAL) == 1) ++c.sent;
            }
        }
    }

    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The program in the driver's folder with README.DOC (of the text given), printer 0 as
// given, standard error into a file of the folder ("err"), after the shell commands given.
void start_with_printer(TmuxDriver& tmux, std::vector<std::pair<std::string, std::string>> env,
                        const std::string& readme_text = "The read-me file.\r\n",
                        const std::string& before = "") {
    std::FILE* readme = std::fopen((tmux.folder() + "/README.DOC").c_str(), "wb");
    ASSERT_NE(readme, nullptr);
    std::fwrite(readme_text.data(), 1, readme_text.size(), readme);
    std::fclose(readme);
    PaneOptions options;
    options.environment = std::move(env);
    options.before = before + "exec 2> " + shell_quote(tmux.folder() + "/err");
    tmux.start_program({}, options);
}

// Esc at the printer's prompt gives up the printout; back at the menu, 6 ends the program,
// whose exit status must then be 0.
void abandon_and_leave(TmuxDriver& tmux) {
    tmux.send_keys({"Escape"});
    ASSERT_TRUE(tmux.wait_until([&] {
        const std::string text = tmux.screen_text();
        return text.find(menu_prompt) != std::string::npos && text.find(offer_prompt) == std::string::npos;
    })) << tmux.screen_text();
    tmux.type("6");
    ASSERT_EQ(tmux.exit_status(), 0);
}

// From the menu, 2 and P: the printing of README.DOC begins; asked is when P was typed.
void ask_to_print(TmuxDriver& tmux, Clock::time_point* asked = nullptr) {
    ASSERT_TRUE(tmux.wait_for_text(menu_prompt)) << tmux.screen_text();
    tmux.type("2");
    ASSERT_TRUE(tmux.wait_for_text(offer_prompt)) << tmux.screen_text();
    if (asked != nullptr) *asked = Clock::now();
    tmux.type("P");
}

struct PrinterE2eTest : E2eTest {
    std::string err() { return tmux->read_file(tmux->folder() + "/err").value_or("<none>"); }
};

struct ServerAnswer {
    const char* name;
    Answer answer;
};
const ServerAnswer server_answers[] = {{"silent print server", Answer::never},
                                       {"trickling print server", Answer::trickling}};

// The whole answer must come within 3 s, however it comes: unanswered, or a byte at a time.
TEST_F(PrinterE2eTest, AServerThatDoesNotAnswerInTimeIsAPrinterNotReadyWithinFiveSeconds) {
    for (const ServerAnswer& kind : server_answers) {
        SCOPED_TRACE(kind.name);
        TmuxDriver run;
        FakeServer server(kind.answer);
        ASSERT_NE(server.port(), 0) << "the server did not start";
        start_with_printer(run, {{"ZT_PRINTER", "cups"}, {"CUPS_SERVER", server.address()}});
        Clock::time_point asked;
        ask_to_print(run, &asked);
        ASSERT_TRUE(run.wait_for_text(io_error_prompt)) << run.screen_text();
        const double waited = seconds_since(asked);
        std::printf("[ measured ] %s: the I/O error prompt %.2f s after P\n", kind.name, waited);
        EXPECT_LT(waited, 5.0);
        const std::string err = run.read_file(run.folder() + "/err").value_or("<none>");
        EXPECT_EQ(err, "") << "nothing on standard error while the screen is up";

        ASSERT_NO_FATAL_FAILURE(abandon_and_leave(run));
        EXPECT_EQ(run.read_file(run.folder() + "/err").value_or("<none>"),
                  "ztdocs: printer: cups: the print scheduler at " + server.address() +
                      " did not answer within 3 s\n");
    }
}

TEST_F(PrinterE2eTest, CtrlCAndTheEndingSignalsActWhileThePrintServerDoesNotAnswer) {
    struct Case {
        const char* name;
        int signal_number;  // 0: Ctrl-C typed
        int status;
    };
    const Case cases[] = {
        {"Ctrl-C", 0, 130}, {"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}};
    for (const ServerAnswer& kind : server_answers) {
        FakeServer server(kind.answer);
        ASSERT_NE(server.port(), 0) << "the server did not start";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            TmuxDriver run;
            start_with_printer(run, {{"ZT_PRINTER", "cups"}, {"CUPS_SERVER", server.address()}});
            const auto pid = run.program_pid();
            ASSERT_TRUE(pid);
            ask_to_print(run);
            // Well inside the wait for the server's answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            ASSERT_EQ(run.screen_text().find(io_error_prompt), std::string::npos) << "no wait to end";
            const auto sent = Clock::now();
            if (c.signal_number == 0) {
                run.send_keys({"C-c"});
            } else {
                kill(*pid, c.signal_number);
            }
            ASSERT_EQ(run.exit_status(), c.status);
            const double took = seconds_since(sent);
            std::printf("[ measured ] %s: %s ended the program in %.3f s\n", kind.name, c.name, took);
            // Unanswered, the signal would wait for the end of the server's time-out, 2 s on,
            // or, with the answer trickling, for ever.
            EXPECT_LT(took, 1.0);
            // Ended before the server's time was up: the server is not blamed. (The shell
            // tells of the signal on the same standard error.)
            const std::string err = run.read_file(run.folder() + "/err").value_or("");
            EXPECT_EQ(err.find("ztdocs:"), std::string::npos) << err;
        }
    }
}

TEST_F(PrinterE2eTest, ADirectoryAsThePrinterIsExplainedOnceTheProgramHasEnded) {
    start_with_printer(*tmux, {{"ZT_PRINTER", tmux->folder()}});
    ask_to_print(*tmux);
    ASSERT_TRUE(tmux->wait_for_text(io_error_prompt)) << shown();
    EXPECT_EQ(err(), "") << "nothing on standard error while the screen is up";
    ASSERT_NO_FATAL_FAILURE(abandon_and_leave(*tmux));
    EXPECT_EQ(err(), "ztdocs: printer: " + tmux->folder() + ": Is a directory\n");
}

// A file that reaches the size limit (ulimit -f) is a printer that fails: the I/O error
// prompt, what the printer took before it kept in order, and the reason once the program
// has ended. The signal the limit raises does not end the program.
TEST_F(PrinterE2eTest, AFileAtTheSizeLimitIsAnIoErrorAndTheReasonIsTold) {
    std::string readme;
    for (int line = 0; readme.size() < 64 * 1024; ++line)
        readme += "Line " + std::to_string(line) + " of the read-me file.\r\n";
    start_with_printer(*tmux, {{"ZT_PRINTER", "printout"}}, readme, "ulimit -f 16; ");
    ask_to_print(*tmux);
    ASSERT_TRUE(tmux->wait_for_text(io_error_prompt)) << shown();
    const std::string printed = tmux->read_file(tmux->folder() + "/printout").value_or("");
    EXPECT_FALSE(printed.empty());
    EXPECT_LT(printed.size(), readme.size());
    EXPECT_EQ(readme.substr(0, printed.size()), printed);
    ASSERT_NO_FATAL_FAILURE(abandon_and_leave(*tmux));
    EXPECT_EQ(err(), "ztdocs: printer: " + tmux->folder() + "/printout: File too large\n");
}

// A relative ZT_PRINTER names a file of the folder the program was started in, not of the
// documents folder it goes to.
TEST_F(PrinterE2eTest, ARelativePrinterFileIsInTheFolderTheProgramWasStartedIn) {
    const test::ScratchFolder documents;
    const std::string readme = "The read-me file of a documents folder.\r\n";
    std::FILE* file = std::fopen((documents / "README.DOC").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(readme.data(), 1, readme.size(), file);
    std::fclose(file);
    PaneOptions options;
    options.environment = {{"ZT_DOCS", documents.path()}, {"ZT_PRINTER", "printout"}};
    tmux->start_program({}, options);
    ask_to_print(*tmux);
    EXPECT_EQ(tmux->wait_for_file(tmux->folder() + "/printout",
                                  [&](const std::string& printed) { return printed.size() >= readme.size(); }),
              readme)
        << shown();
    ASSERT_TRUE(tmux->wait_until([&] {
        return tmux->screen_text().find(offer_prompt) == std::string::npos;
    })) << shown();
    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
    EXPECT_FALSE(std::filesystem::exists(documents / "printout"));
}

// A name service that never answers: a UDP socket on a loopback address that nobody reads,
// and a resolver configuration that names it, which the program is given in a mount
// namespace of its own (bound over /etc/resolv.conf). Only root can make one.
class SilentNameService {
public:
    SilentNameService() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // An address of its own among many, for the tests that run at once.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        int bound = -1;
        for (uint32_t host = 1; fd_ >= 0 && bound != 0 && host < 250; ++host) {
            address.sin_addr.s_addr = htonl((127u << 24) | (53u << 8) | host);
            bound = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        if (bound != 0) {
            unavailable_ = std::string("no name service on a loopback address's port 53 (") +
                           std::strerror(errno) + ")";
            return;
        }
        char server_address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address.sin_addr, server_address, sizeof server_address);
        std::FILE* file = std::fopen(configuration_.c_str(), "w");
        if (file == nullptr) {
            unavailable_ = "no resolver configuration";
            return;
        }
        std::fprintf(file, "nameserver %s\n", server_address);
        std::fclose(file);
        // Whether a mount namespace with the configuration can be made here.
        const pid_t probe = fork();
        if (probe == 0) _exit(enter() ? 0 : 1);
        int status = 0;
        waitpid(probe, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            unavailable_ = "no mount namespace of its own here (it needs root)";
    }
    ~SilentNameService() {
        if (fd_ >= 0) close(fd_);
    }
    SilentNameService(const SilentNameService&) = delete;
    SilentNameService& operator=(const SilentNameService&) = delete;

    const std::optional<std::string>& unavailable() const { return unavailable_; }
    // Moves the calling process into a mount namespace whose /etc/resolv.conf names the
    // silent service; whether it could.
    bool enter() const {
        return unshare(CLONE_NEWNS) == 0 &&
               mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount(configuration_.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    }
    // Drops the questions that came so far.
    void forget_questions() const {
        char question[512];
        while (recv(fd_, question, sizeof question, MSG_DONTWAIT) > 0) {
        }
    }
    // Waits until a question has come (up to a busy machine's limit).
    bool asked() const {
        pollfd watch{fd_, POLLIN, 0};
        return poll(&watch, 1, 10000) == 1;
    }

private:
    test::ScratchFolder folder_{"ztdocs-resolver"};
    std::string configuration_ = folder_ / "resolv.conf";
    int fd_ = -1;
    std::optional<std::string> unavailable_;
};

// The program, with no terminal, printing through a print server named by a name that the
// silent service is asked about; keys from a pipe held open, standard error into a file.
class ProgramWithSilentNames {
public:
    ProgramWithSilentNames(const SilentNameService& names, const std::string& keys) {
        std::FILE* readme = std::fopen((folder_ / "README.DOC").c_str(), "wb");
        if (readme != nullptr) {
            std::fputs("The read-me file.\r\n", readme);
            std::fclose(readme);
        }
        int input[2];
        if (pipe2(input, O_CLOEXEC) != 0) return;
        keys_ = input[1];
        if (write(keys_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return;
        const std::string program = program_path();
        const std::string docs = "ZT_DOCS=" + folder_.path();
        const std::string err = folder_ / "err";
        const char* argv[] = {program.c_str(), nullptr};
        const char* env[] = {"LC_ALL=C.UTF-8", "ZT_PRINTER=cups",
                             "CUPS_SERVER=printserver.corp.example", docs.c_str(), nullptr};
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setsid();
            const int out = open("/dev/null", O_WRONLY);
            const int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (!names.enter() || out < 0 || error < 0) _exit(120);
            dup2(input[0], STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(error, STDERR_FILENO);
            execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(env));
            _exit(121);
        }
        close(input[0]);
    }
    ~ProgramWithSilentNames() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (keys_ >= 0) close(keys_);
    }
    ProgramWithSilentNames(const ProgramWithSilentNames&) = delete;
    ProgramWithSilentNames& operator=(const ProgramWithSilentNames&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }
    // The exit status as the shell gives it, once the program has ended (killed after 30 s).
    int exit_status() {
        int status = 0;
        const auto limit = Clock::now() + std::chrono::seconds(30);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > limit) kill(pid_, SIGKILL);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        pid_ = -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    std::string err() const {
        std::ifstream in(folder_ / "err");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    test::ScratchFolder folder_{"ztdocs-names"};
    int keys_ = -1;
    pid_t pid_ = -1;
    Clock::time_point started_;
};

// The print server's name is looked up within 2 s of its own, the I/O error prompt follows,
// and the reason says that it was the lookup that took the time.
TEST(PrinterNameLookup, ANameServiceThatDoesNotAnswerIsGivenUp) {
    const SilentNameService names;
    if (names.unavailable()) GTEST_SKIP() << *names.unavailable();
    // The document, then Esc at the printer's prompt, then the menu's 6.
    ProgramWithSilentNames run(names, "2p\x1b" "6");
    EXPECT_TRUE(names.asked()) << "the name service was never asked";
    EXPECT_EQ(run.exit_status(), 0);
    const double took = seconds_since(run.started());
    std::printf("[ measured ] silent name service: the program was done in %.2f s\n", took);
    // The system's resolver alone gives up after 10 s.
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(run.err(), "ztdocs: printer: cups: the print server's name printserver.corp.example "
                         "could not be looked up within 2 s\n");
}

TEST(PrinterNameLookup, EndingSignalsActWhileTheNameIsLookedUp) {
    const SilentNameService names;
    if (names.unavailable()) GTEST_SKIP() << *names.unavailable();
    struct Case {
        const char* name;
        int signal_number;
    };
    for (const Case c : {Case{"SIGINT", SIGINT}, Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(c.name);
        names.forget_questions();
        ProgramWithSilentNames run(names, "2p");
        ASSERT_TRUE(names.asked()) << "the name service was never asked";
        const auto sent = Clock::now();
        kill(run.pid(), c.signal_number);
        EXPECT_EQ(run.exit_status(), 128 + c.signal_number);
        const double took = seconds_since(sent);
        std::printf("[ measured ] silent name service: %s ended the program in %.3f s\n", c.name, took);
        EXPECT_LT(took, 1.0);
    }
}

// libcups is loaded when a CUPS printer is first used: the program itself needs neither it
// nor the libraries it brings.
TEST(PrinterLibraries, TheProgramStartsWithoutLibcups) {
    std::FILE* pipe = popen(("ldd " + shell_quote(program_path()) + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listed;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) listed.append(chunk, got);
    ASSERT_EQ(pclose(pipe), 0) << listed;
    ASSERT_NE(listed.find("libc.so"), std::string::npos) << listed;
    for (const char* library : {"libcups", "libgnutls", "libkrb5", "libgssapi", "libavahi", "libdbus"})
        EXPECT_EQ(listed.find(library), std::string::npos) << library << " in\n" << listed;
}

}  // namespace
}  // namespace zt::e2e
