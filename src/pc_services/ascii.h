// ASCII letters in upper case, as DOS compares names and keys: other bytes stay as they are.
#pragma once

#include <cstddef>
#include <string_view>

namespace zt {

// 'a' to 'z' as 'A' to 'Z'; every other code as it is.
constexpr int ascii_upper(int ch) { return ch >= 'a' && ch <= 'z' ? ch - ('a' - 'A') : ch; }

constexpr char ascii_upper(char ch) {
    return static_cast<char>(ascii_upper(static_cast<int>(static_cast<unsigned char>(ch))));
}

// Whether a and b hold the same letters, A to Z in either case, and the same other bytes.
constexpr bool ascii_same_but_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

}  // namespace zt
