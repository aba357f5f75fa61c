#include "viewer/ordered_race.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/limited_threads.h"

namespace zt::test {
namespace {

// Longer than any wait of a working race on a busy machine; a wait that reaches it fails the
// test and goes on, so that a race that never gets there still ends.
constexpr auto wait_limit = std::chrono::seconds(10);

// What the readers of one race did: each step's examinations and by whom, and, for the
// run-ahead rule, the steps the other readers took past the limit while the race's own thread
// held a step (once it has left the race, the others finish the steps they hold).
class RaceWatch {
public:
    RaceWatch(uint64_t steps, std::set<uint64_t> finding) : finding_(std::move(finding)), taken_(steps, 0), by_(steps, 0) {}

    // An examination: the step's reader is noted, and so is a step past the run-ahead limit.
    bool examine(uint64_t step, unsigned reader) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (step < taken_.size()) {
                ++taken_[step];
                by_[step] = reader;
            }
            if (reader != 0) {
                ++helper_steps_;
                if (own_held_ && step >= limit_) past_limit_.push_back(step);
            } else {
                own_holding_ = step;
            }
        }
        changed_.notify_all();
        if (reader == 0 && hold_own_) hold_until_others_stop(step);
        return finding_.count(step) != 0;
    }
    // The race's own thread finished its step: the others may now go this far.
    void own_step_finished(uint64_t run_ahead) {
        const std::lock_guard<std::mutex> lock(mutex_);
        own_finished_.push_back(own_holding_);
        limit_ = own_holding_ + 1 + run_ahead;
    }

    // Each own step waits until the others (when there are any) have taken every step the
    // rule lets them take.
    void hold_own_steps(uint64_t run_ahead, unsigned readers) {
        hold_own_ = readers > 1;
        limit_ = run_ahead;
    }

    std::vector<int> taken() const { return taken_; }
    unsigned reader_of(uint64_t step) const { return by_[step]; }
    const std::vector<uint64_t>& past_limit() const { return past_limit_; }

private:
    void hold_until_others_stop(uint64_t step) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The steps below the limit, less the own thread's: the others take all of them.
        const uint64_t below = std::min<uint64_t>(limit_, taken_.size());
        const uint64_t own_below = own_finished_.size() + (step < below ? 1 : 0);
        const uint64_t expected = below - own_below;
        own_held_ = true;
        if (!changed_.wait_for(lock, wait_limit, [&] { return helper_steps_ >= expected; })) {
            ADD_FAILURE() << "the other readers took " << helper_steps_ << " steps of the " << expected
                          << " they may take while step " << step << " is held";
        }
        own_held_ = false;
    }

    std::set<uint64_t> finding_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> taken_;
    std::vector<unsigned> by_;
    uint64_t helper_steps_ = 0;
    std::vector<uint64_t> past_limit_;
    bool hold_own_ = false;
    bool own_held_ = false;
    uint64_t limit_ = UINT64_MAX;
    uint64_t own_holding_ = 0;
    std::vector<uint64_t> own_finished_;
};

TEST(OrderedRace, TheOtherReadersRunNoFurtherAheadThanTheRuleLets) {
    // The race's own thread holds every step it takes until the others have taken all the
    // steps they may: none of theirs lies past the limit that its last finished step sets,
    // and every step is taken once. With a thread limit, the limit is that of the readers
    // that could be started.
    struct Case {
        unsigned readers;
        int threads_allowed;
    };
    for (const Case c : {Case{4, 8}, Case{2, 8}, Case{8, 8}, Case{4, 1}}) {
        SCOPED_TRACE(std::to_string(c.readers) + " readers, threads for " + std::to_string(c.threads_allowed));
        constexpr uint64_t steps = 300;
        const unsigned readers = std::min<unsigned>(c.readers, c.threads_allowed + 1);
        const uint64_t run_ahead = uint64_t{readers} * race_run_ahead_per_reader;
        RaceWatch watch(steps, {});
        watch.hold_own_steps(run_ahead, readers);
        const LimitedThreads limited(c.threads_allowed);
        const OrderedRace race(limited);
        const OrderedRace::Result result = race.run(
            steps, c.readers, [&](uint64_t step, unsigned reader) { return watch.examine(step, reader); },
            [&](uint64_t) {
                watch.own_step_finished(run_ahead);
                return true;
            });
        EXPECT_EQ(result.readers, readers);
        EXPECT_FALSE(result.step);
        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(watch.past_limit().empty()) << "first step past the limit: " << watch.past_limit().front();
        EXPECT_EQ(watch.taken(), std::vector<int>(steps, 1));
    }
}

