#include "viewer/file_search.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace zt {

namespace {

constexpr int line_feed = '\n';
constexpr uint64_t block_bytes = search_block_bytes;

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

// Lets go, on the way out of a search, of what the views of its blocks kept.
class EndViews {
public:
    EndViews(Pc& pc, int handle) : pc_(pc), handle_(handle) {}
    EndViews(const EndViews&) = delete;
    EndViews& operator=(const EndViews&) = delete;
    ~EndViews() { pc_.file_view_end(handle_); }

private:
    Pc& pc_;
    int handle_;
};

}  // namespace

template <typename Scan>
std::optional<FileSearch::Finding> FileSearch::look_at_block(int handle, uint64_t offset, unsigned reader,
                                                             const Scan& scan) {
    if (reader == 0 && views_) {
        // Where the machine shows the block in place, the copy that a read makes is spared.
        std::optional<Finding> found;
        const auto look = [&](std::span<const uint8_t> bytes) { found = scan(bytes.data(), bytes.size()); };
        if (pc_.dos_view_at(handle, offset, search_read_bytes, look)) return found;
    }
    const std::size_t got = read_block(handle, offset, reader);
    return scan(buffers_[reader].data(), got);
}

std::size_t FileSearch::read_block(int handle, uint64_t offset, unsigned reader) {
    const std::span<uint8_t> dest(buffers_[reader].data(), search_read_bytes);
    if (reader != 0) return pc_.file_read_at(handle, offset, dest).value_or(0);
    return pc_.dos_read_at(handle, offset, dest).value_or(0);
}

void FileSearch::make_buffers(std::size_t count) {
    if (buffers_.size() < count) buffers_.resize(count);
    for (std::size_t reader = 0; reader < count; ++reader) buffers_[reader].resize(search_read_bytes);
}

std::size_t FileSearch::read_own_block(int handle, uint64_t offset) {
    make_buffers(1);
    return std::min<std::size_t>(read_block(handle, offset, 0), block_bytes);
}

std::optional<FileSearch::Finding> FileSearch::race(
    uint64_t steps, uint64_t blocks_to_go,
    const std::function<std::optional<Finding>(uint64_t step, unsigned reader)>& examine,
    const OrderedRace::Progress& progress, bool& cancelled) {
    uint64_t readers = std::clamp(pc_.file_readers(), 1u, search_readers_max);
    readers = std::min(readers, steps);
    if (blocks_to_go != 0) readers = std::min(readers, blocks_to_go);
    readers = std::max<uint64_t>(readers, 1);
    make_buffers(readers);
    findings_.assign(readers, Finding{});
    // Only a search of one reader looks at its blocks in place: measured through 1 GiB with
    // eight, a mapping's changes held the other readers up more than the copies they spared.
    views_ = readers == 1;
    const OrderedRace::Result raced = race_.run(
        steps, static_cast<unsigned>(readers),
        [&](uint64_t step, unsigned reader) {
            std::optional<Finding> found = examine(step, reader);
            if (found) findings_[reader] = *found;
            return found.has_value();
        },
        progress);
    cancelled = raced.cancelled;
    if (!raced.step) return std::nullopt;
    return findings_[raced.reader];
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
    const EndViews end_views(pc_, handle);
    // What the block of a step holds, from its bytes as read.
    const auto scan = [&](const uint8_t* data, std::size_t got, uint64_t offset, uint64_t step) -> std::optional<Finding> {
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
    const auto examine = [&](uint64_t step, unsigned reader) -> std::optional<Finding> {
        const uint64_t offset = (first_block + step) * block_bytes;
        return look_at_block(handle, offset, reader,
                             [&](const uint8_t* data, std::size_t got) { return scan(data, got, offset, step); });
    };
    const uint64_t blocks_to_go = length > first_block * block_bytes ? (length - first_block * block_bytes) / block_bytes + 1 : 1;
    bool cancelled = false;
    const std::optional<Finding> found = race(
        OrderedRace::no_end, length != 0 ? blocks_to_go : 0, examine,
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
    const EndViews end_views(pc_, handle);
    // What the block at offset holds, from its bytes as read.
    const auto scan = [&](const uint8_t* data, std::size_t got, uint64_t offset) -> std::optional<Finding> {
        const auto before_top = static_cast<std::size_t>(std::min<uint64_t>(got, top - offset));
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
    const auto examine = [&](uint64_t step, unsigned reader) -> std::optional<Finding> {
        const uint64_t offset = (first_block - step) * block_bytes;
        return look_at_block(handle, offset, reader,
                             [&](const uint8_t* data, std::size_t got) { return scan(data, got, offset); });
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
