// What a file the program makes from another (the unpacked manual from the packed one)
// remembers of its source: the source's file (device and inode), size, modification time and
// path, in a small file beside the made one. A made file whose source is no longer the one it
// came from (replaced by an upgrade, changed, or another folder's) is out of date.
#pragma once

#include <optional>
#include <string>

namespace zt {

// A source as a record names it.
struct SourceRecord {
    std::string line;
};

// The source open on fd, which was opened by path: the file that is being read, whatever
// the path names by the time the made file is complete. Nothing when it is not a regular
// file (a pipe or a device gives other bytes at every read) or cannot be looked at.
std::optional<SourceRecord> record_of_open_source(int fd, const std::string& path);

// Records that made_path was made from the source; false when the record cannot be written.
bool record_made_from(const std::string& made_path, const SourceRecord& source);

// Whether made_path's record names source_path as it is now: the same file, size,
// modification time and path. A made file without a readable record is not.
bool made_from_current(const std::string& made_path, const std::string& source_path);

// Removes made_path's record, if it has one: for a made file that is removed or replaced.
void forget_made_from(const std::string& made_path);

}  // namespace zt
