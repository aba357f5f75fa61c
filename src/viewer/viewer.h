// The full-screen read-only viewer.
#pragma once

#include <string>

#include "console/console.h"
#include "console/pc.h"

namespace zt {

class Viewer {
public:
    Viewer(Pc& pc, Console& console) : pc_(pc), console_(console) {}

    // Writes the status line on row 24 and runs the viewer: 0 after Esc, non-zero
    // when the file cannot be shown.
    int view_file(const std::string& name);

private:
    Pc& pc_;
    Console& console_;
};

}  // namespace zt
