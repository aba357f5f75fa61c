// The one millisecond clock of the machines and their devices.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>

namespace zt {

// Milliseconds on the monotonic clock, counted from an arbitrary start; it never goes back.
inline int64_t monotonic_milliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The same clock as the kernel last ticked it: a few milliseconds behind at most, and many
// times cheaper to read, for a check made for every byte against an interval of many
// milliseconds. Its readings are compared with each other only.
inline int64_t coarse_monotonic_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace zt
