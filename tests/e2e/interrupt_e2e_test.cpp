// Work that never ends or waits for ever, with the real program in tmux: a document without
// end, one line of 5 GB, a pipe that never sends while printing or unpacking, standard input
// closed at the start. Ctrl-C and the ending signals end the program there within a second
// however busy the machine, and nothing is left behind; the time from the key or signal to
// the exit is printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_fixture.h"

namespace zt::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* viewer_status = "Press the ESC key to Exit";
constexpr const char* printing_message = "Printing file README.DOC";
constexpr const char* manual_printing_message = "Printing documentation file.";
constexpr const char* unpacking_message = "Decompressing documentation file to ZT.DOC";
constexpr const char* confirm_abort = "Press <Esc> Again to Confirm Abort";
// How soon the program must be gone after the key or the signal: nothing may hold it longer
// against a signal. It takes 0.001 to 0.07 s on an idle machine; four CPU hogs and eight
// tests at once on two cores made it 0.27 s at worst, the key's way through tmux included.
constexpr milliseconds answer_limit{1000};
// How long the work is left running before it is interrupted.
constexpr milliseconds work_running{150};
// Longer than any of these hangs took to end on its own before it was mended.
constexpr milliseconds gone_at_last{30000};

// One way to end the program, and the exit status the shell sees.
struct Ending {
    const char* name;
    int signal_number;
    int status;
};

const Ending endings[] = {{"CtrlC", SIGINT, 130}, {"Sigterm", SIGTERM, 143}, {"Sighup", SIGHUP, 129}};

std::string ending_name(const ::testing::TestParamInfo<Ending>& info) { return info.param.name; }

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

// A descriptor closed with the test.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

struct InterruptTest : E2eTest, ::testing::WithParamInterface<Ending> {
    std::string path(const std::string& name) const { return tmux->folder() + "/" + name; }

    void start() {
        tmux->start_program({});
        ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    }

    // A named pipe that has a writer (this test) that never writes. Opened for reading and
    // writing, the open does not wait for a reader.
    std::unique_ptr<Fd> silent_pipe(const std::string& name) {
        fs::remove(path(name));
        if (mkfifo(path(name).c_str(), 0644) != 0) return nullptr;
        auto writer = std::make_unique<Fd>(::open(path(name).c_str(), O_RDWR | O_CLOEXEC));
        if (writer->fd < 0) return nullptr;
        return writer;
    }

    // Ends the running program by Ctrl-C or its signal, checks its exit status and that the
    // terminal shows the shell's screen again, and prints how long the program took to go.
    void end_program(const Ending& ending, const std::string& work) {
        const auto pid = tmux->program_pid();
        ASSERT_TRUE(pid) << shown();
        std::this_thread::sleep_for(work_running);
        ASSERT_TRUE(process_running(*pid)) << "the work ended by itself; " << shown();
        const auto sent = Clock::now();
        if (ending.signal_number == SIGINT) {
            tmux->send_keys({"C-c"});
        } else {
            ::kill(*pid, ending.signal_number);
        }
        while (process_running(*pid) && Clock::now() - sent < gone_at_last) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
        if (process_running(*pid)) ::kill(*pid, SIGKILL);
        std::printf("[ figures  ] %s, %s: %lld ms to the exit\n", work.c_str(), ending.name,
                    static_cast<long long>(took.count()));
        RecordProperty("ms_to_exit", std::to_string(took.count()));
        EXPECT_LE(took, answer_limit) << work << ", " << ending.name;
        ASSERT_EQ(tmux->exit_status(), ending.status);
        // The alternate screen is left: nothing of the program's screens shows any more.
        ASSERT_TRUE(tmux->wait_until([&] {
            const std::string text = tmux->screen_text();
            for (const char* shown_by_program :
                 {"Zandertoft", viewer_status, printing_message, unpacking_message}) {
                if (text.find(shown_by_program) != std::string::npos) return false;
            }
            return true;
        })) << shown();
    }

    void view_readme() {
        start();
        tmux->type("2");
        tmux->type("v");
        ASSERT_TRUE(tmux->wait_for_text(viewer_status)) << shown();
    }

    // README.DOC a pipe held open by a writer that sends nothing, and printing it begun.
    void print_silent_readme() { print_silent("2", "README.DOC", printing_message); }
    // The packed manual ZT.CMP such a pipe, and printing the manual from it begun.
    void print_silent_manual() {
        fs::copy_file(std::string(ZTDOCS_SAMPLES) + "/README.DOC", path("README.DOC"));
        print_silent("1", "ZT.CMP", manual_printing_message);
    }
    void print_silent(const std::string& choice, const std::string& name, const char* message) {
        silent_writer_ = silent_pipe(name);
        ASSERT_TRUE(silent_writer_);
        start();
        tmux->type(choice);
        tmux->type("p");
        ASSERT_TRUE(tmux->wait_for_text(message)) << shown();
    }

private:
    std::unique_ptr<Fd> silent_writer_;
};

using EndlessDocument = InterruptTest;
using GiantLine = InterruptTest;
using SilentPipePrinting = InterruptTest;
using SilentPipeUnpacking = InterruptTest;
using SilentPipeWhilePrinting = InterruptTest;

TEST_P(EndlessDocument, DownScansForEverAndStillEnds) {
    fs::create_symlink("/dev/zero", path("README.DOC"));
    view_readme();
    tmux->send_keys({"Down"});
    end_program(GetParam(), "endless document");
}

