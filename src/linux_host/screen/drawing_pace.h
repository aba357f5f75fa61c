// When the Linux PC brings the terminal up to date, from the times and the keys it is told
// of. At a wait the screen is drawn at once, or, for a key's work, once the keys already
// queued are done (the program reads them without a wait, so the screens between them would
// be drawn only to be drawn over), though never later than an interval after the last time;
// during long work it is drawn at the work's start and then every few milliseconds; a clock
// read in a loop draws every few milliseconds too. It also tells a wait on the clock (a
// reading again within the same millisecond, with nothing else asked of the machine between)
// from work that reads the clock as it goes. Pure: times in, answers out.
#pragma once

#include <cstdint>
#include <optional>

namespace zt {

class DrawingPace {
public:
    // How a wait brings the terminal up to date: at once, or after the keys queued.
    enum class Drawing { now, after_queued_keys };

    // While keys keep coming faster than they are drawn, the screen is still drawn this often.
    static constexpr int64_t queued_keys_draw_interval_ms = 100;
    // File work and a clock read in a loop bring the terminal up to date this often.
    static constexpr int64_t work_interval_ms = 10;

    // At a wait, at now_ms: whether the drawing is put off until the keys queued are done.
    // key_queued (whether a key is there to be read without a wait) is asked only when the
    // answer depends on it.
    template <typename KeyQueued>
    bool puts_off(Drawing drawing, int64_t now_ms, KeyQueued&& key_queued) {
        put_off_ = drawing == Drawing::after_queued_keys &&
                   now_ms - last_drawn_ms_ < queued_keys_draw_interval_ms && key_queued();
        return put_off_;
    }
    // The terminal was brought up to date at now_ms.
    void drawn(int64_t now_ms) { last_drawn_ms_ = now_ms; }
    // When a wait for input must end for the drawing put off by the last wait to be made
    // within the interval; nothing when it was not put off.
    std::optional<int64_t> put_off_until() const;

    // A wait ended at now_ms: the work that follows (a page read and drawn after a key) is
    // shown whole when it is quick, being kept up with only once it has lasted the interval.
    void waited(int64_t now_ms) { last_kept_up_ms_ = now_ms; }
    // A point of file work at now_ms (under_way: not its start): whether the terminal is
    // kept up with there.
    bool keeps_up_at_work_point(bool under_way, int64_t now_ms);

    // Keys run from redirected input one after another are long work too: whether the
    // input is looked into for a Ctrl-C behind them at this key, at now_ms.
    bool looks_behind_keys(int64_t now_ms);

    // A key or a file read was asked for: the next clock reading is part of work.
    void service_asked() { service_asked_ = true; }
    // Whether a clock reading at now_ms is a wait on the clock: the same millisecond as the
    // last reading, with nothing else asked for since. Such a reading waits for the next
    // millisecond, which keeps the wait as exact and the processor free; work that reads
    // the clock (a Find timing itself, a key after it) never waits on it.
    bool clock_read_waits(int64_t now_ms) const { return now_ms == last_clock_reading_ && !service_asked_; }
    // The clock was read as now_ms: whether the terminal is kept up with at this reading.
    bool clock_read(int64_t now_ms);

private:
    int64_t last_drawn_ms_ = 0;
    bool put_off_ = false;
    int64_t last_kept_up_ms_ = 0;
    int64_t last_looked_behind_ms_ = 0;
    int64_t last_clock_reading_ = -1;
    int64_t last_clock_wait_ = -1;
    bool service_asked_ = false;
};

}  // namespace zt
