// The program on terminals whose terminfo entry it cannot use: it draws with vt100's entry,
// and the entry it loaded and dropped is freed (the sanitizer pass sees a leak otherwise).
#include <gtest/gtest.h>

#include "support/e2e_fixture.h"

namespace zt::e2e {
namespace {

using TerminfoFallback = E2eTest;

TEST_F(TerminfoFallback, UnusableEntriesGiveWayToVt100) {
    struct Case {
        const char* term;
        const char* why;
    };
    const Case cases[] = {
        {"dumb", "an entry that cannot place the cursor"},
        {"zt-no-such-terminal", "no entry at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + ": " + c.why);
        TmuxDriver pane;
        PaneOptions options;
        options.environment = {{"TERM", c.term}};
        pane.start_program({}, options);
        ASSERT_TRUE(pane.wait_for_text("Enter an option (1-6):")) << pane.screen_text();
        EXPECT_EQ(pane.screen()[1], "\u258CZandertoft Home/Business Reminder Program \u2590");
        pane.type("6");
        ASSERT_EQ(pane.exit_status(), 0);
    }
}

}  // namespace
}  // namespace zt::e2e
