// A thread starter that refuses starts as a system at its thread limit does, for the tests of
// what runs several threads.
#pragma once

#include <atomic>
#include <cerrno>
#include <functional>
#include <system_error>
#include <thread>

#include "viewer/ordered_race.h"

namespace zt::test {

class LimitedThreads : public ThreadStarter {
public:
    // Starts the first `allowed` threads asked for and refuses every one after them.
    explicit LimitedThreads(int allowed) : allowed_(allowed) {}

    std::jthread start(std::function<void()> work) const override {
        if (asked_.fetch_add(1) >= allowed_) {
            throw std::system_error(EAGAIN, std::generic_category(), "thread limit");
        }
        return ThreadStarter::start(std::move(work));
    }
    // The starts asked for, refused ones too.
    int asked() const { return asked_.load(); }

private:
    int allowed_;
    mutable std::atomic<int> asked_{0};
};

}  // namespace zt::test
