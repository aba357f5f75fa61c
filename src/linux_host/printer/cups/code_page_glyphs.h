// The code page of a text-only printer, whose filter (texttotext) converts a text job into
// the printer's character encoding (the queue's PrinterEncoding option) and drops the whole
// job at the first character that the encoding lacks.
#pragma once

#include <string>
#include <string_view>

#include "text/glyphs.h"

namespace zt {

// The option of a text-only printer's driver that names its code page.
constexpr std::string_view code_page_option = "PrinterEncoding";

// The glyphs of a text job for a printer of that code page (an iconv name: "ASCII",
// "CP850", "ISO-8859-1"...): each glyph the code page has as it is, the others as the
// screen's ASCII stand-ins. A code page that iconv does not know gets the stand-ins for
// every glyph outside ASCII.
GlyphTable glyphs_for_code_page(const std::string& code_page);

// A PPD file's default choice for a main keyword ("*DefaultKEYWORD: CHOICE"); empty when it
// has none.
std::string ppd_default_choice(std::string_view ppd, std::string_view keyword);

}  // namespace zt
