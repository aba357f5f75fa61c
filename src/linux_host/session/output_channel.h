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
    // A descriptor shared with other programs (standard output or error), whose own mode
    // must stay as it is: a pipe or a terminal is opened again as a description of the
    // program's own that does not block, a socket is sent to without waiting, anything else
    // is written as it is. Where the reopening is refused, writes may wait as they would.
    static OutputChannel shared(int fd);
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
};

}  // namespace zt
