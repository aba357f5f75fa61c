/*
 * Reduces the PC's file status to a path kind, no status meaning missing.
 */
#include "console/path_kind.h"

namespace zt {

int path_kind(Pc& pc, const std::string& name) {
    const auto status = pc.file_status(name);
    if (!status) return path_missing;
    return status->directory ? path_directory : path_file;
}

}  // namespace zt
