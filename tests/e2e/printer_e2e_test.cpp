// Printer faults with the real program in tmux: a print server that accepts and never
// answers is a printer that is not ready within seconds, and the program stays in the
// user's hands meanwhile; why the printer failed is told on standard error once the
// program has ended.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_fixture.h"

namespace zt::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string menu_prompt = "Enter an option (1-6):";
const std::string offer_prompt = "Press \"V\" to view, \"P\" to print or \"X\" to exit:";
const std::string io_error_prompt = "Printer I/O Error. Press Any Key to Retry.";

// A server on a loopback port that takes every connection and never answers, in a process
// of its own, stopped by its id when the object goes.
class SilentServer {
public:
    SilentServer() {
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
            // The connections stay open, unanswered, until the process is stopped.
            for (;;) accept(listener, nullptr, nullptr);
        }
        close(ready[1]);
        if (pid_ > 0 && read(ready[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
        close(ready[0]);
    }
    ~SilentServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // The port, 0 when the server could not start.
    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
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

TEST_F(PrinterE2eTest, ASilentPrintServerIsAPrinterNotReadyWithinFiveSeconds) {
    SilentServer server;
    ASSERT_NE(server.port(), 0) << "the silent server did not start";
    start_with_printer(*tmux, {{"ZT_PRINTER", "cups"}, {"CUPS_SERVER", server.address()}});
    Clock::time_point asked;
    ask_to_print(*tmux, &asked);
    ASSERT_TRUE(tmux->wait_for_text(io_error_prompt)) << shown();
    const double waited = seconds_since(asked);
    std::printf("[ measured ] silent print server: the I/O error prompt %.2f s after P\n", waited);
    EXPECT_LT(waited, 5.0);
    EXPECT_EQ(err(), "") << "nothing on standard error while the screen is up";

    ASSERT_NO_FATAL_FAILURE(abandon_and_leave(*tmux));
    EXPECT_EQ(err(), "ztdocs: printer: cups: the print scheduler at " + server.address() +
                         " did not answer within 3 s\n");
}

TEST_F(PrinterE2eTest, CtrlCAndTheEndingSignalsActWhileThePrintServerIsSilent) {
    SilentServer server;
    ASSERT_NE(server.port(), 0) << "the silent server did not start";
    struct Case {
        const char* name;
        int signal_number;  // 0: Ctrl-C typed
        int status;
    };
    const Case cases[] = {
        {"Ctrl-C", 0, 130}, {"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
        std::printf("[ measured ] silent print server: %s ended the program in %.3f s\n", c.name, took);
        // Unanswered, the signal would wait for the end of the server's time-out, 2 s on.
        EXPECT_LT(took, 1.0);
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
