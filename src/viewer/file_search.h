// Find through the whole open file: it reads blocks of its own through the file services,
// far larger than the viewer's window, so that its cost is that of reading the file once
// and does not depend on where the window stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "pc_services/pc.h"
#include "viewer/search_pattern.h"

namespace zt {

// The unit in which a search reads the file: a multiple of the window's block, read at
// offsets that are multiples of itself.
constexpr std::size_t search_block_bytes = 256 * 1024;

// Asked between two blocks with the bytes looked at so far and the bytes there are to look
// at (0 when the file's length is not known): whether the search goes on.
using SearchProgress = std::function<bool(uint64_t done, uint64_t total)>;

struct SearchResult {
    enum class Outcome { found, not_found, cancelled };
    Outcome outcome = Outcome::not_found;
    // The match's first byte, and the first byte of the line that holds it.
    uint64_t match = 0;
    uint64_t line_start = 0;
};

class FileSearch {
public:
    explicit FileSearch(Pc& pc) : pc_(pc) {}

    // The first match that starts at or after the line after the one that starts at top.
    SearchResult find_after_line(int handle, uint64_t top, const SearchPattern& pattern,
                                 const SearchProgress& progress);
    // The last match that ends at or before top.
    SearchResult find_before(int handle, uint64_t top, const SearchPattern& pattern,
                             const SearchProgress& progress);

private:
    // Room before a block for the bytes that a match carries over from the block before it,
    // and after it for those of the block after it.
    static constexpr std::size_t margin = 64;

    // Reads the block at offset into block(); the bytes read (0 when the seek or the read
    // failed, as if the file ended there).
    std::size_t read_block(int handle, uint64_t offset);
    uint8_t* block() { return buffer_.data() + margin; }
    // The first byte of the line that holds the byte just before offset, reading back from
    // the block before offset; nothing when the search is cancelled on the way.
    std::optional<uint64_t> line_start_before(int handle, uint64_t offset, uint64_t top,
                                              const SearchProgress& progress);

    Pc& pc_;
    // Made at the first search and kept: the same size for a file of any length.
    std::vector<uint8_t> buffer_;
};

}  // namespace zt
