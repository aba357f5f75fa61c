/*
 * Works out once, for a video mode and colour depth, what each attribute byte sends to the
 * terminal, then compares and writes cells from that table. The constructor builds every sequence
 * first and number_renditions then gives equal sequences the same number, so later checks compare
 * integers instead of strings. Callers pass the terminal's current rendition through append_cells,
 * to_plain and rewrite_instead, which send a sequence only on a change. Rows hold two bytes a
 * cell, the character and then its attribute.
 */
#include "screen/cell_styles.h"

#include <map>

#include "pc_services/screen.h"

namespace zt {

CellStyles::CellStyles(const TerminfoEntry& entry, ColourDepth depth, uint8_t mode,
                       const GlyphTable& glyphs)
    : glyphs_(glyphs), mode_(mode), sgr0_(entry.strings().sgr0) {
    const TerminfoEntry::Strings& s = entry.strings();
    std::array<std::string, 16> foregrounds;
    std::array<std::string, 8> backgrounds;
    if (depth != ColourDepth::none) {
        for (int colour = 0; colour < 16; ++colour) {
            foregrounds[colour] = entry.setaf(colour);
            if (colour < 8) backgrounds[colour] = entry.setab(colour);
        }
    }
    for (int attr = 0; attr < 256; ++attr) {
        const Rendition r = rendition_for(static_cast<uint8_t>(attr), mode, depth);
        Style& style = styles_[attr];
        style.blank = r.hidden;
        int foreground = r.foreground;
        const int background = r.background;
        if (depth != ColourDepth::none && foreground == background &&
            foreground != default_colour) {
            // The character cannot be seen: a blank in the background colour.
            style.blank = true;
            // Any visible pair will do for a blank, and this one can share an ordinary attribute's
            // sequence: 4 on 4 becomes 7 on 4, and 7 on 7 becomes 0 on 7.
            foreground = background == 7 ? 0 : 7;
        }
        // Without sgr0 no rendition could be undone: every cell is drawn plain.
        style.sgr = s.sgr0;
        if (s.sgr0.empty()) continue;
        // Colours are sent only as a pair; with a default on either side, both stay as sgr0 leaves
        // them.
        if (depth != ColourDepth::none && foreground != default_colour &&
            background != default_colour && foreground < 16 && background < 8) {
            style.sgr += foregrounds[foreground];
            style.sgr += backgrounds[background];
        }
        if (r.bold) style.sgr += s.bold;
        if (r.blink) style.sgr += s.blink;
        if (r.underline) style.sgr += s.underline;
        if (r.reverse) style.sgr += s.reverse;
    }
    number_renditions();
}

void CellStyles::number_renditions() {
    // Starting with sgr0 makes each style that adds nothing to it number 0, the plain one. The
    // size is taken before the insertion, so new sequences get 1, 2 and so on.
    std::map<std::string, int> numbers{{sgr0_, plain_rendition}};
    for (Style& style : styles_) {
        const auto [at, added] = numbers.try_emplace(style.sgr, static_cast<int>(numbers.size()));
        style.rendition = at->second;
    }
}

char32_t CellStyles::shown_character(uint8_t ch, uint8_t attr) const {
    return styles_[attr].blank ? U' ' : glyphs_.character(ch);
}

const std::string& CellStyles::cell_bytes(uint8_t ch, uint8_t attr) const {
    static const std::string blank(" ");
    return styles_[attr].blank ? blank : glyphs_.bytes(ch);
}

bool CellStyles::looks_erased(uint8_t ch, uint8_t attr) const {
    return plain(attr) && shown_character(ch, attr) == U' ';
}

bool CellStyles::look_alike(uint8_t ch, uint8_t attr, uint8_t other_ch, uint8_t other_attr) const {
    if (ch == other_ch && attr == other_attr) return true;
    // Different bytes can still look alike: two hidden cells of one rendition both show a space,
    // whatever their characters.
    return rendition(attr) == rendition(other_attr) &&
           shown_character(ch, attr) == shown_character(other_ch, other_attr);
}

int CellStyles::visible_end(std::span<const uint8_t> row) const {
    for (int column = text_columns; column > 0; --column) {
        // For column 5 this reads bytes 8 and 9, the fifth cell. A row that looks erased
        // throughout gives 0.
        if (!looks_erased(row[(column - 1) * 2], row[(column - 1) * 2 + 1])) return column;
    }
    return 0;
}

void CellStyles::append_cells(std::string& out, std::span<const uint8_t> row, int from, int to,
                              int& rendition) const {
    for (int column = from; column < to; ++column) {
        const uint8_t ch = row[column * 2];
        const uint8_t attr = row[column * 2 + 1];
        // An unknown rendition, -1, matches no style, so the first cell then sends its sequence.
        if (styles_[attr].rendition != rendition) {
            out += styles_[attr].sgr;
            rendition = styles_[attr].rendition;
        }
        out += cell_bytes(ch, attr);
    }
}

std::string CellStyles::to_plain(int& rendition) const {
    if (rendition == plain_rendition) return {};
    rendition = plain_rendition;
    return sgr0_;
}

std::optional<std::string> CellStyles::rewrite_instead(std::span<const uint8_t> row, int from,
                                                       int to, std::size_t move_bytes,
                                                       int& rendition) const {
    // Never worth it past this many cells: each costs a byte at least.
    constexpr int longest_rewrite = 12;
    // to must lie inside the row, because the attribute of the cell there is read below.
    if (to <= from || to >= text_columns || to - from > longest_rewrite || move_bytes == 0) return std::nullopt;
    std::string again;
    // A copy is advanced, so the caller's rendition stays as it was when the move wins.
    int after = rendition;
    append_cells(again, row, from, to, after);
    const uint8_t next_attr = row[to * 2 + 1];
    const auto switch_bytes = [&](int from_rendition) {
        return from_rendition == styles_[next_attr].rendition ? 0 : styles_[next_attr].sgr.size();
    };
    // Two one-byte cells behind an 8-byte sequence that the next cell shares cost 10 + 0, against
    // 4 + 8 for a 4-byte move, so they are rewritten. On a tie the move is kept.
    if (again.size() + switch_bytes(after) >= move_bytes + switch_bytes(rendition)) return std::nullopt;
    rendition = after;
    return again;
}

}  // namespace zt
