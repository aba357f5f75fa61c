/*
 * Formats message patterns into the object's single buffer, so text returned by either overload
 * lasts only until the next format call.
 */
#include "console/messages.h"

#include <cstdio>

namespace zt {

const char* MessageBuffer::format(const char* pattern, const std::string& name) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer_.data(), buffer_.size(), pattern, name.c_str());
#pragma GCC diagnostic pop
    return buffer_.data();
}

const char* MessageBuffer::format(const char* pattern, long number) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The pattern must convert exactly one long, as "%ld" does.
    std::snprintf(buffer_.data(), buffer_.size(), pattern, number);
#pragma GCC diagnostic pop
    return buffer_.data();
}

}  // namespace zt
