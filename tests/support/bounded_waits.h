// Waits with a limit, for the tests: what a test waits for (a condition, a child's end, a
// byte from a pipe) either comes or the wait gives up at its limit, so that a broken test
// fails with a message instead of holding the suite.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace zt::test {

// How long any wait of a test may take before it counts as failed: far more than a loaded
// machine needs, since a wait ends as soon as what it waits for is there.
constexpr int wait_limit_ms = 30000;

inline std::int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Polls the condition, up to timeout_ms; whether it held.
inline bool wait_until(const std::function<bool()>& condition, int timeout_ms = wait_limit_ms) {
    const std::int64_t give_up = now_us() + static_cast<std::int64_t>(timeout_ms) * 1000;
    // Often at first, when what is awaited usually comes; less often later, so that a long
    // wait leaves the processor to the process waited for.
    useconds_t pause = 100;
    while (now_us() < give_up) {
        if (condition()) return true;
        usleep(pause);
        pause = std::min<useconds_t>(pause * 2, 2000);
    }
    return condition();
}

// The child's wait status once it has ended (or stopped, with WUNTRACED in options), waiting
// at most timeout_ms; nothing when it has not by then, and the child is then killed and reaped.
inline std::optional<int> wait_for_child(pid_t child, int options = 0,
                                         int timeout_ms = wait_limit_ms) {
    int status = 0;
    pid_t done = 0;
    wait_until(
        [&] {
            done = waitpid(child, &status, options | WNOHANG);
            return done != 0 && !(done < 0 && errno == EINTR);
        },
        timeout_ms);
    if (done == child) return status;
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    return std::nullopt;
}

// One byte read from fd, waiting at most timeout_ms for it; nothing at the limit, the end or
// a failure.
inline std::optional<char> read_byte_within(int fd, int timeout_ms = wait_limit_ms) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, timeout_ms) <= 0) return std::nullopt;
    char byte = 0;
    if (read(fd, &byte, 1) != 1) return std::nullopt;
    return byte;
}

}  // namespace zt::test
