#include "session/output_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace zt {

OutputChannel OutputChannel::borrowed(int fd, bool terminal) {
    OutputChannel channel;
    channel.fd_ = fd;
    channel.terminal_ = terminal;
    return channel;
}

OutputChannel OutputChannel::shared(int fd) {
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
    // The kernel's link to the open file opens the pipe or terminal itself afresh: a
    // description whose mode is the program's alone. (For a pipe whose reader has gone, the
    // open is refused and the shared descriptor's write tells that.)
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int own = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) return channel;
    channel.fd_ = own;
    channel.owned_ = true;
    channel.terminal_ = terminal;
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
      terminal_(other.terminal_) {}

OutputChannel& OutputChannel::operator=(OutputChannel&& other) noexcept {
    if (this != &other) {
        if (owned_) close(fd_);
        given_up = other.given_up;
        fd_ = std::exchange(other.fd_, -1);
        owned_ = std::exchange(other.owned_, false);
        socket_ = other.socket_;
        terminal_ = other.terminal_;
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
    return write(fd_, data, size);
}

void OutputChannel::drop_unsent() const {
    if (terminal_) tcflush(fd_, TCOFLUSH);
}

}  // namespace zt
