#include "keyboard/input_lookahead.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "machine/interrupted_calls.h"

namespace zt {

namespace {

constexpr std::size_t buffer_bytes = 64 * 1024;
constexpr std::size_t pipe_pages = 16;

}  // namespace

InputLookahead::~InputLookahead() {
    for (const int fd : copy_) {
        if (fd >= 0) close(fd);
    }
}

void InputLookahead::find_kind() {
    kind_ = Kind::none;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
        kind_ = Kind::file;
    } else if (S_ISFIFO(st.st_mode)) {
        // The copies' pipe holds as much as the input can, so that one copy takes it all.
        const int capacity = fcntl(fd_, F_GETPIPE_SZ);
        if (capacity <= 0 || pipe2(copy_, O_CLOEXEC | O_NONBLOCK) != 0) return;
        input_capacity_ = static_cast<std::size_t>(capacity);
        const int own = fcntl(copy_[1], F_GETPIPE_SZ);
        if (own < capacity) fcntl(copy_[1], F_SETPIPE_SZ, capacity);
        pipe_capacity_ = static_cast<std::size_t>(std::max(fcntl(copy_[1], F_GETPIPE_SZ), 0));
        if (pipe_capacity_ == 0) return;
        kind_ = Kind::pipe;
    } else {
        return;
    }
    buffer_ = std::make_unique<uint8_t[]>(buffer_bytes);
}

bool InputLookahead::looks_ahead() {
    if (kind_ == Kind::unknown) find_kind();
    return kind_ == Kind::pipe || kind_ == Kind::file;
}

bool InputLookahead::full_pipe() {
    if (!looks_ahead() || kind_ != Kind::pipe) return false;
    // A pipe holds its bytes in pages, sixteen of them by default: one partly read at its
    // head leaves it full for the writer although it holds less than its capacity.
    int held = 0;
    return ioctl(fd_, FIONREAD, &held) == 0 && held > 0 &&
           static_cast<std::size_t>(held) + input_capacity_ / pipe_pages > input_capacity_;
}

std::optional<uint8_t> InputLookahead::next_byte() {
    if (!looks_ahead()) return std::nullopt;
    uint8_t byte = 0;
    if (kind_ == Kind::file) {
        const off_t current = lseek(fd_, 0, SEEK_CUR);
        if (current < 0 || pread(fd_, &byte, 1, current) != 1) return std::nullopt;
        return byte;
    }
    // The copies' pipe is empty between looks: the one byte copied is read back at once.
    if (tee(fd_, copy_[1], 1, SPLICE_F_NONBLOCK) != 1) return std::nullopt;
    if (retry_interrupted([&] { return read(copy_[0], &byte, 1); }) != 1) return std::nullopt;
    return byte;
}

bool InputLookahead::holds_break(KeyByteTracker tracker) {
    if (!looks_ahead()) return false;
    return kind_ == Kind::pipe ? pipe_holds_break(tracker) : file_holds_break(tracker);
}

bool InputLookahead::pipe_holds_break(KeyByteTracker tracker) {
    // Everything the input pipe holds is copied, and every copy read back: the copies'
    // pipe is empty again after each look.
    const ssize_t copied = tee(fd_, copy_[1], pipe_capacity_, SPLICE_F_NONBLOCK);
    if (copied <= 0) return false;
    bool found = false;
    for (std::size_t left = static_cast<std::size_t>(copied); left > 0;) {
        const ssize_t got = retry_interrupted(
            [&] { return read(copy_[0], buffer_.get(), std::min(left, buffer_bytes)); });
        if (got <= 0) break;
        if (!found) found = tracker.take_to_break(std::span(buffer_.get(), static_cast<std::size_t>(got)));
        left -= static_cast<std::size_t>(got);
    }
    return found;
}

bool InputLookahead::file_holds_break(KeyByteTracker tracker) {
    const off_t current = lseek(fd_, 0, SEEK_CUR);
    if (current < 0) return false;
    auto at = static_cast<uint64_t>(current);
    // What was looked at before still holds no Ctrl-C, unless the offset has moved past it.
    if (looked_to_ > at) {
        at = looked_to_;
        tracker = looked_tracker_;
    }
    for (std::size_t looked = 0; looked < file_bytes_per_look;) {
        const ssize_t got = retry_interrupted(
            [&] { return pread(fd_, buffer_.get(), buffer_bytes, static_cast<off_t>(at)); });
        if (got <= 0) break;
        if (tracker.take_to_break(std::span(buffer_.get(), static_cast<std::size_t>(got)))) return true;
        at += static_cast<uint64_t>(got);
        looked += static_cast<std::size_t>(got);
    }
    looked_to_ = at;
    looked_tracker_ = tracker;
    return false;
}

}  // namespace zt
