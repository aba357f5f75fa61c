// The bytes that redirected standard input holds beyond those read, looked at without
// taking them, so that a Ctrl-C among them is seen however many keys come before it, and
// every byte stays for the key waits and the programs after this one. From a pipe they are
// copied (tee) into a pipe of the program's own, which takes nothing from the first (a pipe
// that is full may hold back more: its reader says when); from a file they are read at the
// offset after the current one, which stays where it is. Other
// inputs are not looked into: a terminal's Ctrl-C is a signal already, and a device's or a
// socket's bytes cannot be read without taking them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "keyboard/key_bytes.h"

namespace zt {

class InputLookahead {
public:
    explicit InputLookahead(int fd) : fd_(fd) {}
    ~InputLookahead();
    InputLookahead(const InputLookahead&) = delete;
    InputLookahead& operator=(const InputLookahead&) = delete;

    // Whether a Ctrl-C is among the bytes the input holds now, read as key bytes from where
    // tracker stands (the state after the bytes already read).
    bool holds_break(KeyByteTracker tracker);
    // Whether the input is one whose bytes are looked into.
    bool looks_ahead();
    // Whether the input is a pipe as full as it can be, so that its writer may have more
    // behind what it holds, which no look sees until bytes are taken out of it.
    bool full_pipe();
    // The input's next byte, left there; nothing when it holds none now, or is not looked
    // into.
    std::optional<uint8_t> next_byte();

    // The most bytes of a file looked at in one call; the next call goes on from there.
    static constexpr std::size_t file_bytes_per_look = 1u << 20;

private:
    enum class Kind { unknown, pipe, file, none };
    void find_kind();
    bool pipe_holds_break(KeyByteTracker tracker);
    bool file_holds_break(KeyByteTracker tracker);

    int fd_;
    Kind kind_ = Kind::unknown;
    // The pipe that takes the copies: its read end, its write end.
    int copy_[2] = {-1, -1};
    std::size_t pipe_capacity_ = 0;
    // How much the input pipe holds at the most.
    std::size_t input_capacity_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    // A file is looked at up to this offset, where the key bytes stand as looked_tracker_
    // says; what lies before it holds no Ctrl-C.
    uint64_t looked_to_ = 0;
    KeyByteTracker looked_tracker_;
};

}  // namespace zt
