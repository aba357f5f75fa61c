// A watch on the connection a request to the print server waits on, which ends the wait at
// its deadline, or as soon as the program is to stop, however the server's bytes trickle:
// the library's own time-out counts only a silence, and its wait hook is called only then.
// A thread of its own shuts the connection's socket down, which the library's read or
// write finds at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "printer/printer_port.h"

namespace zt {

class ConnectionWatch {
public:
    explicit ConnectionWatch(PrinterStopCheck stopping = {}) : stopping_(std::move(stopping)) {}
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // Why the watch shut a connection down.
    enum class Outcome { none, deadline, stopping };

    // Watches the socket fd until disarm(): it is shut down at deadline_ms (on the
    // monotonic millisecond clock), or when the stop check says so.
    void arm(int fd, int64_t deadline_ms);
    Outcome disarm();

    // How often the watch looks at the clock and the stop check.
    static constexpr int64_t look_interval_ms = 20;

private:
    void run();

    PrinterStopCheck stopping_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    int fd_ = -1;
    int64_t deadline_ms_ = 0;
    Outcome outcome_ = Outcome::none;
    bool quit_ = false;
};

}  // namespace zt
