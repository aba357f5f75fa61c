// The pages of a text job as a PC printer makes them on its 66-line form: a document that
// has no form feed for 66 lines gets one before its 67th line, so that the text filters,
// which lay out as many lines as fit on their sheet, break the page where the PC printer
// would. A form feed of the document's own at or before that line starts the page anew.
#pragma once

#include <cstdint>

namespace zt {

// The lines of the PC printer's form.
constexpr int printer_form_lines = 66;

class TextPages {
public:
    // Whether a form feed goes out before the byte.
    bool form_feed_before(uint8_t ch) const { return lines_ >= printer_form_lines && ch != '\f'; }
    // The byte went out, after a form feed when broke.
    void took(uint8_t ch, bool broke) {
        if (broke || ch == '\f') lines_ = 0;
        if (ch == '\n') ++lines_;
    }
    void clear() { lines_ = 0; }

private:
    // The line feeds since the page began.
    int lines_ = 0;
};

}  // namespace zt
