#include "screen/link_gauge.h"

namespace zt {

bool LinkGauge::request_due(uint64_t sent) const {
    return !request_at_ && sent - taken_ > allowance_ / 2;
}

void LinkGauge::requested(uint64_t sent, int64_t now_ms) {
    request_at_ = sent;
    requested_ms_ = now_ms;
}

void LinkGauge::answered(int count) {
    if (count <= 0) return;
    answers_ = true;
    // Answers come in order: one ends the wait of the request awaited (a late answer to a
    // request given up on ends the next one's a little early).
    if (request_at_) taken_ = *request_at_;
    request_at_.reset();
}

bool LinkGauge::behind(uint64_t sent, std::size_t queued, int64_t now_ms) {
    if (queued > allowance_) return true;
    if (!answers_ || !request_at_) return false;
    if (now_ms - requested_ms_ >= give_up_ms) {
        taken_ = *request_at_;
        request_at_.reset();
        return false;
    }
    return sent - taken_ > allowance_;
}

std::optional<int64_t> LinkGauge::give_up_at() const {
    // A terminal that never answered is never waited for.
    if (!request_at_ || !answers_) return std::nullopt;
    return requested_ms_ + give_up_ms;
}

}  // namespace zt
