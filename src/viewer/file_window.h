// The viewer's window on the open file: two blocks of 16384 bytes that slide by one block
// whenever a step runs off either end, so that files of any length page forwards and
// backwards while no more than 32768 bytes of them are held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc_services/pc.h"

namespace zt {

// The unit in which the file is read and the window slides.
constexpr uint16_t window_block_bytes = 16384;
// Both halves; also the window's end position, one past its last byte.
constexpr uint16_t window_bytes = 32768;

// An index into window_buffer, 0 to 32768.
using Position = uint16_t;

// window_end when the window holds file data right up to its end; no position reaches it.
constexpr uint16_t window_end_none = 0xFFFF;
// window_offset while nothing of the file now open has been loaded.
constexpr int64_t window_unloaded = -1;
// What the steps give in place of a byte: no more data forwards, the file's start backwards.
constexpr int window_no_byte = -1;

class FileWindow {
public:
    explicit FileWindow(Pc& pc) : pc_(pc) {}

    // Takes the handle of a newly opened file; the next window_home reads.
    void window_attach(int handle);

    // Reads count bytes at window_offset into window_buffer from dest on; sets window_end.
    void window_read_block(uint16_t dest, uint16_t count);
    // Brings the window to the file's start (reading only when it is elsewhere); position 0.
    Position window_home();
    // Loads the window so that it holds the file's byte at offset (or the end of the data
    // when offset is the file's length) and gives that byte's position. Reads only when the
    // window stands elsewhere.
    Position window_load_at(uint64_t offset);

    // The byte at the position, moving the position on; or window_no_byte at the end of the
    // data. A step at the window's end slides first, and the position it hands back names the
    // same file byte even when it then finds no data there.
    int window_next_byte(Position& position) {
        if (position < window_end_ && position < window_bytes) return window_buffer_[stored_at(position++)];
        return next_byte_sliding(position);
    }
    // Moves the position back and gives the byte there; or window_no_byte at the file's start.
    int window_prev_byte(Position& position) {
        if (position > 0) return window_buffer_[stored_at(--position)];
        return prev_byte_sliding(position);
    }

    // Moves the position on over the bytes the window holds that are not `byte`: to the
    // first one that is, or to the end of what the window holds, where the next forward step
    // slides or finds no more data. Every byte passed is one that forward steps would have
    // given without sliding; the window itself does not move.
    void window_skip_to(Position& position, uint8_t byte) const;
    // Moves the position back over the bytes before it that are not `byte`: to just after the
    // nearest one that is, or to 0, where the next backward step slides or finds the file's
    // start. The window does not move.
    void window_skip_back_to(Position& position, uint8_t byte) const;

    // Whether a forward step from the window's end would push page_top out of the window.
    bool slide_would_lose_top() const { return page_top < window_block_bytes; }

    // The file offset that a position stands for.
    int64_t offset_of(int64_t position) const { return window_offset_ + position; }

    int64_t window_offset() const { return window_offset_; }
    uint16_t window_end() const { return window_end_; }
    int view_handle() const { return view_handle_; }

    // The position of the first byte of the page's top line, moved with every slide so that
    // it keeps naming the same file byte. It is wide and signed because a command that
    // carries its own position may push it out of the window for a while; the command then
    // stores its position here.
    int64_t page_top = 0;

private:
    // Where in window_buffer_ the byte at a position below 32768 is kept: a slide moves no
    // bytes, it swaps the halves' places.
    std::size_t stored_at(Position position) const { return position ^ halves_swapped_; }
    // The bytes from a position to the end of its half, as kept.
    const uint8_t* half_bytes(Position from) const { return window_buffer_.data() + stored_at(from); }

    int next_byte_sliding(Position& position);
    int prev_byte_sliding(Position& position);

    Pc& pc_;
    std::array<uint8_t, window_bytes> window_buffer_{};
    // 0, or window_block_bytes when the second half is kept in the buffer's first 16384 bytes
    // and the first half after them.
    uint16_t halves_swapped_ = 0;
    // File offset of the byte at position 0, a multiple of 16384 once loaded. File offsets
    // are 64-bit: files over 4 GiB are shown where they are.
    int64_t window_offset_ = window_unloaded;
    uint16_t window_end_ = window_end_none;
    int view_handle_ = -1;
};

}  // namespace zt
