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

}  // namespace

std::size_t FileSearch::read_block(int handle, uint64_t offset) {
    if (buffer_.empty()) buffer_.resize(margin + search_block_bytes + margin);
    if (!pc_.dos_seek(handle, offset)) return 0;
    return pc_.dos_read(handle, std::span<uint8_t>(block(), search_block_bytes)).value_or(0);
}

SearchResult FileSearch::find_after_line(int handle, uint64_t top, const SearchPattern& pattern,
                                         const SearchProgress& progress) {
    SearchResult result;
    if (pattern.empty()) return result;
    const uint64_t length = pc_.dos_seek_end(handle).value_or(0);
    const uint64_t total = length > top ? length - top : 0;
    const std::size_t keep = pattern.size() - 1;
    // Until the line feed that ends the top line is found, nothing is matched; from then on
    // the bytes in memory are the block and, before it, the last bytes of the blocks before
    // (after that line feed) that a match may still begin in.
    bool line_found = false;
    uint64_t line_start = 0;  // after the last line feed before the bytes in memory
    std::size_t carried = 0;
    for (uint64_t offset = top / block_bytes * block_bytes;; offset += block_bytes) {
        const std::size_t got = read_block(handle, offset);
        const uint8_t* data = block();
        std::size_t begin = 0;
        if (!line_found) {
            const std::size_t skip = offset < top ? static_cast<std::size_t>(top - offset) : 0;
            const void* found = skip < got ? std::memchr(data + skip, line_feed, got - skip) : nullptr;
            begin = got;
            if (found != nullptr) {
                line_found = true;
                begin = static_cast<std::size_t>(static_cast<const uint8_t*>(found) - data) + 1;
                line_start = offset + begin;
            }
        }
        if (line_found) {
            const uint8_t* region = data + begin - carried;
            const std::size_t region_size = carried + got - begin;
            const uint64_t region_offset = offset + begin - carried;
            const std::size_t hit = pattern.find_first({region, region_size});
            if (hit != SearchPattern::npos) {
                result.outcome = SearchResult::Outcome::found;
                result.match = region_offset + hit;
                const auto after = after_last_line_feed(region, hit);
                result.line_start = after ? region_offset + *after : line_start;
                return result;
            }
            if (const auto after = after_last_line_feed(region, region_size)) {
                line_start = region_offset + *after;
            }
            carried = std::min(keep, region_size);
            std::memmove(block() - carried, region + region_size - carried, carried);
        }
        if (got < search_block_bytes) return result;
        if (!progress(offset + block_bytes - top, total)) {
            result.outcome = SearchResult::Outcome::cancelled;
            return result;
        }
    }
}

SearchResult FileSearch::find_before(int handle, uint64_t top, const SearchPattern& pattern,
                                     const SearchProgress& progress) {
    SearchResult result;
    if (pattern.empty() || top == 0) return result;
    const std::size_t keep = pattern.size() - 1;
    // The bytes in memory are the block up to top and, after it, the first bytes of the
    // block after it that a match may still end in.
    uint8_t carry[margin];
    std::size_t carried = 0;
    for (uint64_t offset = (top - 1) / block_bytes * block_bytes;; offset -= block_bytes) {
        const std::size_t got = read_block(handle, offset);
        const auto wanted = static_cast<std::size_t>(std::min<uint64_t>(block_bytes, top - offset));
        // A block that came back short (a read error, or a file that shrank) leaves a gap
        // between it and the bytes after it.
        if (got < wanted) carried = 0;
        const std::size_t valid = std::min(got, wanted);
        uint8_t* data = block();
        std::memcpy(data + valid, carry, carried);
        const std::size_t region_size = valid + carried;
        const std::size_t hit = pattern.find_last({data, region_size});
        if (hit != SearchPattern::npos) {
            result.match = offset + hit;
            if (const auto after = after_last_line_feed(data, hit)) {
                result.line_start = offset + *after;
            } else {
                const auto start = line_start_before(handle, offset, top, progress);
                if (!start) {
                    result.outcome = SearchResult::Outcome::cancelled;
                    return result;
                }
                result.line_start = *start;
            }
            result.outcome = SearchResult::Outcome::found;
            return result;
        }
        if (offset == 0) return result;
        carried = std::min(keep, region_size);
        std::memcpy(carry, data, carried);
        if (!progress(top - offset, top)) {
            result.outcome = SearchResult::Outcome::cancelled;
            return result;
        }
    }
}

std::optional<uint64_t> FileSearch::line_start_before(int handle, uint64_t offset, uint64_t top,
                                                      const SearchProgress& progress) {
    while (offset > 0) {
        if (!progress(top - offset, top)) return std::nullopt;
        offset -= block_bytes;
        const std::size_t got = read_block(handle, offset);
        if (const auto after = after_last_line_feed(block(), got)) return offset + *after;
    }
    return 0;
}

}  // namespace zt
