// What a file the program makes from another (the unpacked manual from the packed one)
// remembers of its source: the source's path, size and modification time, in a small file
// beside the made one. A made file whose source is no longer the one it came from (replaced
// by an upgrade, or another folder's) is out of date.
#pragma once

#include <string>

namespace zt {

// Records that made_path was made from source_path as that is now; false when the source
// cannot be looked at or the record cannot be written.
bool record_made_from(const std::string& made_path, const std::string& source_path);

// Whether made_path's record names source_path as it is now: the same path, size and
// modification time. A made file without a readable record is not.
bool made_from_current(const std::string& made_path, const std::string& source_path);

// Removes made_path's record, if it has one: for a made file that is removed.
void forget_made_from(const std::string& made_path);

}  // namespace zt
