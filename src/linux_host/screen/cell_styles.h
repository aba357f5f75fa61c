// How each of the 256 attributes shows on the terminal in a video mode: the bytes that set
// its rendition, the bytes that show a cell in it, and which cells look alike.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "text/glyphs.h"
#include "screen/rendition.h"
#include "terminfo/terminfo_entry.h"

namespace zt {

class CellStyles {
public:
    CellStyles(const TerminfoEntry& entry, ColourDepth depth, uint8_t mode, const GlyphTable& glyphs);

    uint8_t mode() const { return mode_; }

    // The bytes that set attr's rendition, whatever the rendition before (they begin with
    // sgr0).
    const std::string& sgr(uint8_t attr) const { return styles_[attr].sgr; }
    // Attributes that show in the same rendition share its number.
    int rendition(uint8_t attr) const { return styles_[attr].rendition; }
    // The number of the terminal's plain rendition (sgr0 alone), the one erasing fills with.
    static constexpr int plain_rendition = 0;
    bool plain(uint8_t attr) const { return rendition(attr) == plain_rendition; }

    // The bytes that show a cell: its glyph, or a blank where the attribute shows nothing.
    const std::string& cell_bytes(uint8_t ch, uint8_t attr) const;
    // Whether a cell looks like the terminal's own blank, which erasing leaves.
    bool looks_erased(uint8_t ch, uint8_t attr) const;
    // Whether two cells look the same on the terminal.
    bool look_alike(uint8_t ch, uint8_t attr, uint8_t other_ch, uint8_t other_attr) const;
    // One past the last cell of a row (of video memory) that does not look erased.
    int visible_end(std::span<const uint8_t> row) const;

    // Writes cells from..to-1 of a row, each in its rendition; rendition is the terminal's
    // (-1 when unknown) and is kept up to date.
    void append_cells(std::string& out, std::span<const uint8_t> row, int from, int to,
                      int& rendition) const;
    // The bytes that set the plain rendition, unless it is set.
    std::string to_plain(int& rendition) const;
    // Cells from..to-1 of a row written again, which leaves the cursor at to as a move of
    // move_bytes would, when that costs fewer bytes (the next cell's rendition counted on
    // both sides); rendition is kept up to date. Nothing when the move is cheaper.
    std::optional<std::string> rewrite_instead(std::span<const uint8_t> row, int from, int to,
                                               std::size_t move_bytes, int& rendition) const;

private:
    struct Style {
        std::string sgr;
        int rendition = plain_rendition;
        bool blank = false;
    };

    void number_renditions();
    char32_t shown_character(uint8_t ch, uint8_t attr) const;

    const GlyphTable& glyphs_;
    uint8_t mode_;
    std::string sgr0_;
    std::array<Style, 256> styles_{};
};

}  // namespace zt
