// The pace of drawing: put off after queued keys for at most the interval; points of work
// every few milliseconds after their start; a clock read again within its millisecond waits
// only when nothing else was asked for between.
#include "screen/drawing_pace.h"

#include <gtest/gtest.h>

namespace zt {
namespace {

using Drawing = DrawingPace::Drawing;
constexpr int64_t interval = DrawingPace::queued_keys_draw_interval_ms;

TEST(DrawingPace, QueuedKeysPutTheDrawingOffForAtMostTheInterval) {
    DrawingPace pace;
    pace.drawn(1000);
    int asked = 0;
    const auto queued = [&] {
        ++asked;
        return true;
    };
    EXPECT_FALSE(pace.puts_off(Drawing::now, 1010, queued));
    EXPECT_EQ(asked, 0) << "the keys are not asked about for a drawing at once";
    EXPECT_TRUE(pace.puts_off(Drawing::after_queued_keys, 1010, queued));
    EXPECT_EQ(pace.put_off_until(), 1000 + interval);
    EXPECT_FALSE(pace.puts_off(Drawing::after_queued_keys, 1000 + interval, queued));
    EXPECT_FALSE(pace.put_off_until());
    EXPECT_FALSE(pace.puts_off(Drawing::after_queued_keys, 1010, [] { return false; }));
}

TEST(DrawingPace, WorkKeepsUpAtItsStartAndThenEveryInterval) {
    DrawingPace pace;
    pace.waited(500);
    EXPECT_TRUE(pace.keeps_up_at_work_point(false, 501));
    EXPECT_FALSE(pace.keeps_up_at_work_point(true, 505));
    EXPECT_TRUE(pace.keeps_up_at_work_point(true, 501 + DrawingPace::work_interval_ms));
    EXPECT_TRUE(pace.looks_behind_keys(100));
    EXPECT_FALSE(pace.looks_behind_keys(105));
    EXPECT_TRUE(pace.looks_behind_keys(110));
}

TEST(DrawingPace, OnlyAClockReadAgainWithNothingBetweenWaits) {
    DrawingPace pace;
    EXPECT_FALSE(pace.clock_read_waits(7));
    EXPECT_TRUE(pace.clock_read(7)) << "the first reading keeps up";
    EXPECT_TRUE(pace.clock_read_waits(7)) << "a busy wait on the clock";
    EXPECT_FALSE(pace.clock_read_waits(8));
    pace.service_asked();
    EXPECT_FALSE(pace.clock_read_waits(7)) << "a key or a read came between: work, no wait";
    EXPECT_FALSE(pace.clock_read(7 + DrawingPace::work_interval_ms - 1));
    EXPECT_TRUE(pace.clock_read_waits(7 + DrawingPace::work_interval_ms - 1));
    EXPECT_TRUE(pace.clock_read(7 + DrawingPace::work_interval_ms));
}

}  // namespace
}  // namespace zt
