#include "viewer/file_search.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>

namespace zt {

namespace {

constexpr int line_feed = '\n';
constexpr uint64_t block_bytes = search_block_bytes;
constexpr uint64_t no_step = UINT64_MAX;

// The index just after the last line feed among the first count bytes at p, or nothing.
std::optional<std::size_t> after_last_line_feed(const uint8_t* p, std::size_t count) {
    const void* found = ::memrchr(p, line_feed, count);
    if (found == nullptr) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const uint8_t*>(found) - p) + 1;
}

// The bytes of a block's read that hold every match starting in the block and no match
// starting after it.
std::size_t starts_in_block(std::size_t got, const SearchPattern& pattern) {
    return std::min(got, search_block_bytes + pattern.size() - 1);
}

}  // namespace

// What looking through one block found: a match (whose line began in an earlier block when
// its line start is not known), or, forwards, the end of the data.
struct FileSearch::Finding {
    SearchResult result;
    bool line_start_known = true;
};

std::size_t FileSearch::read_block(int handle, uint64_t offset, std::vector<uint8_t>& buffer, bool own_thread) {
    const std::span<uint8_t> dest(buffer.data(), search_read_bytes);
    if (!own_thread) return pc_.file_read_at(handle, offset, dest).value_or(0);
    if (!pc_.dos_seek(handle, offset)) return 0;
    return pc_.dos_read(handle, dest).value_or(0);
}

void FileSearch::make_buffers(std::size_t count) {
    if (buffers_.size() < count) buffers_.resize(count);
    for (std::size_t reader = 0; reader < count; ++reader) buffers_[reader].resize(search_read_bytes);
}

std::size_t FileSearch::read_own_block(int handle, uint64_t offset) {
    make_buffers(1);
    return std::min<std::size_t>(read_block(handle, offset, buffers_[0], true), block_bytes);
}

