#include "machine/mapped_view.h"

#include <setjmp.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

namespace zt {

namespace {

// The look under way on this thread: the bytes it guards and where a fault in them returns
// to. Read by the signal handler, so plain data set up before the look begins.
struct LookGuard {
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    sigjmp_buf* recovery = nullptr;
};
thread_local LookGuard look_guard;

// What SIGBUS did before the handler below was put in front of it (or what was set for it
// since), and whether the handler is in place. A signal handler reaches nothing else, so this
// is process-wide state, changed only under its mutex.
struct Handlers {
    std::mutex mutex;
    struct sigaction behind {};
    bool installed = false;
};
Handlers& handlers() {
    static Handlers h;
    return h;
}

void on_sigbus(int signal_number, siginfo_t* info, void* context) {
    const LookGuard& guard = look_guard;
    const auto* address = static_cast<const uint8_t*>(info->si_addr);
    // Only a fault of the processor's names an address (in a signal sent by a process, the
    // same place holds its sender).
    if (info->si_code == BUS_ADRERR && guard.recovery != nullptr && address >= guard.begin && address < guard.end) {
        siglongjmp(*guard.recovery, 1);
    }
    // Not a guarded look's fault: the action behind this one takes it. A fault raised by the
    // processor happens again when the handler returns, now to that action; one sent by
    // another process is passed on at once.
    const struct sigaction& behind = handlers().behind;
    sigaction(signal_number, &behind, nullptr);
    if (info->si_code <= 0) {
        if ((behind.sa_flags & SA_SIGINFO) != 0 && behind.sa_sigaction != nullptr) {
            behind.sa_sigaction(signal_number, info, context);
        } else {
            raise(signal_number);
        }
    }
}

struct sigaction front_action() {
    struct sigaction action {};
    action.sa_sigaction = on_sigbus;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    return action;
}

}  // namespace

bool ensure_view_fault_handler() {
    Handlers& h = handlers();
    const std::lock_guard<std::mutex> lock(h.mutex);
    struct sigaction current {};
    if (sigaction(SIGBUS, nullptr, &current) != 0) return false;
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == on_sigbus) return true;
    // Someone set SIGBUS without going through set_sigbus_action: that action goes behind.
    h.behind = current;
    const struct sigaction front = front_action();
    h.installed = sigaction(SIGBUS, &front, nullptr) == 0;
    return h.installed;
}

void set_sigbus_action(const struct sigaction& action) {
    Handlers& h = handlers();
    const std::lock_guard<std::mutex> lock(h.mutex);
    h.behind = action;
    if (h.installed) {
        const struct sigaction front = front_action();
        if (sigaction(SIGBUS, &front, nullptr) == 0) return;
        h.installed = false;
    }
    sigaction(SIGBUS, &action, nullptr);
}

bool guarded_look(const uint8_t* data, std::size_t count, const BytesLook& look) {
    sigjmp_buf recovery;
    // The signal mask is left alone on the way back (the handler does not block SIGBUS), so
    // neither the setting nor the return costs a system call.
    if (sigsetjmp(recovery, 0) != 0) {
        look_guard = LookGuard{};
        return false;
    }
    look_guard = LookGuard{data, data + count, &recovery};
    look(std::span<const uint8_t>(data, count));
    look_guard = LookGuard{};
    return true;
}

}  // namespace zt

namespace zt {

std::optional<std::size_t> MappedWindow::view(int fd, uint64_t offset, std::size_t count, const BytesLook& look) {
    if (count > reach_bytes) return std::nullopt;
    const uint64_t window = offset / window_bytes * window_bytes;
    if (fd != fd_ || data_ == nullptr || window != offset_) {
        release();
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) <= window) {
            return std::nullopt;
        }
        if (!ensure_view_fault_handler()) return std::nullopt;
        const std::size_t length = window_bytes + reach_bytes;
        void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(window));
        if (mapped == MAP_FAILED) return std::nullopt;
        fd_ = fd;
        data_ = static_cast<const uint8_t*>(mapped);
        offset_ = window;
        mapped_ = length;
        valid_ = static_cast<std::size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size) - window, length));
    }
    const auto from = static_cast<std::size_t>(offset - window);
    // The file's end as the window knows it may have moved: a block that reaches it is read.
    if (from + count > valid_) return std::nullopt;
    if (!guarded_look(data_ + from, count, look)) return std::nullopt;
    return count;
}

MappedWindow& MappedWindow::operator=(MappedWindow&& other) noexcept {
    if (this == &other) return *this;
    release();
    fd_ = std::exchange(other.fd_, -1);
    data_ = std::exchange(other.data_, nullptr);
    offset_ = other.offset_;
    mapped_ = other.mapped_;
    valid_ = other.valid_;
    return *this;
}

void MappedWindow::release(int fd) {
    if (data_ == nullptr || (fd != -1 && fd != fd_)) return;
    ::munmap(const_cast<uint8_t*>(data_), mapped_);
    data_ = nullptr;
    fd_ = -1;
}

}  // namespace zt
