#include "session/output_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>

namespace zt {

OutputChannel OutputChannel::borrowed(int fd, bool terminal) {
    OutputChannel channel;
    channel.fd_ = fd;
    channel.terminal_ = terminal;
    return channel;
}

namespace {

constexpr int reopen_flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The terminal open on fd opened afresh by its device's name (which the C library finds
// in /dev when there is no /proc), when the name still stands for that device.
int reopen_terminal_by_name(int fd, const struct stat& st) {
    char name[256];
    if (ttyname_r(fd, name, sizeof name) != 0) return -1;
    const int own = open(name, reopen_flags);
    struct stat opened {};
    if (own >= 0 && (fstat(own, &opened) != 0 || opened.st_rdev != st.st_rdev)) {
        close(own);
        return -1;
    }
    return own;
}

// Moves up to PIPE_BUF of the bytes into the pipe open on fd without waiting, whatever the
// mode of its description: they go into a pipe of the program's own, which splice empties
// into the other without waiting (SPLICE_F_NONBLOCK acts on the pipes themselves, so no
// other writer can make it wait). What was not moved is dropped with the relay. The count
// moved, or -1 with errno.
ssize_t relay_into_pipe(int fd, const char* data, std::size_t size) {
    int relay[2];
    if (pipe2(relay, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    ssize_t moved = write(relay[1], data, std::min<std::size_t>(size, PIPE_BUF));
    if (moved > 0) {
        moved = splice(relay[0], nullptr, fd, nullptr, static_cast<std::size_t>(moved), SPLICE_F_NONBLOCK);
    }
    const int error = errno;
    close(relay[0]);
    close(relay[1]);
    errno = error;
    return moved;
}

}  // namespace

int OutputChannel::reopen_through_link(int fd) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return open(self.c_str(), reopen_flags);
}

OutputChannel OutputChannel::shared(int fd, Reopen reopen) {
    OutputChannel channel;
    channel.fd_ = fd;
    struct stat st {};
    if (fstat(fd, &st) != 0) return channel;
    if (S_ISSOCK(st.st_mode)) {
        channel.socket_ = true;
        return channel;
    }
    const bool terminal = S_ISCHR(st.st_mode) && isatty(fd) != 0;
    if (!S_ISFIFO(st.st_mode) && !terminal) return channel;
    channel.terminal_ = terminal;
    // The pipe or terminal itself opened afresh: a description whose mode is the program's
    // alone. (For a pipe whose reader has gone, the open is refused and the shared
    // descriptor's write tells that.)
    int own = reopen(fd);
    if (own < 0 && terminal) own = reopen_terminal_by_name(fd, st);
    if (own < 0) {
        // A pipe takes PIPE_BUF bytes at once whenever poll says it takes any; a terminal,
        // which may have room for a single byte, one.
        channel.ready_write_limit_ = terminal ? 1 : PIPE_BUF;
        return channel;
    }
    channel.fd_ = own;
    channel.owned_ = true;
    return channel;
}

OutputChannel::~OutputChannel() {
    if (owned_) close(fd_);
}

OutputChannel::OutputChannel(OutputChannel&& other) noexcept
    : given_up(other.given_up),
      fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)),
      socket_(other.socket_),
      terminal_(other.terminal_),
      ready_write_limit_(other.ready_write_limit_) {}

OutputChannel& OutputChannel::operator=(OutputChannel&& other) noexcept {
    if (this != &other) {
        if (owned_) close(fd_);
        given_up = other.given_up;
        fd_ = std::exchange(other.fd_, -1);
        owned_ = std::exchange(other.owned_, false);
        socket_ = other.socket_;
        terminal_ = other.terminal_;
        ready_write_limit_ = other.ready_write_limit_;
    }
    return *this;
}

ssize_t OutputChannel::put_some(const char* data, std::size_t size) const {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    // A reader that went away is a failed write, never the end of the program.
    if (socket_) return send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (ready_write_limit_ == 0) return write(fd_, data, size);
    // A description that may make a write wait. A pipe takes the bytes through a relay;
    // where there is none (no descriptors left for it, no splice), it is written as a
    // terminal is: only when it takes bytes now (or has an error to tell), and no more than
    // it surely takes at once.
    if (!terminal_) {
        const ssize_t moved = relay_into_pipe(fd_, data, size);
        if (moved >= 0 || errno == EAGAIN || errno == EPIPE) return moved;
    }
    pollfd watch{fd_, POLLOUT, 0};
    const int ready = poll(&watch, 1, 0);
    if (ready < 0) return -1;
    if (ready == 0) {
        errno = EAGAIN;
        return -1;
    }
    return write(fd_, data, std::min(size, ready_write_limit_));
}

void OutputChannel::drop_unsent() const {
    if (terminal_) tcflush(fd_, TCOFLUSH);
}

}  // namespace zt
