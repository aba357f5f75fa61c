// Printing through a CUPS scheduler of the test's own.
//
// The scheduler runs in the foreground with every folder of its own under a scratch folder
// and listens on a unix socket only, which CUPS_SERVER (and cupsSetServer) point libcups at.
// Its queue "ztq" has a file: device and a PPD whose only filter copies the job: a raw
// queue with a file: device writes nothing and still calls the job completed. The scheduler
// hands the first filter the job's spool file as its sixth argument, with nothing on its
// standard input, so the filter cats "$6" when it is given.
//
// Run as root, as here, the scheduler still runs its filters as its default User, lp: the
// scratch folder is made 0755 and the filter 0755 so that lp can reach and run it (with the
// mkdtemp default of 0700 the filter fails with "Permission denied"). The file: device is
// opened by the scheduler itself and truncated for every job, so each test compares the
// output of its last job. MaxRequestSize is kept small so that a too-large document shows
// a job that the scheduler refuses.

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "pc/printer/printer_ports.h"
#include "port_pc.h"
#include "print_screen.h"
#include "shell/program.h"
#include "support/program_run.h"
#include "ztpack/packer.h"

extern char** environ;

namespace zt::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

const SimKey esc = key('\x1b');
const std::string header = "Printing file README.DOC. Press <Esc> to Abort...";
constexpr std::size_t max_request_bytes = 512 * 1024;

bool have_scheduler() { return access("/usr/sbin/cupsd", X_OK) == 0; }

// Runs a program to its end, its output thrown away; its exit status, or -1.
int run_quietly(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A cupsd of the test's own, with a copying queue "ztq" (the default), a queue "ztrefuse"
// that refuses jobs and a queue "ztlocked" whose policy lets no one here create a job
// (it still answers status requests, so the refusal comes at the first byte).
class PrivateScheduler {
public:
    ~PrivateScheduler() { stop(); }

    // Empty when the scheduler runs with its queues; else what went wrong.
    std::string start() {
        if (folder_.path().empty()) return "no scratch folder";
        chmod(folder_.path().c_str(), 0755);
        for (const char* sub : {"root", "spool", "tmp", "cache", "state", "log"})
            std::filesystem::create_directory(folder_ / sub);
        socket_ = folder_ / "cups.sock";
        write_bytes(folder_ / "cupsd.conf",
                    "Listen " + socket_ + "\n"
                    "LogLevel warn\n"
                    "Browsing No\n"
                    "WebInterface No\n"
                    "DefaultAuthType None\n"
                    "MaxRequestSize " + std::to_string(max_request_bytes / 1024) + "k\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                    "  </Limit>\n</Policy>\n"
                    "<Policy locked>\n  <Limit Create-Job Print-Job Send-Document>\n"
                    "    AuthType Basic\n    Require user zt-nobody\n  </Limit>\n"
                    "  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
                    "</Policy>\n");
        write_bytes(folder_ / "cups-files.conf",
                    "ServerRoot " + (folder_ / "root") + "\n"
                    "RequestRoot " + (folder_ / "spool") + "\n"
                    "TempDir " + (folder_ / "tmp") + "\n"
                    "CacheDir " + (folder_ / "cache") + "\n"
                    "StateDir " + (folder_ / "state") + "\n"
                    "ErrorLog " + (folder_ / "log/error_log") + "\n"
                    "AccessLog " + (folder_ / "log/access_log") + "\n"
                    "PageLog " + (folder_ / "log/page_log") + "\n"
                    "FileDevice Yes\n");
        const std::string filter = folder_ / "copy";
        write_bytes(filter, "#!/bin/sh\nexec cat ${6:+\"$6\"}\n");
        chmod(filter.c_str(), 0755);
        write_bytes(folder_ / "copy.ppd",
                    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                    "*PCFileName: \"COPY.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Copy)\"\n"
                    "*ModelName: \"Copy\"\n*ShortNickName: \"Copy\"\n*NickName: \"Copy\"\n"
                    "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n"
                    "*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
                    "*cupsFilter: \"text/plain 0 " + filter + "\"\n"
                    "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter\n"
                    "*PageSize Letter: \"\"\n*CloseUI: *PageSize\n"
                    "*DefaultImageableArea: Letter\n*ImageableArea Letter: \"0 0 612 792\"\n"
                    "*DefaultPaperDimension: Letter\n*PaperDimension Letter: \"612 792\"\n");

        setenv("CUPS_SERVER", socket_.c_str(), 1);
        cupsSetServer(socket_.c_str());
        const std::string conf = folder_ / "cupsd.conf";
        const std::string files_conf = folder_ / "cups-files.conf";
        std::vector<std::string> arguments = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files_conf};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            return "cupsd would not start";
        }
        bool running = false;
        for (int tries = 0; tries < 200 && !running; ++tries) {
            running = run_quietly({"lpstat", "-r"}) == 0;
            if (!running) std::this_thread::sleep_for(50ms);
        }
        if (!running) return "cupsd did not answer within 10 s";
        const std::string ppd = folder_ / "copy.ppd";
        // A scheduler that has just started now and then drops an administrative connection
        // (lpadmin: "Unable to connect to server") when many tests run at once: try again.
        const auto admin = [](const std::vector<std::string>& arguments) {
            for (int tries = 0; tries < 20; ++tries) {
                if (run_quietly(arguments) == 0) return true;
                std::this_thread::sleep_for(100ms);
            }
            return false;
        };
        if (!admin({"lpadmin", "-p", "ztq", "-E", "-v", "file://" + output(), "-P", ppd}) ||
            !admin({"lpadmin", "-p", "ztrefuse", "-E", "-v", "file:///dev/null", "-P", ppd}) ||
            !admin({"lpadmin", "-p", "ztlocked", "-E", "-v", "file:///dev/null", "-P", ppd, "-o",
                    "printer-op-policy=locked"}) ||
            !admin({"cupsreject", "ztrefuse"}) || !admin({"lpadmin", "-d", "ztq"}))
            return "lpadmin could not set up the queues";
        return "";
    }

    // Stops the scheduler by its process id and waits for it.
    void stop() {
        if (pid_ == 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int tries = 0; tries < 100; ++tries) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }

    std::string output() const { return folder_ / "ztq.out"; }
    const std::string& socket() const { return socket_; }

    // The jobs the scheduler knows of on a queue, once none of them is still pending or
    // printing (bounded: the jobs as they stand after 20 s).
    std::vector<std::pair<int, ipp_jstate_t>> settled_jobs(const char* queue) const {
        std::vector<std::pair<int, ipp_jstate_t>> result;
        for (int tries = 0; tries < 400; ++tries) {
            result.clear();
            cups_job_t* jobs = nullptr;
            const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
            bool active = false;
            for (int i = 0; i < count; ++i) {
                result.emplace_back(jobs[i].id, jobs[i].state);
                active = active || jobs[i].state < IPP_JSTATE_STOPPED;
            }
            cupsFreeJobs(count, jobs);
            if (!active) break;
            std::this_thread::sleep_for(50ms);
        }
        return result;
    }

