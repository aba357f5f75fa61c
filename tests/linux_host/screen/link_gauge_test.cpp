// The gauge of what a terminal has yet to take: behind only once it has answered before and
// while an answer is awaited for more than the allowance; what the system holds for the
// terminal counts always; an answer that does not come is given up on.
#include "screen/link_gauge.h"

#include <gtest/gtest.h>

namespace zt {
namespace {

constexpr std::size_t allowance = 500;

TEST(LinkGauge, BehindWhileAnAnswerIsAwaitedForMoreThanTheAllowance) {
    LinkGauge gauge(allowance);
    // Little written: no request; a page: one, and none more while it is awaited.
    EXPECT_FALSE(gauge.request_due(allowance / 2));
    EXPECT_TRUE(gauge.request_due(1200));
    gauge.requested(1204, 0);
    EXPECT_FALSE(gauge.request_due(3000));
    // A terminal not yet known to answer is never behind.
    EXPECT_FALSE(gauge.behind(3000, 0, 10));
    EXPECT_FALSE(gauge.give_up_at());
    gauge.answered(1);
    EXPECT_TRUE(gauge.answers());
    EXPECT_FALSE(gauge.awaiting());

    // Known to answer: a page after the answer, then its request.
    gauge.requested(2500, 100);
    EXPECT_TRUE(gauge.behind(2500, 0, 150)) << "1296 bytes may be untaken";
    EXPECT_EQ(gauge.give_up_at(), 100 + LinkGauge::give_up_ms);
    gauge.answered(1);
    EXPECT_FALSE(gauge.behind(2500, 0, 200));
    EXPECT_FALSE(gauge.behind(2500 + allowance, 0, 200)) << "no request awaited";
    EXPECT_TRUE(gauge.request_due(2500 + allowance));
}

TEST(LinkGauge, WhatTheSystemHoldsCountsAndAnUnansweredRequestIsGivenUp) {
    LinkGauge gauge(allowance);
    EXPECT_TRUE(gauge.behind(0, allowance + 1, 0)) << "a serial line's own queue";
    EXPECT_FALSE(gauge.behind(0, allowance, 0));
    gauge.requested(1000, 0);
    gauge.answered(1);
    gauge.requested(3000, 1000);
    EXPECT_TRUE(gauge.behind(3000, 0, 1000 + LinkGauge::give_up_ms - 1));
    EXPECT_FALSE(gauge.behind(3000, 0, 1000 + LinkGauge::give_up_ms));
    EXPECT_FALSE(gauge.awaiting());
    EXPECT_TRUE(gauge.request_due(3000 + allowance));
}

}  // namespace
}  // namespace zt
