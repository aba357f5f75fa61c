// How much of what the program wrote the terminal may not have taken yet, on a link of any
// speed (a serial line, a slow network, a pty whose reader is slow). The system says it for
// a serial line (TIOCOUTQ), but a pty always says 0, however much its reader has left. So
// the terminal is asked too: a status request written after the output is answered only once
// the terminal has taken everything before it. What was written after the last request
// answered is the most the terminal may still have to take. A terminal that has never
// answered is taken to answer none, and never to be behind; an answer that does not come
// within give_up_ms is given up waiting for. Pure: counts and times in, answers out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zt {

class LinkGauge {
public:
    // How long an answer is waited for before the terminal counts as having taken it all.
    static constexpr int64_t give_up_ms = 3000;

    // allowance: the most the terminal may have left to take before the drawing waits.
    explicit LinkGauge(std::size_t allowance) : allowance_(allowance) {}
    void set_allowance(std::size_t allowance) { allowance_ = allowance; }

    // Whether a status request is to follow the sent bytes (a count of all written so far):
    // none is waiting for its answer, and more than half the allowance may be untaken.
    bool request_due(uint64_t sent) const;
    // A status request went out as the last of the sent bytes, at now_ms.
    void requested(uint64_t sent, int64_t now_ms);
    // The terminal answered count requests.
    void answered(int count);
    // Whether the terminal is behind at now_ms, so that the drawing waits for it: the system
    // holds more than the allowance for it (queued), or it may have more than the allowance
    // left of the sent bytes while its answer is awaited.
    bool behind(uint64_t sent, std::size_t queued, int64_t now_ms);
    // When the answer awaited is given up waiting for; nothing when none is awaited.
    std::optional<int64_t> give_up_at() const;
    // Whether the terminal has answered a request.
    bool answers() const { return answers_; }
    // Whether an answer is awaited.
    bool awaiting() const { return request_at_.has_value(); }

private:
    std::size_t allowance_;
    // The bytes the terminal is known to have taken: all before the last request answered.
    uint64_t taken_ = 0;
    // The request awaiting its answer: the bytes up to it, and when it went out.
    std::optional<uint64_t> request_at_;
    int64_t requested_ms_ = 0;
    bool answers_ = false;
};

}  // namespace zt
