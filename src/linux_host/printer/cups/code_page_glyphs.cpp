/*
 * Tests by trial conversion with iconv which UTF-8 glyphs a code page can hold, and scans PPD text
 * line by line for a default choice. The two functions share no state.
 */
#include "printer/cups/code_page_glyphs.h"

#include <iconv.h>

#include <vector>

namespace zt {

GlyphTable glyphs_for_code_page(const std::string& code_page) {
    const iconv_t converter = iconv_open(code_page.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return GlyphTable::utf8_keeping([](const std::string& bytes) {
            return static_cast<unsigned char>(bytes.front()) < 0x80;
        });
    }
    const auto convertible = [converter](const std::string& bytes) {
        // Puts the converter back in its initial state, so that a try that failed midway cannot
        // affect this one.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> in(bytes.begin(), bytes.end());
        char out[16];
        char* in_at = in.data();
        std::size_t in_left = in.size();
        char* out_at = out;
        std::size_t out_left = sizeof out;
        return iconv(converter, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1) &&
               in_left == 0;
    };
    GlyphTable table = GlyphTable::utf8_keeping(convertible);
    // The predicate uses this descriptor, so it is closed only once the table is built.
    iconv_close(converter);
    return table;
}

std::string ppd_default_choice(std::string_view ppd, std::string_view keyword) {
    // The colon keeps longer keywords from matching. The first matching line wins:
    // "*DefaultPrinterEncoding: CP850" with a carriage return gives "CP850".
    const std::string key = "*Default" + std::string(keyword) + ":";
    for (std::size_t at = 0; at < ppd.size();) {
        std::size_t end = ppd.find('\n', at);
        if (end == std::string_view::npos) end = ppd.size();
        std::string_view line = ppd.substr(at, end - at);
        // After a last line without a newline this passes the end, which stops the loop.
        at = end + 1;
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        return std::string(line);
    }
    return "";
}

}  // namespace zt
