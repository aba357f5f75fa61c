// The real program on an emulated terminal, with keys typed all at once: the screen ends
// exactly as typing them one at a time leaves it (every cell, the cursor), in the viewer and
// at the menu, while the screens between them are not drawn; keys that keep coming are still
// drawn at intervals; each letter and Backspace on the Find line costs a few bytes.
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/emulated_terminal.h"
#include "support/scratch_files.h"

namespace zt {
namespace {

using test::EmulatedTerminal;
using test::ProgramOnTerminal;
using Keys = std::vector<std::string>;

const std::string down = "\x1b[B";
const std::string up = "\x1b[A";
const std::string right = "\x1b[C";
const std::string left = "\x1b[D";
const std::string page_down = "\x1b[6~";
const std::string page_up = "\x1b[5~";
const std::string home = "\x1b[H";
const std::string end = "\x1b[F";

Keys times(int count, const std::string& key) { return Keys(static_cast<std::size_t>(count), key); }

Keys joined(std::initializer_list<Keys> parts) {
    Keys all;
    for (const Keys& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A document of many lines, each its own (so that a page's top line tells where it is): lines
// of every length, some wider than the screen, tabs, blank lines and a word to find.
const test::ScratchFolder& documents() {
    static const test::ScratchFolder folder("ztdocs-queued-keys");
    static const bool written = [] {
        std::string text;
        for (int line = 0; line < 5000; ++line) {
            text += "Line " + std::to_string(line);
            if (line % 7 == 0) text += "\tafter a tab";
            if (line % 13 == 0) text += " and a Word to find";
            if (line % 5 == 0) text += std::string(static_cast<std::size_t>(60 + line % 120), '=');
            if (line % 11 == 0) text += "\r\n";
            text += "\r\n";
        }
        return test::write_whole_file(folder / "README.DOC", text);
    }();
    EXPECT_TRUE(written);
    return folder;
}

// Everything the terminal shows: each cell, and the cursor.
struct Shown {
    std::vector<EmulatedTerminal::Cell> cells;
    std::vector<std::string> rows;
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_visible = false;

    explicit Shown(const EmulatedTerminal& t)
        : cursor_row(t.cursor_row()), cursor_column(t.cursor_column()), cursor_visible(t.cursor_visible()) {
        for (int row = 0; row < t.rows(); ++row) {
            rows.push_back(t.row_text(row));
            for (int column = 0; column < t.columns(); ++column) cells.push_back(t.cell(row, column));
        }
    }
};

bool same_cell(const EmulatedTerminal::Cell& a, const EmulatedTerminal::Cell& b) {
    return a.character == b.character && a.bold == b.bold && a.blink == b.blink &&
           a.underline == b.underline && a.reverse == b.reverse && a.foreground == b.foreground &&
           a.background == b.background;
}

void expect_same(const Shown& got, const Shown& want) {
    EXPECT_EQ(got.rows, want.rows);
    int differing = 0;
    for (std::size_t i = 0; i < got.cells.size() && i < want.cells.size(); ++i) {
        if (!same_cell(got.cells[i], want.cells[i]) && ++differing <= 3) {
            ADD_FAILURE() << "the cell at row " << i / 80 << ", column " << i % 80 << " differs";
        }
    }
    EXPECT_EQ(got.cursor_visible, want.cursor_visible);
    if (want.cursor_visible) {
        EXPECT_EQ(got.cursor_row, want.cursor_row);
        EXPECT_EQ(got.cursor_column, want.cursor_column);
    }
}

// The program on its own emulated terminal, with the documents given as its folder.
struct ProgramRun {
    EmulatedTerminal terminal;
    ProgramOnTerminal program;

    explicit ProgramRun(const std::string& folder, const std::string& term = "xterm-256color",
                 bool wraps_at_once = false)
        : terminal(80, 25, true, wraps_at_once),
          program(terminal, {ZTDOCS_BINARY},
                  {"TERM=" + term, "TERMINFO=" ZT_TEST_TERMINFO, "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                   "ZT_DOCS=" + folder},
                  "/") {}

    bool shows(const std::string& text) const {
        for (int row = 0; row < terminal.rows(); ++row) {
            if (terminal.row_text(row).find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Types the keys' bytes; true once the program has read them all and waits for the next
    // with everything it wrote taken.
    bool type_and_wait(const std::string& bytes) {
        const uint64_t read_before = program.bytes_read();
        terminal.type(bytes);
        const auto all_read = [&] {
            int unread = 0;
            return program.bytes_read() >= read_before + bytes.size() &&
                   ioctl(terminal.terminal_fd(), FIONREAD, &unread) == 0 && unread == 0;
        };
        return test::wait_until(all_read) && program.wait_until_waiting();
    }
    // Types each key once the one before is drawn: the most bytes any one of them made.
    std::size_t one_by_one(const Keys& keys) {
        std::size_t most = 0;
        for (const std::string& key : keys) {
            terminal.take_written();
            EXPECT_TRUE(type_and_wait(key)) << "the key was not taken";
            most = std::max(most, terminal.take_written().size());
        }
        return most;
    }
    // Types the keys at once: the bytes written until they were all taken, and how long
    // that took.
    std::size_t at_once(const Keys& keys, std::chrono::milliseconds& took) {
        std::string bytes;
        for (const std::string& key : keys) bytes += key;
        terminal.take_written();
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(type_and_wait(bytes)) << "the keys were not all taken";
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        return terminal.take_written().size();
    }
};

struct Burst {
    const char* name;
    Keys keys;
};

// Each burst, typed one key at a time in one run and at once in another: the same screen
// after each; and the burst written in few screens' worth: at most one screen for every
// interval it took and two more (the one before it and the last), a screen being the most
// that any key typed alone wrote.
void expect_bursts_end_as_one_by_one(const std::string& folder, const Keys& before, const std::vector<Burst>& bursts) {
    ProgramRun single(folder);
    ProgramRun together(folder);
    for (ProgramRun* run : {&single, &together}) {
        ASSERT_TRUE(test::wait_until([&] { return run->shows("Enter an option (1-6):"); }));
        ASSERT_TRUE(run->program.wait_until_waiting());
    }
    std::size_t screen = single.one_by_one(before);
    together.one_by_one(before);
    for (const Burst& burst : bursts) {
        SCOPED_TRACE(burst.name);
        screen = std::max(screen, single.one_by_one(burst.keys));
        std::chrono::milliseconds took{};
        const std::size_t written = together.at_once(burst.keys, took);
        expect_same(Shown(together.terminal), Shown(single.terminal));
        const auto intervals = static_cast<std::size_t>(took.count() / 100);
        EXPECT_LE(written, (intervals + 2) * screen)
            << burst.keys.size() << " keys in " << took.count() << " ms, a screen at most " << screen << " bytes";
    }
}

TEST(QueuedKeys, BurstsInTheViewerEndOnTheScreenOfKeysTypedOneByOne) {
    const std::vector<Burst> bursts = {
        {"100 PgDn", times(100, page_down)},
        {"300 Down", times(300, down)},
        {"moves of every kind",
         joined({times(20, page_up), times(7, up), times(3, right), {end}, times(5, page_up), {left},
                 times(40, down), {right, home}, times(12, page_down), times(30, down)})},
        {"Find, its next and previous match",
         joined({{"/", "W", "o", "x"}, {"\x7f", "\x7f"}, {"o", "r", "d", "\r", "n", "n", "N"}, times(3, down)})},
        {"the Find line left open", {"/", "f", "i", "n", "d", "\x7f"}},
    };
    expect_bursts_end_as_one_by_one(documents().path(), {"2", "V"}, bursts);
}

TEST(QueuedKeys, BurstsAtTheMenuEndOnTheScreenOfKeysTypedOneByOne) {
    const std::vector<Burst> bursts = {
        {"documents offered and declined", {"3", "X", "4", "X", "2", "X"}},
        {"into the viewer and through it", joined({{"5", "V"}, times(3, page_down), times(2, down), {up}})},
    };
    expect_bursts_end_as_one_by_one(ZT_SAMPLES, {}, bursts);
}

// Keys that never stop coming (a key held down on a line slower than the program): the page
// still moves on the terminal, again and again, while the keys are still queued.
TEST(QueuedKeys, KeysThatKeepComingAreDrawnAtIntervals) {
    ProgramRun run(documents().path());
    ASSERT_TRUE(test::wait_until([&] { return run.shows("Enter an option (1-6):"); }));
    run.one_by_one({"2", "V"});
    const std::string first_top = run.terminal.row_text(0);
    std::string keys;
    for (const std::string& key : joined({times(1000, down), times(700, up)})) keys += key;
    std::atomic<bool> stop{false};
    // Faster than the program takes them: the terminal's input stays full.
    // Each burst gives up soon when the program takes nothing, so that the typist ends soon
    // after it is told to.
    std::thread typist([&] {
        while (!stop) run.terminal.type(keys, 1000);
    });
    std::set<std::string> tops;
    const bool moved_on = test::wait_until([&] {
        const std::string top = run.terminal.row_text(0);
        if (top != first_top) tops.insert(top);
        return tops.size() >= 3;
    });
    stop = true;
    typist.join();
    EXPECT_TRUE(moved_on) << "the page showed " << tops.size() << " other tops while the keys came";
}

// Each letter typed into the Find line, and each Backspace there, is its cell alone on the
// terminal: a few bytes, on every kind of terminal; the line shows what was typed.
TEST(QueuedKeys, FindLineTakesFewBytesALetter) {
    struct Entry {
        const char* term;
        bool wraps_at_once;
    };
    for (const Entry entry : {Entry{"xterm-256color", false}, Entry{"tmux-256color", false}, Entry{"screen", false},
                              Entry{"linux", false}, Entry{"vt100-noxenl", true}}) {
        SCOPED_TRACE(entry.term);
        ProgramRun run(documents().path(), entry.term, entry.wraps_at_once);
        ASSERT_TRUE(test::wait_until([&] { return run.shows("Enter an option (1-6):"); }));
        run.one_by_one({"2", "V", "/"});
        constexpr std::size_t budget = 12;
        for (const std::string& key : Keys{"a", "b", "c", "\x7f", "\x7f", "X", "y", "z", "\b", "q"}) {
            SCOPED_TRACE(testing::PrintToString(key));
            EXPECT_LE(run.one_by_one({key}), budget);
        }
        EXPECT_EQ(run.terminal.row_text(24), "Find: aXyq");
        EXPECT_TRUE(run.terminal.cell(24, 9).reverse);
        EXPECT_EQ(run.terminal.cursor_row(), 24);
        EXPECT_EQ(run.terminal.cursor_column(), 10);
    }
}

}  // namespace
}  // namespace zt
