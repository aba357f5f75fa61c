// Steps 0, 1, 2... of a long scan shared out among several threads, with the answer that
// taking them one after another would give: the first step that finds something. The thread
// that runs the race is one of its readers and the only one that asks whether to go on; the
// others never run more than a few steps a reader ahead of it, so a scan that it cancels, or
// that the scheduler keeps it from, costs no more than that beyond its own place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

namespace zt {

// How many steps, for each reader, the other threads may run ahead of the step the race's
// own thread last finished.
constexpr unsigned race_run_ahead_per_reader = 4;

// Starts the threads of a race. The plain one starts std::jthreads; a test hands the race one
// that refuses some starts, as a system at its thread limit does (std::system_error).
class ThreadStarter {
public:
    virtual ~ThreadStarter() = default;
    virtual std::jthread start(std::function<void()> work) const;

    static const ThreadStarter& plain();
};

class OrderedRace {
public:
    // Whether the step found something; called with the step and the reader (0 is the thread
    // that runs the race), from several threads at once. A reader finds at most once: it
    // takes no step past one it found something at.
    using Examine = std::function<bool(uint64_t step, unsigned reader)>;
    // Asked by the race's own thread, with the steps done so far, after each of its steps that
    // found nothing: whether the race goes on.
    using Progress = std::function<bool(uint64_t steps_done)>;

    struct Result {
        // The first step that found something, and its reader; nothing when no step did or
        // when the race was cancelled.
        std::optional<uint64_t> step;
        unsigned reader = 0;
        bool cancelled = false;
        // The readers that took part: those asked for, less the threads that could not be
        // started.
        unsigned readers = 1;
    };

    explicit OrderedRace(const ThreadStarter& starter = ThreadStarter::plain()) : starter_(starter) {}

    // Runs steps 0 to steps - 1 (no_end: until a step finds something) over at most readers
    // readers (at least one: the calling thread). When a thread cannot be started the race
    // goes on with those that were. When examine or progress throws on the calling thread,
    // the others take no more steps and are waited for before the exception goes on.
    Result run(uint64_t steps, unsigned readers, const Examine& examine, const Progress& progress) const;

    static constexpr uint64_t no_end = UINT64_MAX;

private:
    const ThreadStarter& starter_;
};

}  // namespace zt
