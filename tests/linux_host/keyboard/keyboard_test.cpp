#include "keyboard/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <thread>

#include "support/emulated_terminal.h"
#include "support/pipe_writer.h"
#include "support/scratch_files.h"

namespace zt {
namespace {

constexpr int delay_ms = 40;

// A keyboard that reads the far end of a pipe.
struct TerminalKeyboard : ::testing::Test {
    int pipe_fds[2] = {-1, -1};

    void SetUp() override { ASSERT_EQ(pipe(pipe_fds), 0); }
    void TearDown() override {
        for (const int fd : pipe_fds) {
            if (fd >= 0) close(fd);
        }
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(pipe_fds[1], bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    void close_writer() {
        close(pipe_fds[1]);
        pipe_fds[1] = -1;
    }
    // Reads every byte the pipe holds now, one at a time.
    static void read_all(Keyboard& keyboard, int fd, int64_t now) {
        pollfd watch{fd, POLLIN, 0};
        while (poll(&watch, 1, 0) > 0 && keyboard.read_one_byte(now)) {}
    }
    void read_all(Keyboard& keyboard, int64_t now) const { read_all(keyboard, pipe_fds[0], now); }
    // What the pipe still holds: the bytes the keyboard left for the next reader.
    std::string left_in_pipe() const {
        std::string left;
        pollfd watch{pipe_fds[0], POLLIN, 0};
        char byte = 0;
        while (poll(&watch, 1, 0) > 0 && read(pipe_fds[0], &byte, 1) == 1) left.push_back(byte);
        return left;
    }
    static std::vector<uint8_t> drain(Keyboard& keyboard, int64_t now) {
        std::vector<uint8_t> out;
        while (const auto b = keyboard.take(now)) out.push_back(*b);
        return out;
    }
};

TEST_F(TerminalKeyboard, RedirectedBytesComeAsTheyAreUntilTheEnd) {
    Keyboard keyboard(false, {}, delay_ms, pipe_fds[0]);
    send(std::string("a\0H\x1b[A\x03", 7));
    EXPECT_TRUE(keyboard.read_one_byte(0));
    read_all(keyboard, 0);
    EXPECT_EQ(keyboard.peek(0), 'a');
    EXPECT_EQ(drain(keyboard, 0), (std::vector<uint8_t>{'a', 0, 'H', 0x1B, '[', 'A', 3}));
    EXPECT_FALSE(keyboard.deadline());
    keyboard.typed_ahead("zz", 0);  // typed on the terminal: not this input
    EXPECT_FALSE(keyboard.take(0));
    close_writer();
    EXPECT_FALSE(keyboard.read_one_byte(0));
    EXPECT_TRUE(keyboard.at_end());
}

// Ctrl-L typed on the terminal asks for the screen again and is no key; from redirected
// input byte 12 is a key like any other.
// A key wait reads the bytes of one key and stops: from redirected input a byte, from a
// terminal a whole escape sequence or character; what follows stays in the input for the
// next key wait, or for the next program once this one has ended.
TEST_F(TerminalKeyboard, ReadsTheBytesOfOneKeyAndNoMore) {
    struct Case {
        const char* name;
        bool from_terminal;
        std::string sent;
        std::vector<uint8_t> key;
        std::string left;
    };
    const Case cases[] = {
        {"redirected letters", false, "YN", {'Y'}, "N"},
        {"redirected: a byte, the 0 of an extended key too", false, std::string("\0HYN", 4), {0}, "HYN"},
        {"terminal letters", true, "yn", {'y'}, "n"},
        {"terminal escape sequence", true, "\x1b[Ay", {0, scan_up}, "y"},
        {"terminal Ctrl-L before a key", true, "\x0cyn", {'y'}, "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keyboard keyboard(c.from_terminal, {}, delay_ms, pipe_fds[0]);
        send(c.sent);
        while (keyboard.wants_bytes(0)) ASSERT_TRUE(keyboard.read_one_byte(0));
        EXPECT_EQ(drain(keyboard, 0), c.key);
        EXPECT_EQ(left_in_pipe(), c.left);
    }
}

// Whether keys are typed ahead is seen without reading them: from a pipe and from a file
// every byte stays for the reads that follow (and for the next program); at the input's
// end, and with the last byte read, none waits.
TEST_F(TerminalKeyboard, KeysTypedAheadAreSeenWithoutTakingThem) {
    Keyboard keyboard(false, {}, delay_ms, pipe_fds[0]);
    EXPECT_FALSE(keyboard.input_waiting());
    send("YN");
    EXPECT_TRUE(keyboard.input_waiting());
    EXPECT_TRUE(keyboard.input_waiting()) << "looking took nothing";
    ASSERT_TRUE(keyboard.read_one_byte(0));
    EXPECT_TRUE(keyboard.input_waiting());
    EXPECT_EQ(left_in_pipe(), "N");
    EXPECT_FALSE(keyboard.input_waiting());
    close_writer();
    EXPECT_FALSE(keyboard.input_waiting()) << "an ended pipe holds no key";

    const test::ScratchFolder scratch("ztdocs-keyboard");
    ASSERT_TRUE(test::write_whole_file(scratch / "keys", "ab"));
    const int file = open((scratch / "keys").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    Keyboard from_file(false, {}, delay_ms, file);
    EXPECT_TRUE(from_file.input_waiting());
    ASSERT_TRUE(from_file.read_one_byte(0));
    ASSERT_TRUE(from_file.read_one_byte(0));
    EXPECT_FALSE(from_file.input_waiting()) << "a file read to its end, though it polls readable";
    EXPECT_EQ(drain(from_file, 0), (std::vector<uint8_t>{'a', 'b'}));
    close(file);
}

TEST_F(TerminalKeyboard, CtrlLFromTheTerminalIsARedrawRequest) {
    Keyboard keyboard(true, {}, delay_ms, pipe_fds[0]);
    EXPECT_FALSE(keyboard.take_redraw_request());
    send("a\x0c" "b\x0c");
    read_all(keyboard, 0);
    EXPECT_EQ(drain(keyboard, 0), (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_TRUE(keyboard.take_redraw_request());
    EXPECT_FALSE(keyboard.take_redraw_request()) << "answered once";

    Keyboard redirected(false, {}, delay_ms, pipe_fds[0]);
    send("\x0c");
    read_all(redirected, 0);
    EXPECT_EQ(drain(redirected, 0), (std::vector<uint8_t>{0x0C}));
    EXPECT_FALSE(redirected.take_redraw_request());
}

TEST_F(TerminalKeyboard, TerminalBytesAreDecodedWithTheEscapeDelay) {
    Keyboard keyboard(true, {{"\x1bOH", scan_home}}, delay_ms, pipe_fds[0]);
    send("\x1b[Ax\x1bOH");
    read_all(keyboard, 100);
    EXPECT_EQ(drain(keyboard, 100), (std::vector<uint8_t>{0, scan_up, 'x', 0, scan_home}));
    send("\x1b");
    read_all(keyboard, 200);
    EXPECT_FALSE(keyboard.take(200)) << "a lone Esc waits for the rest of a sequence";
    ASSERT_TRUE(keyboard.deadline());
    EXPECT_EQ(keyboard.take(*keyboard.deadline()), key_escape);
}

TEST_F(TerminalKeyboard, LateCursorReportIsNotTakenForKeys) {
    Keyboard keyboard(true, {}, delay_ms, pipe_fds[0]);
    keyboard.typed_ahead("1", 0);
    keyboard.expect_late_cursor_report();
    send("\x1b[12;40Rq");
    read_all(keyboard, 10);
    EXPECT_EQ(drain(keyboard, 10 + delay_ms), (std::vector<uint8_t>{'1', 'q'}));
}

// What a key wait and work in progress look for among the keys typed: a Ctrl-C, though not
// as the scan code of an extended key, also when the extended key's 0 was taken before; every
// byte stays queued for the next key wait.
TEST_F(TerminalKeyboard, CtrlCAmongQueuedBytesIsFoundAndNothingIsTaken) {
    struct Case {
        const char* name;
        std::string bytes;
        bool from_terminal;
        std::size_t taken_first;
        bool next_breaks;
        bool breaks;
        std::vector<uint8_t> queued;
    };
    const Case cases[] = {
        {"behind other keys", std::string("ab\x03" "c", 4), false, 0, false, true, {'a', 'b', 3, 'c'}},
        {"first", "\x03", false, 0, true, true, {3}},
        {"none", "abc", false, 0, false, false, {'a', 'b', 'c'}},
        {"scan code 3 of an extended key", std::string("\0\x03", 2), false, 0, false, false, {0, 3}},
        {"after an extended key 3", std::string("\0\x03\x03", 3), false, 0, false, true, {0, 3, 3}},
        {"completing a taken 0", std::string("\0\x03", 2), false, 1, false, false, {3}},
        {"after a taken extended key", std::string("\0H\x03", 3), false, 2, true, true, {3}},
        {"decoded from the terminal", "\x1b[Ax\x03", true, 0, false, true, {0, scan_up, 'x', 3}},
        {"ctrl-space from the terminal", std::string("\0", 1), true, 0, false, false, {0, scan_ctrl_2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        Keyboard keyboard(c.from_terminal, {}, delay_ms, fds[0]);
        ASSERT_EQ(write(fds[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        read_all(keyboard, fds[0], 0);
        for (std::size_t i = 0; i < c.taken_first; ++i) ASSERT_TRUE(keyboard.take(0));
        EXPECT_EQ(keyboard.break_next(0), c.next_breaks);
        EXPECT_EQ(keyboard.break_waiting(0), c.breaks);
        EXPECT_EQ(keyboard.queued(), c.queued.size());
        EXPECT_EQ(drain(keyboard, 0), c.queued);
        close(fds[0]);
        close(fds[1]);
    }
}

// A pipe whose writer holds back more than the pipe takes: a Ctrl-C far behind is found once
// bytes are taken out; those taken are the first ones, in order, up to the bound, and beyond
// it whole keys are dropped (no scan code without its zero); with no Ctrl-C, nothing is
// taken while the pipe is not full.
TEST(PipedKeyboard, CtrlCBehindMoreThanAPipeHoldsIsFoundAndTheFirstKeysKept) {
    struct Case {
        const char* name;
        std::size_t keys_before;
        bool keys_dropped;
    };
    // Each key is an extended key's two bytes; the pipe holds 64 KB.
    const Case cases[] = {
        {"behind half a megabyte", 256 * 1024, false},
        {"behind more than the keyboard keeps", Keyboard::kept_bytes_max, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        std::string keys;
        for (std::size_t i = 0; i < c.keys_before; ++i) keys += std::string("\0Q", 2);
        keys += "\x03";
        std::thread writer = test::write_from_thread(fds[1], keys);
        const auto capacity = static_cast<std::size_t>(fcntl(fds[0], F_GETPIPE_SZ));
        Keyboard keyboard(false, {}, delay_ms, fds[0]);
        ASSERT_TRUE(test::wait_until([&] { return keyboard.break_waiting(0); }, 30000));
        close(fds[0]);
        writer.join();
        std::size_t taken = 0;
        bool in_order = true;
        for (; const auto byte = keyboard.take(0); ++taken) {
            if (*byte == 3) break;
            in_order = in_order && *byte == (taken % 2 == 0 ? 0 : 'Q');
        }
        EXPECT_TRUE(in_order);
        EXPECT_EQ(taken % 2, 0u) << "a key cut in two";
        EXPECT_LE(taken, Keyboard::kept_bytes_max);
        if (c.keys_dropped) {
            EXPECT_LT(taken, 2 * c.keys_before);
        } else {
            // Only what the pipe still held behind them was not taken out.
            EXPECT_GE(taken + capacity, 2 * c.keys_before);
        }
        close(fds[1]);
    }
}

TEST_F(TerminalKeyboard, NothingIsTakenFromAPipeThatIsNotFull) {
    Keyboard keyboard(false, {}, delay_ms, pipe_fds[0]);
    const std::string keys(30000, 'q');
    send(keys);
    EXPECT_FALSE(keyboard.break_waiting(0));
    EXPECT_EQ(keyboard.queued(), 0u);
    EXPECT_EQ(left_in_pipe(), keys);
}

TEST(TerminalKeyboardSettings, EscapeDelaySetting) {
    struct Case {
        const char* setting;
        int delay;
    };
    const Case cases[] = {{nullptr, 100}, {"", 100}, {"25", 25},      {"0", 0},
                          {"abc", 100},   {"-5", 100}, {"20000", 100}, {"30ms", 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        EXPECT_EQ(Keyboard::escape_delay_from(c.setting), c.delay);
    }
}

}  // namespace
}  // namespace zt
