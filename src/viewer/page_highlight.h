// The matches that the page shows reversed. The page is drawn byte by byte, so the cells of
// the last bytes read are held until no match that ends later can take those bytes in; then
// they are given back, reversed or not, in the order they were held. Every byte read counts,
// shown on the page or not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "viewer/search_pattern.h"

namespace zt {

class PageHighlight {
public:
    // A cell of the page: its offset in video memory, its character, whether a match takes
    // in the byte it shows.
    struct Cell {
        uint32_t offset;
        uint8_t ch;
        bool reversed;
    };

    // The cells of the bytes a pattern's text may still span: its length in bytes, a tab's
    // eight cells at most each.
    static constexpr std::size_t cells_max = search_text_max * 8;

    // pattern: the text whose matches are reversed; not empty, and it outlives the highlight.
    explicit PageHighlight(const SearchPattern& pattern) : pattern_(pattern) {}

    // A cell that shows the byte being read, held until no match can take it in any more.
    void hold(uint32_t offset, uint8_t ch);
    // The byte being read is done with: a match that ends with it reverses its bytes' cells.
    void byte_read(uint8_t byte);
    // The next held cell that no match can take in any more.
    std::optional<Cell> take_settled();
    // The next held cell, settled or not: at the end of the page no match can come.
    std::optional<Cell> take_any();

private:
    struct HeldCell {
        Cell cell;
        uint64_t byte;  // the index among the bytes read of the byte the cell shows
    };

    const SearchPattern& pattern_;
    // The cells held, a ring.
    std::array<HeldCell, cells_max> held_{};
    std::size_t held_first_ = 0;
    std::size_t held_count_ = 0;
    // The last pattern-length bytes read, a ring, and how many have been read.
    std::array<uint8_t, search_text_max> recent_{};
    uint64_t bytes_read_ = 0;
    // Cells of bytes before this index are settled.
    uint64_t settled_before_ = 0;
};

}  // namespace zt
