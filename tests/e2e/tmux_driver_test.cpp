#include "support/tmux_driver.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "support/e2e_fixture.h"

namespace zt::e2e {
namespace {

TEST(TmuxDriverText, SplitRowsGivesExactlyTheRowsAsked) {
    EXPECT_EQ(split_rows("a\nb\n", 4), (std::vector<std::string>{"a", "b", "", ""}));
    EXPECT_EQ(split_rows("a\nb\nc\n", 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_rows("", 1), (std::vector<std::string>{""}));
    EXPECT_EQ(split_rows("x", 2), (std::vector<std::string>{"x", ""}));
}

using TmuxDriverTest = E2eTest;

TEST_F(TmuxDriverTest, QuotedWordsReachTheProgramIntact) {
    const std::vector<std::string> words = {"plain", "it's", "two words", "$HOME", "a\\b", ""};
    std::string script = "printf '[%s]'";
    for (const auto& word : words) script += " " + shell_quote(word);
    script += "; exec sleep 60";
    tmux->start({"/bin/sh", "-c", script});
    ASSERT_TRUE(tmux->wait_for_text("[plain]")) << shown();
    EXPECT_EQ(tmux->screen()[0], "[plain][it's][two words][$HOME][a\\b][]");
}

TEST_F(TmuxDriverTest, ScreenRowsCursorAndAttributes) {
    tmux->start({"/bin/sh", "-c", "printf 'one\\n  two\\n\\033[7mrev\\033[m\\342\\226\\204'; exec sleep 60"});
    ASSERT_TRUE(tmux->wait_for_text("rev")) << shown();
    const auto rows = tmux->screen();
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "one");
    EXPECT_EQ(rows[1], "  two");
    EXPECT_EQ(rows[2], "rev\u2584");
    EXPECT_EQ(rows[3], "");
    const PaneCursor at = tmux->cursor();
    EXPECT_EQ(at.column, 4);
    EXPECT_EQ(at.row, 2);
    EXPECT_NE(tmux->screen(true)[2].find("\x1b[7mrev"), std::string::npos);
    EXPECT_FALSE(tmux->wait_for_text("never shown", milliseconds(100)));
}

TEST_F(TmuxDriverTest, ExitStatusAndProcessOfTheProgram) {
    PaneOptions options;
    options.program = "/bin/sleep";
    options.after = "echo after-ran";
    tmux->start_program({"30"}, options);
    const auto pid = tmux->program_pid();
    ASSERT_TRUE(pid.has_value());
    EXPECT_FALSE(tmux->exit_status(milliseconds(50)).has_value()) << "still running";
    kill(*pid, SIGTERM);
    EXPECT_EQ(tmux->exit_status(), 128 + SIGTERM);
    EXPECT_TRUE(tmux->wait_for_text("after-ran")) << shown();
}

TEST_F(TmuxDriverTest, KeysAndEnvironmentReachThePane) {
    PaneOptions options;
    options.program = "/bin/sh";
    options.environment = {{"ZT_MARK", "marked"}};
    tmux->start_program({"-c", "echo \"$ZT_MARK $LC_ALL [$NO_COLOR]\"; read line; exit \"$line\""}, options);
    ASSERT_TRUE(tmux->wait_for_text("marked C.UTF-8 []")) << shown();
    tmux->type("7");
    tmux->send_keys({"Enter"});
    EXPECT_EQ(tmux->exit_status(), 7);
}

}  // namespace
}  // namespace zt::e2e
