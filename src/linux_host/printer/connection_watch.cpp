#include "printer/connection_watch.h"

#include <sys/socket.h>

#include <chrono>

#include "machine/clock.h"

namespace zt {

ConnectionWatch::~ConnectionWatch() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ConnectionWatch::arm(int fd, int64_t deadline_ms) {
    {
        std::lock_guard lock(mutex_);
        fd_ = fd;
        deadline_ms_ = deadline_ms;
        outcome_ = Outcome::none;
    }
    // Made at the first request: a run that never prints has no thread for it.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_all();
}

ConnectionWatch::Outcome ConnectionWatch::disarm() {
    // Once the lock is held the watch cannot shut the socket down any more, so a descriptor
    // that is closed and used again after this is never touched.
    std::lock_guard lock(mutex_);
    fd_ = -1;
    return outcome_;
}

void ConnectionWatch::run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (fd_ < 0) {
            wake_.wait(lock);
            continue;
        }
        const bool stop = stopping_ && stopping_();
        if (stop || monotonic_milliseconds() >= deadline_ms_) {
            shutdown(fd_, SHUT_RDWR);
            outcome_ = stop ? Outcome::stopping : Outcome::deadline;
            fd_ = -1;
            continue;
        }
        wake_.wait_for(lock, std::chrono::milliseconds(look_interval_ms));
    }
}

}  // namespace zt