private:
    ScratchFolder folder_;
    std::string socket_;
    pid_t pid_ = 0;
};

struct CupsPrinting : ::testing::Test {
    void SetUp() override {
        if (!have_scheduler()) GTEST_SKIP() << "cupsd is not installed (apt-get install cups)";
        const std::string failure = scheduler.start();
        ASSERT_EQ(failure, "");
    }
    PrivateScheduler scheduler;
};

TEST_F(CupsPrinting, TheQueueGetsTheDocumentByteForByte) {
    const std::string document = sample_document(130000);
    struct Case {
        const char* setting;
    };
    const Case cases[] = {{"cups:ztq"}, {"cups"}, {nullptr}};
    std::size_t jobs_before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        PortRig rig(make_printer_port(c.setting));
        rig.pc.write_file("README.DOC", document);
        rig.printer.print_text_file("README.DOC");
        EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", header}));

        const auto jobs = scheduler.settled_jobs("ztq");
        ASSERT_EQ(jobs.size(), jobs_before + 1) << "one job for each document";
        jobs_before = jobs.size();
        EXPECT_EQ(jobs.back().second, IPP_JSTATE_COMPLETED);
        EXPECT_TRUE(file_bytes(scheduler.output()) == document) << "the output differs";
    }
}

TEST_F(CupsPrinting, TheMenuPrintsThePackedManualAsOneJob) {
    PortPc pc(make_printer_port(nullptr));
    Program program(pc);
    const std::string manual = sample_document(120000);
    const std::vector<uint8_t> manual_bytes(manual.begin(), manual.end());
    const std::vector<uint8_t> packed = lzss_pack_bytes(manual_bytes, ParseMode::optimal);
    pc.write_file("ZT.CMP", std::string(packed.begin(), packed.end()));
    pc.keys_at_waits = {"1", "P", "6"};

    const RunResult result = run_program(program, {});
    EXPECT_EQ(result.exit_code, 0);
    const auto jobs = scheduler.settled_jobs("ztq");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().second, IPP_JSTATE_COMPLETED);
    EXPECT_TRUE(file_bytes(scheduler.output()) == manual) << "the output differs";
}

