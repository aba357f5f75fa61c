// The one millisecond clock of the machines and their devices.
#pragma once

#include <chrono>
#include <cstdint>

namespace zt {

// Milliseconds on the monotonic clock, counted from an arbitrary start; it never goes back.
inline int64_t monotonic_milliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace zt
