// Looking into redirected input for a Ctrl-C: found behind any number of keys in a pipe or
// a file, told from the scan code 3 of an extended key, and nothing taken from the input.
#include "keyboard/input_lookahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/scratch_files.h"

namespace zt {
namespace {

struct Case {
    const char* what;
    std::string bytes;
    // The key bytes read before: an extended key's zero, whose scan code comes next.
    bool scan_code_due;
    bool holds_break;
};

const Case cases[] = {
    {"nothing", "", false, false},
    {"keys only", std::string(5000, 'q'), false, false},
    {"behind many keys", std::string(60000, 'q') + "\x03", false, true},
    {"the scan code of Ctrl-2", std::string("ab\0\x03" "cd", 6), false, false},
    {"after an extended key", std::string("\0\0\x03", 3), false, true},
    {"as the scan code due", "\x03" "ab", true, false},
};

KeyByteTracker tracker_for(const Case& c) {
    KeyByteTracker tracker;
    if (c.scan_code_due) tracker.take(0);
    return tracker;
}

TEST(InputLookahead, FindsCtrlCInAPipeAndTakesNothing) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        ASSERT_EQ(write(fds[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        InputLookahead lookahead(fds[0]);
        EXPECT_TRUE(lookahead.looks_ahead());
        EXPECT_EQ(lookahead.holds_break(tracker_for(c)), c.holds_break);
        EXPECT_EQ(lookahead.holds_break(tracker_for(c)), c.holds_break) << "looked at again";
        std::string left(c.bytes.size() + 1, '\0');
        const ssize_t got = read(fds[0], left.data(), left.size());
        EXPECT_EQ(left.substr(0, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), c.bytes);
        close(fds[0]);
        close(fds[1]);
    }
}

TEST(InputLookahead, FindsCtrlCInAFileAndLeavesItsOffset) {
    const test::ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "keys";
        // Two bytes already read, which are not looked at again.
        test::write_whole_file(path, "\x03\x03" + c.bytes);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(lseek(fd, 2, SEEK_SET), 2);
        InputLookahead lookahead(fd);
        EXPECT_EQ(lookahead.holds_break(tracker_for(c)), c.holds_break);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2);
        close(fd);
    }
}

// A long file is looked at a part at each look, on from where the last one stopped.
TEST(InputLookahead, LooksThroughALongFileInParts) {
    const test::ScratchFolder folder;
    const std::string path = folder / "keys";
    const std::size_t before = 3 * InputLookahead::file_bytes_per_look + 100;
    test::write_whole_file(path, std::string(before, 'q') + "\x03");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    InputLookahead lookahead(fd);
    int looks = 1;
    while (!lookahead.holds_break({}) && looks < 10) ++looks;
    EXPECT_EQ(looks, 4);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
    close(fd);
}

TEST(InputLookahead, LooksNotIntoOtherInputs) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    InputLookahead lookahead(fd);
    EXPECT_FALSE(lookahead.looks_ahead());
    EXPECT_FALSE(lookahead.holds_break({}));
    close(fd);
}

}  // namespace
}  // namespace zt