TEST_F(CupsPrinting, AnAbandonedDocumentPrintsWhatWasSent) {
    PortRig rig(make_printer_port("cups:ztq"));
    rig.pc.write_file("README.DOC", "abcdefgh");
    rig.pc.after_print = [](PortPc& pc, uint8_t) {
        if (pc.print_calls.size() == 5) pc.type("\x1b\x1b");
    };
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", header, "", user_interrupt, confirm_abort}));
    const auto jobs = scheduler.settled_jobs("ztq");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().second, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(file_bytes(scheduler.output()), "abcde");
}

TEST_F(CupsPrinting, NoJobWithoutABytePrinted) {
    PortRig rig(make_printer_port("cups:ztq"));
    rig.pc.write_file("EMPTY.DOC", "");
    rig.pc.write_file("CTRLZ.DOC", "\x1a" "after");
    rig.printer.print_text_file("EMPTY.DOC");
    rig.printer.print_text_file("CTRLZ.DOC");
    EXPECT_EQ(rig.pc.documents_ended, 2);
    EXPECT_TRUE(scheduler.settled_jobs("ztq").empty());
}

TEST_F(CupsPrinting, QueuesThatCannotPrintShowTheReadyPrompt) {
    for (const char* setting : {"cups:nosuch", "cups:ztrefuse"}) {
        SCOPED_TRACE(setting);
        PortRig rig(make_printer_port(setting));
        rig.pc.write_file("README.DOC", "text");
        rig.pc.press(key('r'));
        rig.pc.press(esc);
        rig.printer.print_text_file("README.DOC");
        EXPECT_EQ(shown_lines(rig.pc),
                  (Lines{"", "", header, "", io_error_prompt, "", io_error_prompt}));
        EXPECT_EQ(rig.pc.print_calls, "");
        EXPECT_EQ(rig.pc.keys_left(), 0u);
    }
    EXPECT_TRUE(scheduler.settled_jobs("ztrefuse").empty());
}

TEST_F(CupsPrinting, ARefusedJobIsReportedAndCancelled) {
    PortRig rig(make_printer_port("cups:ztq"));
    const std::string document = sample_document(max_request_bytes + 100000);
    rig.pc.write_file("README.DOC", document);
    // The scheduler may refuse the data as it comes (the I/O error prompt, answered with
    // Esc) or the document at its end; either way the report follows, and its key.
    rig.pc.after_print = [&document](PortPc& pc, uint8_t status) {
        if (status & printer_fault_mask) pc.press(esc);
        if ((status & printer_fault_mask) || pc.print_calls.size() == document.size())
            pc.press(key('k'));
    };
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(rig.pc.keys_left(), 0u);

    const Lines lines = shown_lines(rig.pc);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], header);
    bool reported = false;
    for (const std::string& line : lines) reported = reported || line.starts_with("Print job ");
    EXPECT_TRUE(reported) << "no report of the refused job";
    EXPECT_EQ(lines.back(), any_key);
    for (const auto& [id, state] : scheduler.settled_jobs("ztq")) {
        SCOPED_TRACE("job " + std::to_string(id));
        EXPECT_TRUE(state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED)
            << "a refused job ends, never left waiting for its data: state " << state;
    }
    EXPECT_EQ(file_bytes(scheduler.output()), "");
}

TEST_F(CupsPrinting, AJobRefusedAtItsCreationIsExplainedAtTheEnd) {
    PortRig rig(make_printer_port("cups:ztlocked"));
    rig.pc.write_file("README.DOC", "text");
    rig.pc.after_print = [](PortPc& pc, uint8_t status) {
        if (status & printer_fault_mask) pc.type("\x1bk");
    };
    rig.printer.print_text_file("README.DOC");
    const Lines lines = shown_lines(rig.pc);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 6),
              (Lines{"", "", header, "", io_error_prompt, ""}));
    EXPECT_TRUE(lines[6].starts_with("Queue ztlocked would not take the job: ")) << lines[6];
    EXPECT_EQ(lines[7], any_key);
    EXPECT_EQ(rig.pc.keys_left(), 0u);
    EXPECT_TRUE(scheduler.settled_jobs("ztlocked").empty());
}

TEST_F(CupsPrinting, ASchedulerThatStopsShowsTheReadyPrompt) {
    PortRig rig(make_printer_port("cups:ztq"));
    rig.pc.write_file("README.DOC", "first");
    rig.printer.print_text_file("README.DOC");
    ASSERT_EQ(scheduler.settled_jobs("ztq").size(), 1u);
    EXPECT_EQ(file_bytes(scheduler.output()), "first");

    scheduler.stop();
    rig.console.clear_screen();
    rig.pc.press(esc);
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", header, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.print_calls, "first");
}

