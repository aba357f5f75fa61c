/*
 * Pure string work for the terminal back end: capability strings are cleaned before use, and a
 * cursor report is cut out of input that may hold typed keys around it.
 */
#include "terminfo/terminal_codes.h"

#include "pc_services/screen.h"

namespace zt {

std::string strip_padding(std::string_view capability) {
    std::string out;
    out.reserve(capability.size());
    for (std::size_t i = 0; i < capability.size(); ++i) {
        // A "$<" that no '>' closes is kept as ordinary text.
        if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
            const std::size_t end = capability.find('>', i + 2);
            if (end != std::string_view::npos) {
                // Lands on the '>', which the loop's own step then passes.
                i = end;
                continue;
            }
        }
        out.push_back(capability[i]);
    }
    return out;
}

std::optional<CursorReport> take_cursor_report(std::string& bytes) {
    for (std::size_t start = bytes.find("\x1b["); start != std::string::npos;
         start = bytes.find("\x1b[", start + 1)) {
        std::size_t i = start + 2;
        long numbers[2] = {0, 0};
        bool ok = true;
        for (int n = 0; n < 2 && ok; ++n) {
            const std::size_t digits = i;
            // At most five digits, so the number cannot overflow; a sixth fails the separator test
            // below.
            while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - digits < 5) {
                numbers[n] = numbers[n] * 10 + (bytes[i] - '0');
                ++i;
            }
            const char want = n == 0 ? ';' : 'R';
            ok = i > digits && i < bytes.size() && bytes[i] == want;
            ++i;
        }
        // A failed candidate leaves bytes untouched, and the search resumes one byte further on.
        if (!ok || numbers[0] < 1 || numbers[1] < 1) continue;
        // Here i is past the R: "a Esc[5;10R b", without the spaces, leaves "ab" and gives row 4,
        // column 9.
        bytes.erase(start, i - start);
        return CursorReport{static_cast<int>(numbers[0] - 1), static_cast<int>(numbers[1] - 1)};
    }
    return std::nullopt;
}

std::string size_notice(int width, int height) {
    return "ztdocs needs " + std::to_string(text_columns) + "x" + std::to_string(screen_rows_min) +
           " or more, this is " + std::to_string(width) + "x" + std::to_string(height) + "; Ctrl-C quits";
}

}  // namespace zt
