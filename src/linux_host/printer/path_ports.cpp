#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "machine/clock.h"
#include "machine/interrupted_calls.h"
#include "printer/printer_ports.h"

namespace zt {

namespace {

// Device numbers of the parallel ports, and of the USB printers (the first 16 minors of
// the USB character major).
constexpr unsigned parallel_printer_major = 6;
constexpr unsigned usb_major = 180;
constexpr unsigned usb_printer_minors = 16;

// What the parallel port's lines say is wrong, for a status with a fault bit.
std::string describe_lines(uint8_t status) {
    if (status & printer_out_of_paper) return "the printer reports that it is out of paper";
    if (status & printer_timed_out) return "the printer did not answer";
    return "the printer reports an error";
}

// The pause between tries at a device whose poll says it is writable when it is not.
constexpr int64_t retry_pause_ms = 5;
// The longest step of a wait for a device to take a byte.
constexpr int64_t wait_step_ms = 50;

// Writes one byte into a pipe with SIGPIPE held back, so a pipe without a reader is a
// failed write (EPIPE) instead of the end of the program; a SIGPIPE raised here is taken
// off again.
ssize_t write_byte_to_pipe(int fd, uint8_t ch) {
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    ssize_t written = write(fd, &ch, 1);
    const int error = errno;
    if (written < 0 && error == EPIPE && !was_pending) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_set, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    errno = error;
    return written;
}

}  // namespace

FilePrinterPort::~FilePrinterPort() {
    if (fd_ >= 0) ::close(fd_);
}

uint8_t FilePrinterPort::fault(const std::string& reason) {
    last_fault_ = path_ + ": " + reason;
    return printer_io_error;
}

bool FilePrinterPort::open_file() {
    if (fd_ >= 0) return true;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    return fd_ >= 0;
}

uint8_t FilePrinterPort::status() {
    if (!refusal_.empty()) return fault(refusal_);
    return open_file() ? printer_ready_status : fault(std::strerror(errno));
}

uint8_t FilePrinterPort::print(uint8_t ch) {
    if (!refusal_.empty()) return fault(refusal_);
    if (!open_file()) return fault(std::strerror(errno));
    const ssize_t written = retry_interrupted([&] { return ::write(fd_, &ch, 1); });
    if (written == 1) return printer_ready_status;
    return fault(std::strerror(written < 0 ? errno : EIO));
}

// The file has each byte once it is written; a close that fails is noted but asks for no
// retry, which would append the document again.
uint8_t FilePrinterPort::end_document() {
    if (fd_ >= 0) {
        // Appended bytes whose close fails may not be in the file.
        if (::close(fd_) != 0) fault(std::strerror(errno));
        fd_ = -1;
    }
    return printer_ready_status;
}

DevicePrinterPort::~DevicePrinterPort() {
    if (fd_ >= 0) ::close(fd_);
}

uint8_t DevicePrinterPort::fault(uint8_t status, const std::string& reason) {
    last_fault_ = path_ + ": " + reason;
    return status;
}

bool DevicePrinterPort::open_device() {
    if (fd_ >= 0) return true;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat info {};
    if (fstat(fd_, &info) != 0) return true;
    is_pipe_ = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    if (S_ISCHR(info.st_mode)) {
        const unsigned major_number = major(info.st_rdev);
        printer_class_ = major_number == parallel_printer_major ||
                         (major_number == usb_major && minor(info.st_rdev) < usb_printer_minors);
    }
    return true;
}

uint8_t DevicePrinterPort::line_status() {
    int lines = 0;
    if (ioctl(fd_, LPGETSTATUS, &lines) != 0) return printer_ready_status;
    return bios_status_from_lines(lines);
}

uint8_t DevicePrinterPort::write_error_status(int error) {
    if (error == ENOSPC && printer_class_)
        return fault(printer_out_of_paper, "the printer reports that it is out of paper");
    return fault(printer_io_error, std::strerror(error));
}

uint8_t DevicePrinterPort::status() {
    if (!open_device()) return fault(printer_io_error, std::strerror(errno));
    const uint8_t status = line_status();
    return (status & printer_fault_mask) ? fault(status, describe_lines(status)) : status;
}

uint8_t DevicePrinterPort::print(uint8_t ch) {
    if (!open_device()) return fault(printer_io_error, std::strerror(errno));
    const int64_t deadline = monotonic_milliseconds() + timeout_ms_;
    bool polled_ready = false;
    for (;;) {
        const ssize_t written = retry_interrupted(
            [&] { return is_pipe_ ? write_byte_to_pipe(fd_, ch) : ::write(fd_, &ch, 1); });
        // The byte is taken. The lines are not asked after each byte (on a USB printer that
        // is a request to the printer): a fault shows as the next byte's failed write.
        if (written == 1) return printer_ready_status;
        const int error = written < 0 ? errno : EAGAIN;
        if (error != EAGAIN && error != EWOULDBLOCK) return write_error_status(error);

        const auto timed_out = [this] {
            return fault(printer_timed_out, "the device took no byte within " +
                                                std::to_string(timeout_ms_) + " ms");
        };
        int64_t left = deadline - monotonic_milliseconds();
        if (left <= 0) return timed_out();
        // The parallel port driver has no poll of its own and always looks writable.
        if (polled_ready) {
            const timespec pause{0, static_cast<long>(std::min(left, retry_pause_ms) * 1000000)};
            nanosleep(&pause, nullptr);
            left = deadline - monotonic_milliseconds();
            if (left <= 0) return timed_out();
        }
        // The wait goes in short steps, so that the program answers its signals meanwhile.
        pollfd writable{fd_, POLLOUT, 0};
        const int ready = poll(&writable, 1, static_cast<int>(std::min(left, wait_step_ms)));
        if (ready < 0 && errno != EINTR) return fault(printer_io_error, std::strerror(errno));
        if (ready == 0 && waiting_) waiting_();
        polled_ready = ready > 0;
    }
}

// The device has each byte once it is written, and is let go between documents.
uint8_t DevicePrinterPort::end_document() {
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && errno != EINTR) fault(printer_io_error, std::strerror(errno));
        fd_ = -1;
    }
    return printer_ready_status;
}

}  // namespace zt
