// One of the places the program writes to (the screen's terminal, standard output, standard
// error), opened so that a write never waits: where a reader may take nothing (a terminal,
// a pipe, a socket), a write that cannot go now says so, and waiting for the reader is the
// writer's choice.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zt {

class OutputChannel {
public:
    // No place: every write fails.
    OutputChannel() = default;
    // A descriptor of the program's own, already set not to block (or a file, which never
    // waits); left open by the channel. terminal: it is a terminal, whose unsent output can
    // be dropped.
    static OutputChannel borrowed(int fd, bool terminal);
    // Opens the file open on fd afresh, for writing without blocking: a descriptor, or -1.
    using Reopen = int (*)(int fd);
    // Through the kernel's link to the open file (/proc/self/fd), which works for a pipe as
    // for a terminal.
    static int reopen_through_link(int fd);

    // A descriptor shared with other programs (standard output or error), whose own mode
    // must stay as it is: a pipe or a terminal is opened again (with reopen, else a terminal
    // by its name) as a description of the program's own that does not block, a socket is
    // sent to without waiting, anything else is written as it is. A pipe that cannot be
    // opened again (a system without /proc) is written through a pipe of the program's own
    // that splice empties into it without waiting; a terminal that cannot (nor a pipe where
    // that relay cannot be made), only once poll says that it takes bytes, and then no more
    // than it surely takes at once (PIPE_BUF for a pipe, a byte for a terminal). A write
    // there does not wait either.
    static OutputChannel shared(int fd, Reopen reopen = reopen_through_link);
    ~OutputChannel();
    OutputChannel(OutputChannel&& other) noexcept;
    OutputChannel& operator=(OutputChannel&& other) noexcept;
    OutputChannel(const OutputChannel&) = delete;
    OutputChannel& operator=(const OutputChannel&) = delete;

    int fd() const { return fd_; }
    bool terminal() const { return terminal_; }
    // Writes as many of the bytes as go now: their count, or -1 with errno (EAGAIN when the
    // reader takes nothing now). Safe inside a signal handler.
    ssize_t put_some(const char* data, std::size_t size) const;
    // Drops what the terminal has been given and not yet sent on; nothing for others.
    void drop_unsent() const;

    // Set once an ending signal made the program stop waiting for this place: later
    // output is not written here.
    bool given_up = false;

private:
    int fd_ = -1;
    bool owned_ = false;
    bool socket_ = false;
    bool terminal_ = false;
    // The most that one write may be given once poll said the descriptor takes bytes; 0: no
    // limit, as the descriptor never makes a write wait.
    std::size_t ready_write_limit_ = 0;
};

}  // namespace zt
