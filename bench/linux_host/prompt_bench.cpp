// A prompt mode beside the shell's own one-key prompt (bash's read -n1 -p), each run by a
// shell in the same terminal session, one after the other in the same run: from the command
// to the prompt on the screen. The terminal is a pty whose far end never answers a cursor
// position request, as a script's pty or an editor's shell buffer: with TERM=xterm-256color
// (which has the request, u7) the first prompt of the session asks and waits for the answer
// that does not come, and those after it do not ask; with TERM=dumb (no u7) none asks. The
// figures are the medians of each and their ratio; first_ms is the first prompt's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int wait_limit_ms = 5000;
constexpr const char* prompt_end = "exit:";

// A shell that leads its own session on a pty and runs the commands it is sent, each with
// the pty as its standard input, output and error, and says when each has ended.
class SilentTerminal {
public:
    SilentTerminal(const std::string& term, const std::string& runtime_dir) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
        const std::string slave_name = ptsname(master_);
        int commands[2];
        int ended[2];
        if (pipe(commands) != 0 || pipe(ended) != 0) throw std::runtime_error("no pipe");
        shell_ = fork();
        if (shell_ == 0) {
            setsid();
            const int slave = open(slave_name.c_str(), O_RDWR);
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 3);
            dup2(commands[0], 0);
            dup2(ended[1], 4);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            setenv("TERM", term.c_str(), 1);
            setenv("LANG", "C.UTF-8", 1);
            setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
            unsetenv("ZT_DOCS");
            execl("/bin/sh", "sh", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(commands[0]);
        close(ended[1]);
        commands_ = commands[1];
        ended_ = ended[0];
        winsize size{25, 80, 0, 0};
        ioctl(master_, TIOCSWINSZ, &size);
    }
    ~SilentTerminal() {
        close(commands_);
        kill(shell_, SIGKILL);
        waitpid(shell_, nullptr, 0);
        close(ended_);
        close(master_);
    }
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;

    // Milliseconds from sending the command to its prompt on the terminal; then the prompt
    // is answered and its end awaited. What the terminal is sent is never answered.
    double prompt_ms(const std::string& command) {
        const std::string line = command + " <&3 >&3 2>&3; echo $? >&4\n";
        const auto began = Clock::now();
        if (write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) throw std::runtime_error("shell");
        std::string shown;
        while (shown.find(prompt_end) == std::string::npos) shown += read_some(master_);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        if (write(master_, "c", 1) != 1) throw std::runtime_error("pty");
        std::string status;
        while (status.find('\n') == std::string::npos) status += read_some(ended_);
        // What the prompt wrote after it is not the next one's.
        pollfd watch{master_, POLLIN, 0};
        while (poll(&watch, 1, 20) > 0) read_some(master_);
        return ms;
    }

private:
    static std::string read_some(int fd) {
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, wait_limit_ms) <= 0) throw std::runtime_error("nothing came");
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) throw std::runtime_error("the terminal closed");
        return std::string(buffer, static_cast<std::size_t>(got));
    }

    int master_ = -1;
    int commands_ = -1;
    int ended_ = -1;
    pid_t shell_ = -1;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_PromptBesideRead(benchmark::State& state, const std::string& term) {
    char runtime_template[] = "/tmp/ztdocs-prompt-bench-XXXXXX";
    const char* runtime = mkdtemp(runtime_template);
    if (runtime == nullptr) {
        state.SkipWithError("no runtime folder");
        return;
    }
    const std::string ours = std::string(ZT_PROGRAM) + " /PD";
    const std::string peer = std::string(ZT_BASH) + " -c 'read -rn1 -p \"Press \\\"C\\\" to continue or \\\"X\\\" to exit: \" key'";
    std::vector<double> our_ms;
    std::vector<double> peer_ms;
    {
        SilentTerminal terminal(term, runtime);
        state.counters["first_ms"] = terminal.prompt_ms(ours);
        for (auto _ : state) {
            our_ms.push_back(terminal.prompt_ms(ours));
            peer_ms.push_back(terminal.prompt_ms(peer));
        }
    }
    state.counters["ztdocs_ms"] = median(our_ms);
    state.counters["read_ms"] = median(peer_ms);
    state.counters["ratio"] = median(our_ms) / median(peer_ms);
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
}

BENCHMARK_CAPTURE(BM_PromptBesideRead, xterm_256color, std::string("xterm-256color"))
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PromptBesideRead, dumb, std::string("dumb"))->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