template <typename Examine, typename Progress>
std::optional<FileSearch::Finding> FileSearch::race(uint64_t steps, uint64_t blocks_to_go, const Examine& examine,
                                                    const Progress& progress, bool& cancelled) {
    uint64_t readers = std::clamp(pc_.file_readers(), 1u, search_readers_max);
    readers = std::min(readers, steps);
    if (blocks_to_go != 0) readers = std::min(readers, blocks_to_go);
    readers = std::max<uint64_t>(readers, 1);
    make_buffers(readers);

    // Steps are taken in order, each by one reader; a reader takes no step past the first one
    // known to have found something, and every step before that one is done before the race
    // ends, so the first step that found something is the one that reading in order finds.
    // The other readers take only steps below `allowed`, which this thread moves on as it
    // finishes its own steps; once it has given up (cancelled, or left by an exception) they
    // take none.
    const uint64_t run_ahead = readers * search_run_ahead_per_reader;
    std::atomic<uint64_t> next{0}, first_found{no_step}, done{0}, allowed{run_ahead};
    std::atomic<bool> stop{false}, abandon{false};
    std::mutex found_mutex;
    Finding finding;
    const auto work = [&](uint64_t reader) {
        const bool own_thread = reader == 0;
        while (!stop.load()) {
            const uint64_t step = next.fetch_add(1);
            if (!own_thread) {
                for (uint64_t limit = allowed.load(); step >= limit; limit = allowed.load()) allowed.wait(limit);
                if (abandon.load()) return;
            }
            if (step >= steps || step > first_found.load()) return;
            const std::optional<Finding> found = examine(step, buffers_[reader], own_thread);
            if (found) {
                const std::lock_guard<std::mutex> lock(found_mutex);
                if (step < first_found.load()) {
                    finding = *found;
                    first_found.store(step);
                }
            }
            const uint64_t steps_done = done.fetch_add(1) + 1;
            if (own_thread && !found) {
                if (!progress(steps_done)) {
                    cancelled = true;
                    return;
                }
                allowed.store(step + 1 + run_ahead);
                allowed.notify_all();
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        // Whichever way this thread leaves (a break typed at a key check ends it with an
        // exception in the tests), the helpers stop taking steps and are waited for; unless
        // the race ran to its end, the steps they still hold are not taken.
        struct StopHelpers {
            std::atomic<bool>& stop;
            std::atomic<bool>& abandon;
            std::atomic<uint64_t>& allowed;
            const bool& finished;
            const bool& cancelled;
            ~StopHelpers() {
                if (!finished || cancelled) abandon.store(true);
                stop.store(true);
                allowed.store(no_step);
                allowed.notify_all();
            }
        };
        bool finished = false;
        for (uint64_t reader = 1; reader < readers; ++reader) helpers.emplace_back(work, reader);
        const StopHelpers stop_helpers{stop, abandon, allowed, finished, cancelled};
        work(0);
        finished = true;
    }
    if (cancelled || first_found.load() == no_step) return std::nullopt;
    return finding;
}

template <typename KeepGoing>
std::optional<uint64_t> FileSearch::line_start_before(int handle, uint64_t offset, const KeepGoing& keep_going) {
    while (offset > 0) {
        if (!keep_going(offset)) return std::nullopt;
        offset = (offset - 1) / block_bytes * block_bytes;
        const std::size_t got = read_own_block(handle, offset);
        if (const auto after = after_last_line_feed(buffers_[0].data(), got)) return offset + *after;
    }
    return 0;
}

SearchResult FileSearch::find_after_line(int handle, uint64_t top, const SearchPattern& pattern,
                                         const SearchProgress& progress) {
    SearchResult result;
    if (pattern.empty()) return result;
    const uint64_t length = pc_.dos_seek_end(handle).value_or(0);
    const uint64_t total = length > top ? length - top : 0;

    // First the line feed that ends the top line: the matches start after it.
    uint64_t region_start = 0;
    for (uint64_t offset = top / block_bytes * block_bytes;; offset += block_bytes) {
        const std::size_t got = read_own_block(handle, offset);
        const std::size_t skip = offset < top ? static_cast<std::size_t>(top - offset) : 0;
        const uint8_t* data = buffers_[0].data();
        const void* found = skip < got ? std::memchr(data + skip, line_feed, got - skip) : nullptr;
        if (found != nullptr) {
            region_start = offset + static_cast<std::size_t>(static_cast<const uint8_t*>(found) - data) + 1;
            break;
        }
        if (got < block_bytes) return result;
        if (!progress(offset + block_bytes - top, total)) {
            result.outcome = SearchResult::Outcome::cancelled;
            return result;
        }
    }

    // Then the blocks from the one where the region starts, until one finds a match or the
    // end of the data.
    const uint64_t first_block = region_start / block_bytes;
    const auto examine = [&](uint64_t step, std::vector<uint8_t>& buffer, bool own_thread) -> std::optional<Finding> {
        const uint64_t offset = (first_block + step) * block_bytes;
        const std::size_t got = read_block(handle, offset, buffer, own_thread);
        const uint8_t* data = buffer.data();
        const std::size_t from = offset < region_start ? static_cast<std::size_t>(region_start - offset) : 0;
        const std::size_t usable = starts_in_block(got, pattern);
        if (from < usable) {
            const std::size_t hit = pattern.find_first({data + from, usable - from});
            if (hit != SearchPattern::npos) {
                Finding f;
                f.result.outcome = SearchResult::Outcome::found;
                f.result.match = offset + from + hit;
                if (const auto after = after_last_line_feed(data + from, hit)) {
                    f.result.line_start = offset + from + *after;
                } else if (step == 0) {
                    f.result.line_start = region_start;
                } else {
                    f.line_start_known = false;
                }
                return f;
            }
        }
        if (got < block_bytes) return Finding{};
        return std::nullopt;
    };
    const uint64_t blocks_to_go = length > first_block * block_bytes ? (length - first_block * block_bytes) / block_bytes + 1 : 1;
    bool cancelled = false;
    const std::optional<Finding> found = race(
        no_step, length != 0 ? blocks_to_go : 0, examine,
        [&](uint64_t steps_done) { return progress((first_block + steps_done) * block_bytes - top, total); },
        cancelled);
    if (cancelled) {
        result.outcome = SearchResult::Outcome::cancelled;
        return result;
    }
    if (!found || found->result.outcome != SearchResult::Outcome::found) return result;
    result = found->result;
    if (!found->line_start_known) {
        // The line began before the match's block, after the line feed that ends the top line.
        const auto start = line_start_before(handle, result.match / block_bytes * block_bytes, [&](uint64_t offset) {
            return progress(offset - top, total);
        });
        if (!start) {
            result.outcome = SearchResult::Outcome::cancelled;
            return result;
        }
        result.line_start = std::max(*start, region_start);
    }
    return result;
}

SearchResult FileSearch::find_before(int handle, uint64_t top, const SearchPattern& pattern,
                                     const SearchProgress& progress) {
    SearchResult result;
    if (pattern.empty() || top == 0) return result;
    // The blocks from the one that holds the byte before top back to the file's start; each
    // looks at the matches that start in it and end at or before top.
    const uint64_t first_block = (top - 1) / block_bytes;
    const auto examine = [&](uint64_t step, std::vector<uint8_t>& buffer, bool own_thread) -> std::optional<Finding> {
        const uint64_t offset = (first_block - step) * block_bytes;
        const std::size_t got = read_block(handle, offset, buffer, own_thread);
        const auto before_top = static_cast<std::size_t>(std::min<uint64_t>(got, top - offset));
        const uint8_t* data = buffer.data();
        const std::size_t hit = pattern.find_last({data, starts_in_block(before_top, pattern)});
        if (hit == SearchPattern::npos) return std::nullopt;
        Finding f;
        f.result.outcome = SearchResult::Outcome::found;
        f.result.match = offset + hit;
        if (const auto after = after_last_line_feed(data, hit)) {
            f.result.line_start = offset + *after;
        } else {
            f.line_start_known = offset == 0;
        }
        return f;
    };
    bool cancelled = false;
    const std::optional<Finding> found = race(
        first_block + 1, first_block + 1, examine,
        [&](uint64_t steps_done) { return progress(top - (first_block + 1 - steps_done) * block_bytes, top); },
        cancelled);
    if (cancelled) {
        result.outcome = SearchResult::Outcome::cancelled;
        return result;
    }
    if (!found) return result;
    result = found->result;
    if (!found->line_start_known) {
        const auto start = line_start_before(handle, result.match / block_bytes * block_bytes,
                                             [&](uint64_t offset) { return progress(top - offset, top); });
        if (!start) {
            result.outcome = SearchResult::Outcome::cancelled;
            return result;
        }
        result.line_start = *start;
    }
    return result;
}

}  // namespace zt
