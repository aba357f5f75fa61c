// How often a call made again and again (the key check before every byte printed) looks at
// what may have come meanwhile (signals, keys): once per interval of the clock at most,
// reading the clock itself only every so many calls, as many as the calls have lately fit
// into a millisecond, so that a fast run of calls costs neither a look nor a clock reading
// each. A wait between two calls (a printer that holds its byte, a prompt) is told with
// waited(), after which the next call reads the clock again.
#pragma once

#include <cstdint>

namespace zt {

class LookPace {
public:
    explicit LookPace(int64_t interval_ms = 1) : interval_ms_(interval_ms) {}

    // Whether this call is to look; now_ms reads the clock in milliseconds.
    template <typename Clock>
    bool due(Clock now_ms) {
        if (look_next_) {
            look_next_ = false;
            return true;
        }
        if (++calls_ < stride_) return false;
        calls_ = 0;
        const int64_t now = now_ms();
        const int64_t since = now - last_look_ms_;
        if (since < interval_ms_) {
            // The calls since the last reading fit into the interval: read it half as often.
            if (stride_ < max_stride) stride_ *= 2;
            return false;
        }
        // Late by more than an interval: the calls have slowed down.
        if (since > 2 * interval_ms_ && stride_ > 1) stride_ /= 2;
        last_look_ms_ = now;
        return true;
    }
    // How many calls after the last one are sure to do neither (neither look nor read the
    // clock), so that a run of them may be made as one and told with skip().
    int quiet_calls() const { return look_next_ || calls_ >= stride_ ? 0 : stride_ - calls_ - 1; }
    // count calls made as one, beyond the last one, each of them quiet.
    void skip(int count) { calls_ += count; }
    // A wait came between two calls: the next one reads the clock.
    void waited() {
        stride_ = 1;
        calls_ = 0;
    }
    // The last look found something (a key typed ahead): there may be more, and the next
    // call looks too, whatever the clock says.
    void look_next() { look_next_ = true; }
    // The reading of the last look.
    int64_t last_look_ms() const { return last_look_ms_; }

    static constexpr int max_stride = 1 << 14;

private:
    int64_t interval_ms_;
    int64_t last_look_ms_ = INT64_MIN / 2;
    int stride_ = 1;
    int calls_ = 0;
    bool look_next_ = false;
};

}  // namespace zt
