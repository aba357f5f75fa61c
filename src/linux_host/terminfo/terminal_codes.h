// Small pure pieces of talking to a terminal: terminfo strings without their delays, the
// terminal's answer to a cursor position request, the status request and its answer, the
// notice of a terminal too small.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zt {

// A terminfo string without its padding ("$<5>", "$<2*/>"): terminals that want those
// delays are gone, and the bytes must be written without the terminfo library.
std::string strip_padding(std::string_view capability);

// A cursor position report, as the terminal gives it: 0-based row and column.
struct CursorReport {
    int row = 0;
    int column = 0;
};

// Takes the first cursor position report (Esc [ row ; column R) out of bytes, leaving
// everything else in place (keys typed meanwhile).
std::optional<CursorReport> take_cursor_report(std::string& bytes);

// The status request (DSR 5) and the terminal's answer ("no malfunction"), which it gives
// once it has taken everything written before the request.
constexpr std::string_view status_request = "\x1b[5n";
constexpr std::string_view status_report = "\x1b[0n";

// The one line shown in place of the screen while the terminal is smaller than it.
std::string size_notice(int width, int height);

}  // namespace zt
