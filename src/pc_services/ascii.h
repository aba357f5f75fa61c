// ASCII letters in upper case, as DOS compares names and keys: other bytes stay as they are.
#pragma once

namespace zt {

// 'a' to 'z' as 'A' to 'Z'; every other code as it is.
constexpr int ascii_upper(int ch) { return ch >= 'a' && ch <= 'z' ? ch - ('a' - 'A') : ch; }

constexpr char ascii_upper(char ch) {
    return static_cast<char>(ascii_upper(static_cast<int>(static_cast<unsigned char>(ch))));
}

}  // namespace zt
