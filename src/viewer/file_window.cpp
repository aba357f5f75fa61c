#include "viewer/file_window.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace zt {

void FileWindow::window_attach(int handle) {
    view_handle_ = handle;
    window_offset_ = window_unloaded;
}

void FileWindow::window_read_block(uint16_t dest, uint16_t count) {
    window_end_ = window_end_none;
    // Both halves are read in one piece, in their own places.
    if (count == window_bytes) halves_swapped_ = 0;
    // The seek and the read in one: a seek that fails leaves the file pointer where it was,
    // and what a read found there would not be this block, so the block then counts as
    // empty, like a failed read.
    const std::size_t got =
        pc_.dos_read_at(view_handle_, static_cast<uint64_t>(window_offset_),
                        std::span<uint8_t>(window_buffer_.data() + stored_at(dest), count))
            .value_or(0);
    if (got != count) window_end_ = static_cast<uint16_t>(dest + got);
}

Position FileWindow::window_home() {
    const bool at_start = window_offset_ == 0;
    window_offset_ = 0;
    if (!at_start) window_read_block(0, window_bytes);
    return 0;
}

Position FileWindow::window_load_at(uint64_t offset) {
    const uint64_t block_start = offset / window_block_bytes * window_block_bytes;
    // The offset's block goes into the second half, so that the first half is full.
    const auto wanted =
        static_cast<int64_t>(block_start >= window_block_bytes ? block_start - window_block_bytes : 0);
    if (window_offset_ != wanted) {
        if (window_offset_ != window_unloaded) page_top += window_offset_ - wanted;
        window_offset_ = wanted;
        window_read_block(0, window_bytes);
    }
    auto position = static_cast<Position>(static_cast<int64_t>(offset) - wanted);
    // The data may end before the offset if the file has shrunk since its length was asked.
    if (window_end_ != window_end_none && position > window_end_) position = window_end_;
    return position;
}

void FileWindow::window_skip_to(Position& position, uint8_t byte) const {
    const Position held = window_end_ < window_bytes ? window_end_ : window_bytes;
    // Half by half: each is kept in one piece.
    while (position < held) {
        const Position half_end = position < window_block_bytes ? std::min<Position>(held, window_block_bytes) : held;
        const uint8_t* from = half_bytes(position);
        const void* found = std::memchr(from, byte, half_end - position);
        if (found != nullptr) {
            position = static_cast<Position>(position + (static_cast<const uint8_t*>(found) - from));
            return;
        }
        position = half_end;
    }
}

void FileWindow::window_skip_back_to(Position& position, uint8_t byte) const {
    while (position > 0) {
        const Position half_start = position > window_block_bytes ? window_block_bytes : 0;
        const uint8_t* from = half_bytes(half_start);
        const void* found = ::memrchr(from, byte, position - half_start);
        if (found != nullptr) {
            position = static_cast<Position>(half_start + (static_cast<const uint8_t*>(found) - from) + 1);
            return;
        }
        position = half_start;
    }
}

int FileWindow::next_byte_sliding(Position& position) {
    for (;;) {
        if (window_end_ != window_end_none && position >= window_end_) return window_no_byte;
        if (position < window_bytes) return window_buffer_[stored_at(position++)];
        // The second half becomes the first; the new second half is read over the old first.
        page_top -= window_block_bytes;
        halves_swapped_ ^= window_block_bytes;
        position = window_block_bytes;
        window_offset_ += window_bytes;
        window_read_block(window_block_bytes, window_block_bytes);
        window_offset_ -= window_block_bytes;
    }
}

int FileWindow::prev_byte_sliding(Position& position) {
    if (window_offset_ <= 0) return window_no_byte;
    // The data ends where it ended before: past the first half's end mark, when it had one
    // (a short read can leave one there), once that half has moved up.
    const uint16_t old_end = window_end_;
    page_top += window_block_bytes;
    halves_swapped_ ^= window_block_bytes;
    window_offset_ -= window_block_bytes;
    window_read_block(0, window_block_bytes);
    if (window_end_ != window_end_none) {
        // The block before the old window could not be read whole, so the byte just before
        // the old window is not in the buffer: the file shows as if it began here.
        position = 0;
        return window_no_byte;
    }
    if (old_end < window_block_bytes) window_end_ = static_cast<uint16_t>(window_block_bytes + old_end);
    position = window_block_bytes - 1;
    return window_buffer_[stored_at(position)];
}

}  // namespace zt
