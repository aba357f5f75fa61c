#include "viewer/ordered_race.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <vector>

namespace zt {

namespace {

constexpr uint64_t no_step = UINT64_MAX;

// What the readers of one race share. Steps are handed out in order, each to one reader; a
// reader takes no step past the first one known to have found something, and every step
// before that one is done before the race ends, so the first step that found something is
// the one that taking them in order finds. The other readers take only steps below
// `allowed`, which the race's own thread moves on as it finishes its steps; once it has given
// up (cancelled, or left by an exception) they take none.
struct Shared {
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> first_found{no_step};
    std::atomic<uint64_t> done{0};
    // Nothing until every thread that could be started has been: the count of readers sets it.
    std::atomic<uint64_t> allowed{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> abandon{false};
    std::mutex found_mutex;
    unsigned found_reader = 0;
};

// Whichever way the race's own thread leaves (a break typed at a key check ends it with an
// exception in the tests), the other readers stop taking steps and are let out of their wait;
// unless the race ran to its end, the steps they still hold are not taken. It is in place
// before the first of them starts.
class ReleaseReaders {
public:
    ReleaseReaders(Shared& shared, const bool& finished, const bool& cancelled)
        : shared_(shared), finished_(finished), cancelled_(cancelled) {}
    ReleaseReaders(const ReleaseReaders&) = delete;
    ReleaseReaders& operator=(const ReleaseReaders&) = delete;
    ~ReleaseReaders() {
        if (!finished_ || cancelled_) shared_.abandon.store(true);
        shared_.stop.store(true);
        shared_.allowed.store(no_step);
        shared_.allowed.notify_all();
    }

private:
    Shared& shared_;
    const bool& finished_;
    const bool& cancelled_;
};

}  // namespace

std::jthread ThreadStarter::start(std::function<void()> work) const { return std::jthread(std::move(work)); }

const ThreadStarter& ThreadStarter::plain() {
    static const ThreadStarter starter;
    return starter;
}

OrderedRace::Result OrderedRace::run(uint64_t steps, unsigned readers, const Examine& examine,
                                     const Progress& progress) const {
    Result result;
    Shared shared;
    uint64_t run_ahead = 0;
    const auto work = [&](unsigned reader) {
        const bool own_thread = reader == 0;
        while (!shared.stop.load()) {
            const uint64_t step = shared.next.fetch_add(1);
            if (!own_thread) {
                for (uint64_t limit = shared.allowed.load(); step >= limit; limit = shared.allowed.load()) {
                    shared.allowed.wait(limit);
                }
                if (shared.abandon.load()) return;
            }
            if (step >= steps || step > shared.first_found.load()) return;
            const bool found = examine(step, reader);
            if (found) {
                const std::lock_guard<std::mutex> lock(shared.found_mutex);
                if (step < shared.first_found.load()) {
                    shared.found_reader = reader;
                    shared.first_found.store(step);
                }
            }
            const uint64_t steps_done = shared.done.fetch_add(1) + 1;
            if (own_thread && !found) {
                if (!progress(steps_done)) {
                    result.cancelled = true;
                    return;
                }
                shared.allowed.store(step + 1 + run_ahead);
                shared.allowed.notify_all();
            }
        }
    };
    {
        // Made before the guard, so that the threads are waited for after it has let them go;
        // room for all of them first, so that keeping a started thread cannot fail.
        std::vector<std::jthread> helpers;
        helpers.reserve(readers > 1 ? readers - 1 : 0);
        bool finished = false;
        const ReleaseReaders release(shared, finished, result.cancelled);
        for (unsigned reader = 1; reader < readers; ++reader) {
            try {
                helpers.push_back(starter_.start([&work, reader] { work(reader); }));
            } catch (const std::system_error&) {
                // At the system's thread limit: the race goes on with the threads it has.
                break;
            }
        }
        result.readers = static_cast<unsigned>(helpers.size()) + 1;
        run_ahead = uint64_t{result.readers} * race_run_ahead_per_reader;
        shared.allowed.store(run_ahead);
        shared.allowed.notify_all();
        work(0);
        finished = true;
    }
    if (result.cancelled || shared.first_found.load() == no_step) return result;
    result.step = shared.first_found.load();
    result.reader = shared.found_reader;
    return result;
}

}  // namespace zt
