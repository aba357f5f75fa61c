// The real program on a terminal behind a 9600-baud link (its reader takes 960 bytes a
// second), with a key held down: the keys come faster than the link takes their pages. The
// screen ends on the one the keys lead to, cell for cell, and after the last key the link
// has little left to take: a few pages, not the screens of every key held.
#include <sys/ioctl.h>

#include <chrono>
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

constexpr int bytes_per_second_at_9600 = 960;

// The manual's text as the read-me: pages of many short lines, as a held PgDn meets them.
const test::ScratchFolder& documents() {
    static const test::ScratchFolder folder("ztdocs-slow-link");
    static const bool written =
        test::write_whole_file(folder / "README.DOC", test::file_bytes(ZT_SAMPLES "/manual/zt-manual.txt"));
    EXPECT_TRUE(written);
    return folder;
}

struct ProgramRun {
    EmulatedTerminal terminal;
    ProgramOnTerminal program;

    explicit ProgramRun(int link_rate)
        : terminal(80, 25),
          program(terminal, {ZTDOCS_BINARY},
                  {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "ZT_DOCS=" + documents().path()},
                  "/") {
        terminal.set_link_rate(link_rate);
    }
    bool shows(const std::string& text) const {
        for (int row = 0; row < terminal.rows(); ++row) {
            if (terminal.row_text(row).find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Types the bytes once everything before is on the terminal and the program waits.
    bool type_when_waiting(const std::string& bytes) {
        if (!program.wait_until_waiting()) return false;
        terminal.type(bytes);
        return true;
    }
    bool into_viewer() {
        return test::wait_until([&] { return shows("Enter an option (1-6):"); }) && type_when_waiting("2") &&
               test::wait_until([&] { return shows("to view"); }) && type_when_waiting("V") &&
               test::wait_until([&] { return shows("PgDn, PgUp"); }) && program.wait_until_waiting();
    }
};

std::vector<EmulatedTerminal::Cell> cells_of(const EmulatedTerminal& t) {
    std::vector<EmulatedTerminal::Cell> cells;
    for (int row = 0; row < t.rows(); ++row) {
        for (int column = 0; column < t.columns(); ++column) cells.push_back(t.cell(row, column));
    }
    return cells;
}

bool same_cells(const std::vector<EmulatedTerminal::Cell>& a, const std::vector<EmulatedTerminal::Cell>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].character != b[i].character || a[i].reverse != b[i].reverse ||
            a[i].foreground != b[i].foreground || a[i].background != b[i].background) {
            return false;
        }
    }
    return true;
}

TEST(SlowLink, HeldKeyEndsOnTheScreenItLeadsToWithLittleLeftForTheLink) {
    struct Held {
        const char* name;
        std::string key;
        int presses;
        // What the link may have left after the last key, in pages: the page on its way and
        // the last one for PgDn; for Down, less than the lines of all the keys held.
        std::size_t pages_left;
    };
    const std::string page_down = "\x1b[6~";
    const Held held_keys[] = {{"PgDn", page_down, 30, 3}, {"Down", "\x1b[B", 45, 2}};
    // Types the keys one at a time on a fast terminal: the most bytes one of them took.
    const auto one_by_one = [](ProgramRun& fast, const std::string& key, int presses) {
        std::size_t most = 0;
        for (int i = 0; i < presses; ++i) {
            const std::size_t before = fast.terminal.written_count();
            EXPECT_TRUE(fast.type_when_waiting(key));
            EXPECT_TRUE(test::wait_until([&] { return fast.terminal.written_count() > before; }));
            EXPECT_TRUE(fast.program.wait_until_waiting());
            most = std::max(most, fast.terminal.written_count() - before);
        }
        return most;
    };
    std::size_t page_bytes = 0;
    {
        ProgramRun fast(0);
        ASSERT_TRUE(fast.into_viewer());
        page_bytes = one_by_one(fast, page_down, held_keys[0].presses);
    }
    for (const Held& held : held_keys) {
        SCOPED_TRACE(held.name);
        // The screen the keys lead to, typed one at a time on a fast terminal.
        ProgramRun fast(0);
        ASSERT_TRUE(fast.into_viewer());
        one_by_one(fast, held.key, held.presses);
        const auto want = cells_of(fast.terminal);

        ProgramRun slow(bytes_per_second_at_9600);
        ASSERT_TRUE(slow.into_viewer());
        // Held down: 30 a second, whatever the link takes meanwhile.
        for (int i = 0; i < held.presses; ++i) {
            slow.terminal.type(held.key);
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        const std::size_t at_last_key = slow.terminal.written_count();
        EXPECT_TRUE(test::wait_until([&] { return same_cells(cells_of(slow.terminal), want); }))
            << "the screen the keys lead to never came";
        ASSERT_TRUE(slow.program.wait_until_waiting());
        EXPECT_TRUE(same_cells(cells_of(slow.terminal), want));
        // What the link still had to take after the last key: never the screens of all the
        // keys held.
        const std::size_t left_for_link = slow.terminal.written_count() - at_last_key;
        EXPECT_LE(left_for_link, held.pages_left * page_bytes) << "a page is " << page_bytes << " bytes";
    }
}

}  // namespace
}  // namespace zt
