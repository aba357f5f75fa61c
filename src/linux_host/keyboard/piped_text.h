// Redirected standard input as keys: the locale's characters become their code page 437
// bytes, as typed ones do (a UTF-8 e-acute from a pipe is 82h, as the typed one is), and
// characters that code page 437 lacks are dropped; bytes that are not the locale's text
// stay as they are, code page 437 bytes (a file of DOS text, DOS's own key bytes), and so
// does the scan code after an extended key's zero (in a single-byte locale, every byte whose
// character code page 437 lacks). Pure: bytes in, DOS bytes out.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "text/cp437.h"
#include "text/utf8_reader.h"

namespace zt {

class PipedText {
public:
    explicit PipedText(const TypedEncoding& encoding) : encoding_(encoding) {}

    // Takes the input's next byte; the DOS bytes it completes go to out.
    void take(uint8_t byte, std::deque<uint8_t>& out);
    // Whether a character is under way, and whether byte would be its next.
    bool under_way() const { return utf8_.under_way(); }
    bool continues(uint8_t byte) const { return utf8_.continues(byte); }
    // The character under way will not be completed (the input ended, or its next byte
    // continues no character): its bytes go to out as they are.
    void give_up(std::deque<uint8_t>& out);

private:
    TypedEncoding encoding_;
    Utf8Reader utf8_;
    // The bytes of the character under way.
    std::string gathered_;
    bool scan_code_due_ = false;
};

}  // namespace zt
