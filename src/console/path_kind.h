// What a name stands for in the file system, as the document actions and printing ask it.
#pragma once

#include <string>

#include "pc_services/pc.h"

namespace zt {

// Path kinds: every caller treats a file and a directory alike as present.
constexpr int path_missing = 0;
constexpr int path_file = 1;
constexpr int path_directory = 2;

// 0 when no entry has the name, 1 for a file, 2 for a directory.
int path_kind(Pc& pc, const std::string& name);

}  // namespace zt