TEST_P(GiantLine, DownOverFiveGigabytesOfOneLineEnds) {
    {
        Fd file(::open(path("README.DOC").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        ASSERT_GE(file.fd, 0);
        if (::ftruncate(file.fd, 5LL << 30) != 0) GTEST_SKIP() << "no 5 GB sparse file here";
    }
    view_readme();
    tmux->send_keys({"Home", "Down", "Down"});
    end_program(GetParam(), "giant line");
}

TEST_P(SilentPipePrinting, EndsWhileTheDocumentsBytesAreAwaited) {
    ASSERT_NO_FATAL_FAILURE(print_silent_readme());
    end_program(GetParam(), "silent pipe, printing");
}

TEST_F(SilentPipeWhilePrinting, EscEscAbandonsWhileTheDocumentsBytesAreAwaited) {
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "the manual, from ZT.CMP" : "README.DOC");
        if (manual) {
            tmux = std::make_unique<TmuxDriver>();
            ASSERT_NO_FATAL_FAILURE(print_silent_manual());
        } else {
            ASSERT_NO_FATAL_FAILURE(print_silent_readme());
        }
        std::this_thread::sleep_for(work_running);
        // Another key goes on waiting, as it goes on printing.
        tmux->type("q");
        EXPECT_FALSE(tmux->wait_for_text(confirm_abort, milliseconds(300))) << shown();
        tmux->send_keys({"Escape"});
        ASSERT_TRUE(tmux->wait_for_text(confirm_abort)) << shown();
        tmux->send_keys({"Escape"});
        ASSERT_TRUE(tmux->wait_until([&] { return tmux->screen()[13] == menu_prompt; })) << shown();
        tmux->type("6");
        ASSERT_EQ(tmux->exit_status(), 0);
        EXPECT_EQ(tmux->read_file(path("printer-output")).value_or(""), "");
    }
}

TEST_P(SilentPipeUnpacking, EndsAndLeavesNoFileBehind) {
    fs::copy_file(std::string(ZTDOCS_SAMPLES) + "/README.DOC", path("README.DOC"));
    const auto writer = silent_pipe("ZT.CMP");
    ASSERT_TRUE(writer);
    start();
    tmux->type("1");
    tmux->type("v");
    ASSERT_TRUE(tmux->wait_for_text(unpacking_message)) << shown();
    end_program(GetParam(), "silent pipe, unpacking");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmux->folder())) {
        const std::string name = entry.path().filename().string();
        if (name.find("ZT.DOC") != std::string::npos) left.push_back(name);
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Endings, EndlessDocument, ::testing::ValuesIn(endings), ending_name);
INSTANTIATE_TEST_SUITE_P(Endings, GiantLine, ::testing::ValuesIn(endings), ending_name);
INSTANTIATE_TEST_SUITE_P(Endings, SilentPipePrinting, ::testing::ValuesIn(endings), ending_name);
INSTANTIATE_TEST_SUITE_P(Endings, SilentPipeUnpacking, ::testing::ValuesIn(endings), ending_name);

using QueuedCtrlC = InterruptTest;

// Keys from a pipe or a file: a Ctrl-C behind any number of other keys ends the program
// during long work (unpacking from a pipe that sends nothing), and leaves nothing behind.
TEST_F(QueuedCtrlC, BehindAnyNumberOfKeysEndsTheLongWork) {
    struct Case {
        const char* what;
        bool pipe;
        std::size_t keys_before;
    };
    const Case cases[] = {{"pipe", true, 60000}, {"file", false, 3000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tmux = std::make_unique<TmuxDriver>();
        fs::copy_file(std::string(ZTDOCS_SAMPLES) + "/README.DOC", path("README.DOC"));
        const auto silent = silent_pipe("ZT.CMP");
        ASSERT_TRUE(silent);
        const std::string keys = "1v" + std::string(c.keys_before, 'q') + "\x03";
        const std::string input = path("keys");
        std::unique_ptr<Fd> keys_writer;
        if (c.pipe) {
            keys_writer = silent_pipe("keys");
            ASSERT_TRUE(keys_writer);
            ASSERT_EQ(::write(keys_writer->fd, keys.data(), keys.size()),
                      static_cast<ssize_t>(keys.size()));
        } else {
            std::FILE* file = std::fopen(input.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(keys.data(), 1, keys.size(), file);
            std::fclose(file);
        }
        PaneOptions options;
        options.input_file = input;
        tmux->start_program({}, options);
        ASSERT_EQ(tmux->exit_status(), 130) << shown();
        for (const auto& entry : fs::directory_iterator(tmux->folder())) {
            EXPECT_EQ(entry.path().filename().string().find("ZT.DOC"), std::string::npos);
        }
    }
}

using ClosedStandardInput = E2eTest;

TEST_F(ClosedStandardInput, IsAnEndedInput) {
    const std::vector<std::vector<std::string>> commands = {{}, {"/PD"}};
    for (const auto& arguments : commands) {
        SCOPED_TRACE(arguments.empty() ? "menu" : arguments[0]);
        TmuxDriver driver;
        PaneOptions options;
        options.before = "exec 0<&-";
        driver.start_program(arguments, options);
        ASSERT_EQ(driver.exit_status(), 255) << driver.screen_text();
        ASSERT_TRUE(driver.wait_for_text("the input ended while a key was awaited"))
            << driver.screen_text();
        EXPECT_EQ(driver.screen_text().find("Zandertoft"), std::string::npos)
            << driver.screen_text();
        if (const auto pid = driver.program_pid(milliseconds(0))) ::kill(*pid, SIGKILL);
    }
}

}  // namespace
}  // namespace zt::e2e
