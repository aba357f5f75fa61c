/*
 * Each byte is queued at once or gathered until its UTF-8 character is complete, when the
 * character's code page 437 byte, if it has one, is queued instead.
 */
#include "keyboard/piped_text.h"

#include "pc_services/keys.h"

namespace zt {

void PipedText::give_up(std::deque<uint8_t>& out) {
    out.insert(out.end(), gathered_.begin(), gathered_.end());
    gathered_.clear();
    utf8_.drop();
}

void PipedText::take(uint8_t byte, std::deque<uint8_t>& out) {
    // Tested first, because a scan code may be above 7Fh (Alt-Up is 0 and 152) and must not be
    // decoded as text.
    if (scan_code_due_) {
        scan_code_due_ = false;
        out.push_back(byte);
        return;
    }
    if (utf8_.under_way()) {
        if (utf8_.continues(byte)) {
            gathered_.push_back(static_cast<char>(byte));
            if (const std::optional<char32_t> ch = utf8_.add(byte)) {
                gathered_.clear();
                if (const std::optional<uint8_t> b = typed_char_to_cp437(*ch)) out.push_back(*b);
            }
            return;
        }
        // The byte itself is then judged afresh below: C3h and 'A' give both bytes unchanged.
        give_up(out);
    }
    if (byte < 0x80) {
        scan_code_due_ = byte == key_extended_prefix;
        out.push_back(byte);
        return;
    }
    if (!encoding_.utf8) {
        const std::optional<uint8_t> b = encoding_.high_bytes[byte - 0x80];
        out.push_back(b ? *b : byte);
        return;
    }
    if (utf8_.start(byte)) {
        gathered_.assign(1, static_cast<char>(byte));
        return;
    }
    out.push_back(byte);
}

}  // namespace zt
