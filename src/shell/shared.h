// What the document actions share with printing: the path kind of a name and the
// buffer into which messages with a file name or a number are formatted.
#pragma once

#include <array>
#include <string>

#include "console/pc.h"

namespace zt {

// Path kinds: every caller treats a file and a directory alike as present.
constexpr int path_missing = 0;
constexpr int path_file = 1;
constexpr int path_directory = 2;

// 0 when no entry has the name, 1 for a file, 2 for a directory.
int path_kind(Pc& pc, const std::string& name);

// The one buffer every message with "%s" or "%ld" is formatted into before it is written.
class MessageBuffer {
public:
    // Formats one message; a name too long for the buffer is cut, never written past it.
    const char* format(const char* pattern, const std::string& name);
    const char* format(const char* pattern, long number);
    const char* text() const { return buffer_.data(); }

private:
    // Holds the longest message (66 bytes) with room for long path names.
    std::array<char, 512> buffer_{};
};

}  // namespace zt
