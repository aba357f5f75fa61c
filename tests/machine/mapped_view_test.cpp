// A file's bytes shown in place through a mapped window: the bytes a read gives, or nothing
// where a read must give them; a file made shorter under a look is no crash, and every other
// SIGBUS still goes where it went.
#include "machine/mapped_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_files.h"

namespace zt {
namespace {

using test::ScratchFolder;

constexpr std::size_t window = MappedWindow::window_bytes;
constexpr std::size_t reach = MappedWindow::reach_bytes;

// Bytes that differ from place to place, so that a view of the wrong place shows.
std::string numbered(std::size_t size) {
    std::string text;
    text.reserve(size + 16);
    for (std::size_t i = 0; text.size() < size; ++i) text += std::to_string(i) + ",";
    text.resize(size);
    return text;
}

struct MappedViewTest : ::testing::Test {
    ScratchFolder scratch{"ztdocs-views"};
    std::string path = scratch.path() + "/file";

    int open_with(const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        return fd;
    }
};

// What a view gave: the count and the bytes looked at.
struct Shown {
    std::optional<std::size_t> count;
    std::string bytes;
};

Shown view(MappedWindow& w, int fd, uint64_t offset, std::size_t count) {
    // The look allocates nothing (a fault may abandon it anywhere): it copies into room made
    // before.
    std::vector<char> room(std::max(count, std::size_t{1}));
    std::size_t copied = 0;
    const auto look = [&](std::span<const uint8_t> bytes) {
        copied = std::min(bytes.size(), room.size());
        std::memcpy(room.data(), bytes.data(), copied);
    };
    Shown shown;
    shown.count = w.view(fd, offset, count, look);
    if (shown.count) shown.bytes.assign(room.data(), copied);
    return shown;
}

// A view asked for, and whether it is to be shown (with the file's bytes there) or left to
// reads.
struct ViewCase {
    const char* name;
    uint64_t offset;
    std::size_t count;
    bool shown;
};

void expect_views(MappedWindow& w, int fd, const std::string& text, std::span<const ViewCase> cases) {
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown shown = view(w, fd, c.offset, c.count);
        if (!c.shown) {
            EXPECT_EQ(shown.count, std::nullopt);
            continue;
        }
        EXPECT_EQ(shown.count, c.count);
        EXPECT_EQ(shown.bytes, text.substr(c.offset, c.count));
    }
}

TEST_F(MappedViewTest, ShowsTheBytesAReadGivesAndLeavesTheRestToReads) {
    const std::string text = numbered(2 * window + 3000);
    const int fd = open_with(text);
    MappedWindow w;
    const ViewCase cases[] = {
        {"the first block", 0, reach, true},
        {"a block that reaches past its window's end", window - 1000, reach, true},
        {"the next window", window + 4096, 100, true},
        {"back in the first", 77, 5, true},
        {"more than a view may reach", 0, reach + 1, false},
        {"the file's end among the bytes", text.size() - 100, 200, false},
        {"past the file's end", text.size() + 10, 10, false},
        {"the last bytes exactly", text.size() - 100, 100, true},
    };
    expect_views(w, fd, text, cases);
    // A file that grew since its window was mapped: the new bytes are left to reads, until
    // a window is mapped again.
    std::ofstream(path, std::ios::binary | std::ios::app) << "grown";
    EXPECT_EQ(view(w, fd, text.size(), 5).count, std::nullopt);
    w.release(fd);
    EXPECT_EQ(view(w, fd, text.size(), 5).bytes, "grown");
    ::close(fd);

    // What is no regular file is never shown: a pipe, and a file that shows no length.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ASSERT_EQ(::write(pipe_ends[1], "abc", 3), 3);
    EXPECT_EQ(view(w, pipe_ends[0], 0, 3).count, std::nullopt);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    const int proc = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(proc, 0);
    EXPECT_EQ(view(w, proc, 0, 10).count, std::nullopt);
    ::close(proc);
}

TEST_F(MappedViewTest, AFileMadeShorterUnderItsWindowIsNotShownPastItsEnd) {
    const std::string text = numbered(window / 2);
    const int fd = open_with(text);
    MappedWindow w;
    ASSERT_EQ(view(w, fd, 0, reach).count, reach);
    // Cut while the window stays mapped: the pages past the new end are gone.
    constexpr std::size_t kept = 10000;
    ASSERT_EQ(::truncate(path.c_str(), kept), 0);
    const ViewCase cases[] = {
        {"wholly past the new end", 3 * reach, reach, false},
        {"a look that runs into the new end", 0, reach, false},
        {"again, the same window", 2 * reach, 100, false},
        {"what is left before it", 0, 8192, true},
    };
    expect_views(w, fd, text, cases);
    ::close(fd);
}

TEST_F(MappedViewTest, OtherFaultsStillGoWhereTheyWent) {
    // A SIGBUS outside a look, on a page of the same kind, goes to the action set for SIGBUS,
    // set before the first view or after it (as the session sets its own again when it comes
    // back from a stop), or, with none, ends the program as it would without the handler.
    enum class Action { none, before, after, after_and_sent };
    const std::string text = numbered(3 * 4096);
    const auto touch_past_the_end = [&](Action when) {
        struct sigaction action {};
        action.sa_handler = [](int) { std::_Exit(3); };
        sigemptyset(&action.sa_mask);
        if (when == Action::before) set_sigbus_action(action);
        const int fd = open_with(text);
        MappedWindow w;
        if (view(w, fd, 0, 100).count != 100u) std::_Exit(4);
        if (when == Action::after || when == Action::after_and_sent) set_sigbus_action(action);
        void* other = ::mmap(nullptr, text.size(), PROT_READ, MAP_SHARED, fd, 0);
        if (other == MAP_FAILED || ::truncate(path.c_str(), 0) != 0) std::_Exit(5);
        // A look still recovers; outside any look, a crash as ever.
        if (view(w, fd, 4096, 100).count.has_value()) std::_Exit(6);
        // One sent by a process goes on to the action at once.
        if (when == Action::after_and_sent) ::raise(SIGBUS);
        const volatile uint8_t* page = static_cast<const uint8_t*>(other) + 4096;
        std::printf("%d\n", *page);
        std::_Exit(0);
    };
    EXPECT_EXIT(touch_past_the_end(Action::before), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(touch_past_the_end(Action::after), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(touch_past_the_end(Action::after_and_sent), ::testing::ExitedWithCode(3), "");
#if !defined(__SANITIZE_ADDRESS__)
    // (Under the address sanitizer, its own handler is the one behind, and its report of the
    // fault would count as a finding of the run.)
    EXPECT_EXIT(touch_past_the_end(Action::none), ::testing::KilledBySignal(SIGBUS), "");
#endif
}

}  // namespace
}  // namespace zt
