// Find in the viewer with the real program in tmux: the Find line, typing in the locale's
// characters, Backspace, Esc, Enter, not found, n and N; a long search that shows how far
// it has come and that Esc cancels or Ctrl-C ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"

namespace zt::e2e {
namespace {

struct FindE2eTest : E2eTest {
    std::string path(const std::string& name) const { return tmux->folder() + "/" + name; }

    // The program on README.DOC, viewing it.
    void view(const PaneOptions& options = {}) {
        tmux->start_program({}, options);
        ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
        tmux->type("2");
        ASSERT_TRUE(tmux->wait_for_text(offer_prompt)) << shown();
        tmux->type("v");
        ASSERT_TRUE(tmux->wait_until([&] { return row(24) == status_line; })) << shown();
    }

    std::string row(int number) { return ascii_cells(tmux->screen()[number]); }

    // Waits until row 0 and row 24 show these; the test ends when they do not come.
    void expect(const std::string& top, const std::string& status, const std::string& what) {
        SCOPED_TRACE(what);
        if (tmux->wait_until([&] { return row(0) == top && row(24) == status; })) return;
        // The rows as they are now, to show what differs.
        ASSERT_EQ(row(0), top) << shown();
        ASSERT_EQ(row(24), status) << shown();
    }
};

TEST_F(FindE2eTest, TheFindLineSearchesAndNAndShiftNMove) {
    std::string text = "The first line\r\n";
    for (int line = 1; line < 60; ++line) {
        text += "line " + std::to_string(line) + (line % 20 == 7 ? " has the Word in it" : "") + "\r\n";
    }
    text += "caf\x82 au lait\r\n";  // code page 437's e with an acute accent
    text += "the last line with WORD\r\n";
    std::ofstream(path("README.DOC"), std::ios::binary) << text;
    view();

    tmux->type("/");
    expect("The first line", "Find:", "the Find line");
    tmux->type("wrod");
    tmux->send_keys({"BSpace", "BSpace", "BSpace"});
    tmux->type("ord");
    expect("The first line", "Find: word", "typing and Backspace");
    EXPECT_EQ(tmux->cursor().row, 24);
    EXPECT_EQ(tmux->cursor().column, 10);
    tmux->send_keys({"Escape"});
    expect("The first line", status_line, "Esc puts the status line back");

    tmux->type("/word");
    tmux->send_keys({"Enter"});
    expect("line 7 has the Word in it", status_line, "Enter finds the first match");
    // The match shows as the status line does: the terminal's own colours reversed.
    const PaneRow top = tmux->cells()[0];
    const std::size_t word = row_text(top).find("Word");
    ASSERT_NE(word, std::string::npos) << row_text(top);
    for (std::size_t column = 0; column < top.size(); ++column) {
        const bool in_match = column >= word && column < word + 4;
        EXPECT_EQ(top[column].attributes.reverse, in_match)
            << "column " << column << "\n" << tmux->screen_text(true);
        EXPECT_EQ(top[column].attributes.background, -1) << "column " << column;
    }
    tmux->type("n");
    expect("line 27 has the Word in it", status_line, "n: the next");
    tmux->type("n");
    expect("line 47 has the Word in it", status_line, "n again");
    tmux->type("N");
    expect("line 27 has the Word in it", status_line, "N: the previous");
    tmux->send_keys({"Down"});
    expect("line 28", status_line, "Down from a found line");

    tmux->type("/nowhere");
    tmux->send_keys({"Enter"});
    expect("line 28", "Not found: nowhere", "not found");
    tmux->send_keys({"Up"});
    expect("line 27 has the Word in it", status_line, "the next key acts as usual");

    tmux->type("/CAF\u00e9");  // typed in UTF-8, searched as code page 437's byte 82h
    tmux->send_keys({"Enter"});
    expect("caf? au lait", status_line, "a letter of the locale's characters");
    tmux->type("/");
    tmux->send_keys({"Enter"});
    expect("caf? au lait", "Not found: CAF?", "Enter on an empty line searches again");
    tmux->type("/word");
    tmux->send_keys({"Enter"});
    expect("the last line with WORD", status_line, "on to the file's last line");
    tmux->type("N");
    expect("line 47 has the Word in it", status_line, "N after another search: the last text");

    tmux->send_keys({"Escape"});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
}

// README.DOC of 64 GiB, a hole but for its first and last lines: a search for the last
// line runs long enough to be seen.
struct LongSearchTest : FindE2eTest {
    void SetUp() override {
        FindE2eTest::SetUp();
        if (IsSkipped()) return;
        const int fd = ::open(path("README.DOC").c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const off_t size = off_t{64} << 30;
        const std::string head = "first line\n", tail = "\nthe needle\n";
        const bool made = ::ftruncate(fd, size) == 0 &&
                          ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                          ::pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())) ==
                              static_cast<ssize_t>(tail.size());
        struct stat st {};
        ::fstat(fd, &st);
        ::close(fd);
        if (!made || st.st_blocks * 512 > (off_t{64} << 20)) GTEST_SKIP() << "no sparse files here";
    }

    void start_search() {
        view();
        tmux->type("/needle");
        tmux->send_keys({"Enter"});
        ASSERT_TRUE(tmux->wait_until([&] { return row(24).rfind("Searching... ", 0) == 0; })) << shown();
        const std::string shown_first = row(24);
        ASSERT_EQ(shown_first.back(), '%') << shown_first;
    }
};

TEST_F(LongSearchTest, EscCancelsLeavingThePageWhereItWas) {
    start_search();
    tmux->send_keys({"Escape"});
    expect("first line", status_line, "cancelled");
    tmux->send_keys({"Down"});
    ASSERT_TRUE(tmux->wait_until([&] { return row(0).empty() || row(0)[0] != 'f'; })) << shown();
    tmux->send_keys({"Escape"});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
}

TEST_F(LongSearchTest, CtrlCEndsTheProgram) {
    start_search();
    tmux->send_keys({"C-c"});
    ASSERT_EQ(tmux->exit_status(), 130);
}

}  // namespace
}  // namespace zt::e2e
