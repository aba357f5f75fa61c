// A text in the packed manual's format, for tests that need a packed file of a known text.
#pragma once

#include <cstddef>
#include <string>

namespace zt::test {

// The text as literals only: a flag byte 0xFF before every eight bytes.
inline std::string pack_literals(const std::string& text) {
    std::string packed;
    for (std::size_t at = 0; at < text.size(); at += 8) {
        packed.push_back('\xff');
        packed.append(text, at, 8);
    }
    return packed;
}

}  // namespace zt::test
