// The real program printing into a pipe on an emulated terminal: Esc typed while the pipe
// holds the printer back stops the printing at the next byte, however fast the bytes before
// it went; a reader that goes away is the I/O error prompt, not the end of the program
// (SIGPIPE is ignored on every way the program prints).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "support/emulated_terminal.h"
#include "support/scratch_files.h"

namespace zt {
namespace {

using test::EmulatedTerminal;
using test::ProgramOnTerminal;

bool shows(const EmulatedTerminal& t, const std::string& text) {
    for (int row = 0; row < t.rows(); ++row) {
        if (t.row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

// README.DOC far larger than the pipe holds, and the program at its print question for it
// with the pipe as its printer.
struct PipePrinting : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        capacity = static_cast<std::size_t>(fcntl(reader, F_GETPIPE_SZ));
        for (int line = 0; document.size() < 4 * capacity; ++line) {
            document += "Line " + std::to_string(line) + " of the document.\r\n";
        }
        ASSERT_TRUE(test::write_whole_file(folder / "README.DOC", document));
        program.emplace(terminal, std::vector<std::string>{ZTDOCS_BINARY},
                        std::vector<std::string>{"TERM=xterm-256color", "LANG=C.UTF-8",
                                                 "PATH=/usr/bin:/bin", "ESCDELAY=5",
                                                 "ZT_DOCS=" + folder.path(), "ZT_PRINTER=" + fifo},
                        folder.path());
        ASSERT_TRUE(test::wait_until([&] { return shows(terminal, "Enter an option (1-6):"); }));
        ASSERT_TRUE(program->wait_until_waiting());
        terminal.type("2");
        ASSERT_TRUE(test::wait_until([&] { return shows(terminal, "to print"); }));
        ASSERT_TRUE(program->wait_until_waiting());
        terminal.type("P");
        // The pipe fills, and the printer waits for its reader.
        ASSERT_TRUE(test::wait_until([&] {
            int unread = 0;
            return ioctl(reader, FIONREAD, &unread) == 0 && static_cast<std::size_t>(unread) == capacity;
        }));
    }
    void TearDown() override {
        if (reader >= 0) close(reader);
    }
    std::string drain() {
        std::string bytes;
        char chunk[4096];
        for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;) bytes.append(chunk, got);
        return bytes;
    }

    test::ScratchFolder folder{"ztdocs-pipe"};
    std::string fifo = folder / "printer";
    int reader = -1;
    std::size_t capacity = 0;
    std::string document;
    EmulatedTerminal terminal{80, 25};
    std::optional<ProgramOnTerminal> program;
};

TEST_F(PipePrinting, EscStopsAtTheNextByte) {
    const uint64_t read_before = program->bytes_read();
    terminal.type("\x1b");
    ASSERT_TRUE(test::wait_until([&] { return program->bytes_read() > read_before; }));
    // Past the escape delay, the Esc is a key of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string printed = drain();
    ASSERT_TRUE(test::wait_until([&] { return shows(terminal, "Press <Esc> Again to Confirm Abort"); }));
    printed += drain();
    // The pipe's worth, and the byte that waited for room: nothing after the Esc.
    EXPECT_EQ(printed.size(), capacity + 1);
    EXPECT_TRUE(printed == document.substr(0, printed.size())) << "not the document's start";
    terminal.type("\x1b");
    ASSERT_TRUE(test::wait_until([&] { return !shows(terminal, "to print"); }));
    ASSERT_TRUE(program->wait_until_waiting());
    EXPECT_EQ(drain(), "");
    terminal.type("6");
    EXPECT_EQ(program->wait_for_end(), 0);
}

TEST_F(PipePrinting, AReaderThatGoesAwayIsTheIoErrorPrompt) {
    close(reader);
    reader = -1;
    ASSERT_TRUE(test::wait_until([&] { return shows(terminal, "Printer I/O Error"); }));
    ASSERT_TRUE(program->wait_until_waiting());
    terminal.type("\x1b");
    ASSERT_TRUE(test::wait_until([&] { return shows(terminal, "Enter an option (1-6):") &&
                                              !shows(terminal, "to print"); }));
    ASSERT_TRUE(program->wait_until_waiting());
    terminal.type("6");
    EXPECT_EQ(program->wait_for_end(), 0) << "the program lives on to its menu's exit";
}

}  // namespace
}  // namespace zt
