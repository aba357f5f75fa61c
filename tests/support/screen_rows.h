// Rows of a text screen as the tests compare them.
#pragma once

#include <cstddef>
#include <string>

namespace zt::test {

// A row of text as the screen holds it: padded with blanks to the width.
inline std::string padded(std::string text, std::size_t width = 80) {
    text.resize(width, ' ');
    return text;
}

}  // namespace zt::test
