// The watch on a connection: at its deadline, or once the program is to stop, it shuts the
// socket down, which ends a read that waits on it; disarmed in time, it leaves it alone.
#include "printer/connection_watch.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "machine/clock.h"

namespace zt {
namespace {

struct SocketPair {
    int near = -1;
    int far = -1;
    SocketPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            near = fds[0];
            far = fds[1];
        }
    }
    ~SocketPair() {
        close(near);
        close(far);
    }
    // Whether a read of the near end finds the end of the stream within the limit.
    bool ended_within(int limit_ms) const {
        pollfd watch{near, POLLIN, 0};
        char byte = 0;
        return poll(&watch, 1, limit_ms) == 1 && recv(near, &byte, 1, MSG_DONTWAIT) == 0;
    }
};

// A limit for what must come that a busy machine keeps to.
constexpr int limit_ms = 10000;

TEST(ConnectionWatch, ShutsTheSocketDownAtTheDeadline) {
    SocketPair pair;
    ConnectionWatch watch;
    const int64_t armed = monotonic_milliseconds();
    watch.arm(pair.near, armed + 100);
    EXPECT_TRUE(pair.ended_within(limit_ms));
    EXPECT_GE(monotonic_milliseconds() - armed, 100);
    EXPECT_EQ(watch.disarm(), ConnectionWatch::Outcome::deadline);
}

TEST(ConnectionWatch, ShutsTheSocketDownOnceTheProgramIsToStop) {
    SocketPair pair;
    std::atomic<bool> stop{false};
    ConnectionWatch watch([&] { return stop.load(); });
    watch.arm(pair.near, monotonic_milliseconds() + 60000);
    stop = true;
    EXPECT_TRUE(pair.ended_within(limit_ms));
    EXPECT_EQ(watch.disarm(), ConnectionWatch::Outcome::stopping);
}

TEST(ConnectionWatch, DisarmedInTimeLeavesTheSocketAlone) {
    SocketPair pair;
    ConnectionWatch watch;
    watch.arm(pair.near, monotonic_milliseconds() + 60000);
    EXPECT_EQ(watch.disarm(), ConnectionWatch::Outcome::none);
    // Armed again, for the next request on the same connection.
    watch.arm(pair.near, monotonic_milliseconds() + 60000);
    EXPECT_EQ(watch.disarm(), ConnectionWatch::Outcome::none);
    const char byte = 'x';
    ASSERT_EQ(send(pair.far, &byte, 1, 0), 1);
    char got = 0;
    EXPECT_EQ(recv(pair.near, &got, 1, 0), 1);
    EXPECT_EQ(got, 'x');
}

}  // namespace
}  // namespace zt
