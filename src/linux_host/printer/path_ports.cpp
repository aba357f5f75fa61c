#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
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

}  // namespace

FilePrinterPort::~FilePrinterPort() {
    write_taken();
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

bool FilePrinterPort::write_taken() {
    std::size_t done = 0;
    while (done < taken_.size()) {
        const ssize_t written = retry_interrupted(
            [&] { return ::write(fd_, taken_.data() + done, taken_.size() - done); });
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        fault(std::strerror(written < 0 ? errno : EIO));
        break;
    }
    taken_.erase(taken_.begin(), taken_.begin() + static_cast<std::ptrdiff_t>(done));
    write_failed_ = !taken_.empty();
    return !write_failed_;
}

uint8_t FilePrinterPort::status() {
    if (!refusal_.empty()) return fault(refusal_);
    if (!open_file()) return fault(std::strerror(errno));
    return write_taken() ? printer_ready_status : printer_io_error;
}

uint8_t FilePrinterPort::print(uint8_t ch) {
    if (!refusal_.empty()) return fault(refusal_);
    if (!open_file()) return fault(std::strerror(errno));
    if ((write_failed_ || taken_.size() >= block_size) && !write_taken()) return printer_io_error;
    taken_.push_back(ch);
    return printer_ready_status;
}

PrintRun FilePrinterPort::print_run(std::span<const uint8_t> bytes) {
    if (!refusal_.empty() || fd_ < 0 || write_failed_ || taken_.size() >= block_size) {
        return PrinterPort::print_run(bytes);
    }
    PrintRun run;
    run.taken = std::min(bytes.size(), block_size - taken_.size());
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(run.taken);
    taken_.insert(taken_.end(), bytes.begin(), end);
    return run;
}

void FilePrinterPort::close_file() {
    // Appended bytes whose close fails may not be in the file; a retry would append the
    // document again, so it is only noted.
    if (fd_ >= 0 && ::close(fd_) != 0) fault(std::strerror(errno));
    fd_ = -1;
}

// The file has the document once every byte taken is written.
uint8_t FilePrinterPort::end_document() {
    if (fd_ >= 0 && !write_taken()) return printer_io_error;
    close_file();
    return printer_ready_status;
}

void FilePrinterPort::abandon_document() {
    if (fd_ >= 0) write_taken();
    taken_.clear();
    write_failed_ = false;
    close_file();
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
        const ssize_t written = retry_interrupted([&] { return ::write(fd_, &ch, 1); });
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
        // The wait goes in short steps, so that the program answers its signals meanwhile,
        // and the program hears of it before each step.
        if (waiting_) waiting_();
        pollfd writable{fd_, POLLOUT, 0};
        const int ready = poll(&writable, 1, static_cast<int>(std::min(left, wait_step_ms)));
        if (ready < 0 && errno != EINTR) return fault(printer_io_error, std::strerror(errno));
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