// Runs a command line through the shell; its output, or nothing when it could not run.
std::optional<std::string> shell_output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, got);
    if (pclose(pipe) != 0) return std::nullopt;
    return text;
}

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char ch : text) result += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return result + "'";
}

// The real program in a terminal of its own (a private tmux server at 80x25).
class TmuxRun {
public:
    explicit TmuxRun(std::string name) : name_(std::move(name)) {}
    ~TmuxRun() {
        shell_output("tmux -L " + name_ + " kill-server 2>/dev/null");
        if (!socket_.empty()) unlink(socket_.c_str());
    }

    bool start(const ScratchFolder& folder, const std::string& command) {
        const std::string conf = folder / "tmux.conf";
        write_bytes(conf, "set -g escape-time 0\nset -g default-terminal tmux-256color\n");
        if (!shell_output("tmux -L " + name_ + " -f " + quoted(conf) +
                          " new-session -d -x 80 -y 25 " + quoted(command)))
            return false;
        socket_ = shell_output("tmux -L " + name_ + " display-message -p '#{socket_path}'")
                      .value_or("");
        if (!socket_.empty() && socket_.back() == '\n') socket_.pop_back();
        return true;
    }
    std::string screen() const {
        return shell_output("tmux -L " + name_ + " capture-pane -p 2>/dev/null").value_or("");
    }
    void keys(const std::string& keys) const {
        shell_output("tmux -L " + name_ + " send-keys -l " + quoted(keys));
    }
    // Waits (bounded: 10 s) until the screen shows text, and not gone; whether it did.
    bool wait_for(const std::string& text, const std::string& gone = "") const {
        for (int tries = 0; tries < 200; ++tries) {
            const std::string shown = screen();
            if (shown.find(text) != std::string::npos &&
                (gone.empty() || shown.find(gone) == std::string::npos))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    std::string name_;
    std::string socket_;
};

std::string ztdocs_binary() {
#ifdef ZTDOCS_BINARY
    if (access(ZTDOCS_BINARY, X_OK) == 0) return ZTDOCS_BINARY;
#endif
    return "";
}

TEST_F(CupsPrinting, TheProgramPrintsADocumentFromItsMenu) {
    const std::string binary = ztdocs_binary();
    if (binary.empty()) GTEST_SKIP() << "the ztdocs program is not built";
    if (!shell_output("command -v tmux")) GTEST_SKIP() << "tmux is not installed";
    ScratchFolder folder;
    chmod(folder.path().c_str(), 0755);
    const std::string readme = sample_document(30000);
    write_bytes(folder / "README.DOC", readme);
    const std::string command = "cd " + quoted(folder.path()) + " && trap 'true' INT; " +
                                "ZT_PRINTER=cups:ztq CUPS_SERVER=" + quoted(scheduler.socket()) +
                                " TERM=tmux-256color LC_ALL=C.UTF-8 " + quoted(binary) +
                                "; echo $? > rc; sleep 60";
    TmuxRun run("ztprint" + std::to_string(getpid()));
    ASSERT_TRUE(run.start(folder, command));
    const std::string menu_prompt = "Enter an option (1-6):";
    ASSERT_TRUE(run.wait_for(menu_prompt)) << run.screen();
    run.keys("2");
    ASSERT_TRUE(run.wait_for("\"P\" to print")) << run.screen();
    run.keys("P");
    // The menu comes back on a cleared screen once the document has been printed.
    ASSERT_TRUE(run.wait_for(menu_prompt, "to print")) << run.screen();
    const auto jobs = scheduler.settled_jobs("ztq");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().second, IPP_JSTATE_COMPLETED);
    EXPECT_TRUE(file_bytes(scheduler.output()) == readme) << "the output differs";
    run.keys("6");
    for (int tries = 0; tries < 200 && file_bytes(folder / "rc").empty(); ++tries)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(file_bytes(folder / "rc"), "0\n");
}

// No scheduler at all: CUPS_SERVER names a socket nobody listens on.
TEST(CupsWithoutScheduler, TheReadyPromptAppearsAndEscAbandons) {
    ScratchFolder folder;
    const std::string socket = folder / "nobody.sock";
    cupsSetServer(socket.c_str());
    PortRig rig(make_printer_port(nullptr));
    rig.pc.write_file("README.DOC", "text");
    rig.pc.press(extended(0x3B));
    rig.pc.press(esc);
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", header, "", io_error_prompt, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.print_calls, "");
    EXPECT_EQ(rig.pc.port().print('x'), printer_io_error) << "no job without a scheduler";
    rig.pc.port().end_document();
    cupsSetServer(nullptr);
}

}  // namespace
}  // namespace zt::test
