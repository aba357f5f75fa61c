/*
 * Answers whether enough time has passed to act again; a refusal leaves the stored time alone, so
 * frequent calls cannot postpone the next yes.
 */
#include "screen/drawing_pace.h"

namespace zt {

std::optional<int64_t> DrawingPace::put_off_until() const {
    if (!put_off_) return std::nullopt;
    return last_drawn_ms_ + queued_keys_draw_interval_ms;
}

bool DrawingPace::keeps_up_at_work_point(bool under_way, int64_t now_ms) {
    if (under_way && now_ms - last_kept_up_ms_ < work_interval_ms) return false;
    last_kept_up_ms_ = now_ms;
    return true;
}

bool DrawingPace::looks_behind_keys(int64_t now_ms) {
    if (now_ms - last_looked_behind_ms_ < work_interval_ms) return false;
    last_looked_behind_ms_ = now_ms;
    return true;
}

bool DrawingPace::clock_read(int64_t now_ms) {
    last_clock_reading_ = now_ms;
    service_asked_ = false;
    // -1 means no yes so far, so the first reading passes; after one at 100, 109 is refused and
    // 110 passes.
    if (last_clock_wait_ >= 0 && now_ms - last_clock_wait_ < work_interval_ms) return false;
    last_clock_wait_ = now_ms;
    return true;
}

}  // namespace zt
