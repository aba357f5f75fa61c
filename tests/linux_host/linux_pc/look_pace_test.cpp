#include "linux_pc/look_pace.h"

#include <gtest/gtest.h>

#include <string>

namespace zt {
namespace {

// Calls at a steady pace on a fake clock: how many looked and how many read the clock.
struct CallsSeen {
    int looks = 0;
    int readings = 0;
};

CallsSeen run_calls(LookPace& pace, int calls, double ms_per_call, double& clock_ms) {
    CallsSeen run;
    for (int i = 0; i < calls; ++i) {
        clock_ms += ms_per_call;
        if (pace.due([&] {
                ++run.readings;
                return static_cast<int64_t>(clock_ms);
            })) {
            ++run.looks;
        }
    }
    return run;
}

TEST(LookPace, LooksOnceAMillisecondAndReadsTheClockSeldomWhileCallsAreFast) {
    struct Case {
        double ms_per_call;
        int calls;
        int fewest_looks;
        int most_looks;
        int most_readings;
    };
    const Case cases[] = {
        // A file printer: a million calls in 10 ms.
        {0.00001, 1000000, 9, 11, 200},
        // A device that takes a byte every 2 ms: every call looks.
        {2, 100, 100, 100, 100},
        // Every quarter millisecond.
        {0.25, 400, 90, 101, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ms_per_call) + " ms a call");
        LookPace pace;
        double clock_ms = 0;
        const CallsSeen run = run_calls(pace, c.calls, c.ms_per_call, clock_ms);
        EXPECT_GE(run.looks, c.fewest_looks);
        EXPECT_LE(run.looks, c.most_looks);
        EXPECT_LE(run.readings, c.most_readings);
    }
}

TEST(LookPace, AfterAWaitTheNextCallLooks) {
    LookPace pace;
    double clock_ms = 0;
    run_calls(pace, 1000000, 0.00001, clock_ms);
    // The calls slow down behind a wait (a printer holding its byte): the first call after
    // it looks, and so does every later one that comes a millisecond after the last look.
    clock_ms += 500;
    pace.waited();
    int readings = 0;
    EXPECT_TRUE(pace.due([&] { return ++readings, static_cast<int64_t>(clock_ms); }));
    EXPECT_EQ(readings, 1);
    EXPECT_EQ(pace.last_look_ms(), static_cast<int64_t>(clock_ms));
    const CallsSeen slow = run_calls(pace, 50, 3, clock_ms);
    EXPECT_EQ(slow.looks, 50);
    // A look that found something: the next call looks again within the same millisecond.
    pace.look_next();
    EXPECT_TRUE(pace.due([&] { return static_cast<int64_t>(clock_ms); }));
    EXPECT_FALSE(pace.due([&] { return static_cast<int64_t>(clock_ms); }));
}

// The calls that quiet_calls() counts neither look nor read the clock, the one after them
// does one or the other, and skipping them is as good as making them: a run of bytes sent as one.
TEST(LookPace, QuietCallsMayBeMadeAsOne) {
    struct Case {
        const char* name;
        int fast_calls;
        bool waited;
        bool look_next;
        int fewest_quiet;
        int most_quiet;
    };
    constexpr int most = LookPace::max_stride;
    const Case cases[] = {
        {"a new pace", 0, false, false, 0, 0},
        {"after a million fast calls", 1000000, false, false, 1000, most},
        {"after a wait", 1000000, true, false, 0, 0},
        {"after a look that found a key", 1000000, false, true, 0, 0},
        {"after a few calls", 37, false, false, 0, most},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LookPace pace;
        double clock_ms = 0;
        run_calls(pace, c.fast_calls, 0.00001, clock_ms);
        if (c.waited) pace.waited();
        if (c.look_next) pace.look_next();
        const int quiet = pace.quiet_calls();
        EXPECT_GE(quiet, c.fewest_quiet);
        EXPECT_LE(quiet, c.most_quiet);

        LookPace made = pace;
        LookPace skipped = pace;
        const CallsSeen during = run_calls(made, quiet, 0, clock_ms);
        EXPECT_EQ(during.looks, 0);
        EXPECT_EQ(during.readings, 0);
        skipped.skip(quiet);
        clock_ms += 5;
        const CallsSeen next_made = run_calls(made, 1, 0, clock_ms);
        const CallsSeen next_skipped = run_calls(skipped, 1, 0, clock_ms);
        // The call after them looks, or reads the clock to tell.
        EXPECT_GE(next_made.readings + next_made.looks, 1);
        EXPECT_EQ(next_made.readings, next_skipped.readings);
        EXPECT_EQ(next_made.looks, next_skipped.looks);
        EXPECT_EQ(made.quiet_calls(), skipped.quiet_calls());
    }
}

}  // namespace
}  // namespace zt