TEST(OrderedRace, TheFirstStepThatFindsIsTheOneInOrder) {
    // However many readers and threads, the answer is the lowest step that finds something,
    // with every step before it taken once; a race without an end runs until one does.
    struct Case {
        const char* name;
        uint64_t steps;
        std::set<uint64_t> finding;
    };
    const Case cases[] = {
        {"one at the start", 100, {0}},
        {"one in the middle", 100, {37}},
        {"several, close together", 100, {38, 39, 41, 60}},
        {"the last step", 100, {99}},
        {"none", 100, {}},
        {"no end given", OrderedRace::no_end, {150, 151, 400}},
    };
    struct Readers {
        unsigned readers;
        int threads_allowed;
    };
    for (const Readers r : {Readers{1, 8}, Readers{4, 8}, Readers{4, 8}, Readers{4, 8}, Readers{8, 8},
                            Readers{4, 0}, Readers{4, 2}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(r.readers) + " readers, threads for " +
                         std::to_string(r.threads_allowed));
            RaceWatch watch(std::min<uint64_t>(c.steps, 1000), c.finding);
            const LimitedThreads limited(r.threads_allowed);
            const OrderedRace race(limited);
            const OrderedRace::Result result = race.run(
                c.steps, r.readers, [&](uint64_t step, unsigned reader) { return watch.examine(step, reader); },
                [](uint64_t) { return true; });
            const std::optional<uint64_t> first =
                c.finding.empty() ? std::nullopt : std::optional<uint64_t>(*c.finding.begin());
            EXPECT_EQ(result.step, first);
            EXPECT_EQ(result.readers, std::min<unsigned>(r.readers, r.threads_allowed + 1));
            const std::vector<int> taken = watch.taken();
            const uint64_t before = first.value_or(c.steps);
            for (uint64_t step = 0; step < taken.size(); ++step) {
                if (step <= before) {
                    EXPECT_EQ(taken[step], 1) << "step " << step;
                } else {
                    EXPECT_LE(taken[step], 1) << "step " << step;
                }
            }
            if (first) {
                EXPECT_EQ(result.reader, watch.reader_of(*first));
            }
        }
    }
}

struct OwnThreadLeft {};

TEST(OrderedRace, CancelledOrLeftByAnExceptionTheOthersStop) {
    // The own thread's progress says stop at its third step, or its examine throws there (as
    // a break typed at a key check does): the race ends, the others having taken no step past
    // the limit, and nothing is found.
    for (const bool throws : {false, true}) {
        for (const unsigned readers : {1u, 4u, 8u}) {
            SCOPED_TRACE(std::string(throws ? "thrown" : "cancelled") + ", " + std::to_string(readers) + " readers");
            constexpr uint64_t steps = 1000;
            const uint64_t run_ahead = uint64_t{readers} * race_run_ahead_per_reader;
            RaceWatch watch(steps, {});
            watch.hold_own_steps(run_ahead, readers);
            int own_steps = 0;
            const OrderedRace race;
            std::optional<OrderedRace::Result> result;
            try {
                result = race.run(
                    steps, readers,
                    [&](uint64_t step, unsigned reader) {
                        const bool found = watch.examine(step, reader);
                        if (reader == 0 && ++own_steps == 3 && throws) throw OwnThreadLeft{};
                        return found;
                    },
                    [&](uint64_t) {
                        watch.own_step_finished(run_ahead);
                        return own_steps < 3;
                    });
            } catch (const OwnThreadLeft&) {
            }
            EXPECT_EQ(result.has_value(), !throws);
            if (result) {
                EXPECT_TRUE(result->cancelled);
                EXPECT_FALSE(result->step);
            }
            EXPECT_TRUE(watch.past_limit().empty()) << "first step past the limit: " << watch.past_limit().front();
            const std::vector<int> taken = watch.taken();
            EXPECT_EQ(std::count_if(taken.begin(), taken.end(), [](int n) { return n > 1; }), 0);
        }
    }
}

}  // namespace
}  // namespace zt::test
