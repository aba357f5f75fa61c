/*
 * Spools bytes to a temporary file and reads them back from the start on each replay. The first
 * file error sticks: append then ignores bytes and replay returns false until clear resets
 * everything. Appends and replays may alternate, since both set the file position first.
 */
#include "printer/document_copy.h"

#include <cerrno>
#include <cstring>

namespace zt {

namespace {

constexpr std::size_t replay_chunk = 16384;

}  // namespace

DocumentCopy::~DocumentCopy() {
    if (file_) std::fclose(file_);
}

void DocumentCopy::fail(const char* what) {
    if (failure_.empty()) failure_ = std::string(what) + ": " + std::strerror(errno);
}

void DocumentCopy::append(std::string_view bytes) {
    if (bytes.empty() || !failure_.empty()) return;
    // Removed as soon as it is made: the copy goes with the program, however it ends.
    if (file_ == nullptr && (file_ = std::tmpfile()) == nullptr) return fail("no temporary file");
    if (std::fseek(file_, 0, SEEK_END) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        return fail("cannot write the temporary file");
    size_ += bytes.size();
}

bool DocumentCopy::replay(const std::function<bool(std::string_view)>& send) {
    if (!failure_.empty()) return false;
    // With nothing appended file_ is still null, so the stream calls below must not be reached.
    if (size_ == 0) return true;
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
        fail("cannot read the temporary file back");
        return false;
    }
    char chunk[replay_chunk];
    uint64_t left = size_;
    while (left > 0) {
        // A copy of 40000 bytes goes out as 16384, 16384 and 7232.
        const std::size_t want = left < replay_chunk ? static_cast<std::size_t>(left) : replay_chunk;
        if (std::fread(chunk, 1, want, file_) != want) {
            fail("cannot read the temporary file back");
            return false;
        }
        // A refusal by send leaves failure_ empty, so a later replay can start over.
        if (!send(std::string_view(chunk, want))) return false;
        left -= want;
    }
    return true;
}

void DocumentCopy::clear() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    size_ = 0;
    failure_.clear();
}

}  // namespace zt
