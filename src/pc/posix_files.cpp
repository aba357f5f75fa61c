/*
 * Reads and writes files straight through POSIX descriptors, either as bare handles or as streams
 * with a buffer of their own. A handle goes to the caller, who must give it back to close(); a
 * stream owns its descriptor and closes it when destroyed. A stream's one buffer holds unread
 * bytes between begin_ and end_ when reading, and unsent bytes from 0 to end_ when writing, so it
 * serves one direction only. Names pass through path_of() on their way to the system. To replace a
 * file whole, write a temporary beside it, close the stream, then rename.
 */
#include "pc/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zt {

namespace {

constexpr std::size_t stream_buffer_bytes = 64 * 1024;

// Opens a file for reading; a directory fails to open, as it does on DOS.
int open_regular_for_reading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // Opening a directory read-only succeeds on POSIX, so it is turned away here. Asking the
    // descriptor, not the path, means the answer is about the very file that was opened.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FdStream::FdStream(int fd, StreamMode mode)
    : fd_(fd), mode_(mode), buffer_(new uint8_t[stream_buffer_bytes]) {}

// The result is lost here: a writer that must know its last bytes went out calls close() itself
// first.
FdStream::~FdStream() { close(); }

// Called only when the buffer is used up. Both marks go to 0 first, so a failure or the end of the
// file leaves it empty. An error is remembered and stops later reads; the end of the file is not.
bool FdStream::refill() {
    begin_ = 0;
    end_ = 0;
    if (fd_ < 0 || read_failed_) return false;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.get(), stream_buffer_bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            read_failed_ = true;
            return false;
        }
        end_ = static_cast<std::size_t>(got);
        return got > 0;
    }
}

// Bytes come back as 0 to 255, so -1 can only mean the end or an error.
int FdStream::get() {
    if (begin_ == end_ && !refill()) return -1;
    return buffer_[begin_++];
}

std::size_t FdStream::read(std::span<uint8_t> dest) {
    std::size_t done = 0;
    while (done < dest.size()) {
        if (begin_ == end_ && !refill()) break;
        const std::size_t take = std::min(dest.size() - done, end_ - begin_);
        std::memcpy(dest.data() + done, buffer_.get() + begin_, take);
        begin_ += take;
        done += take;
    }
    return done;
}

// A write may take only part of the bytes, so the loop goes on from where it stopped. The buffer
// is emptied even on failure, and the failure sticks: every later put, write and close returns
// false.
bool FdStream::flush() {
    std::size_t at = 0;
    while (at < end_ && !write_failed_) {
        const ssize_t put = ::write(fd_, buffer_.get() + at, end_ - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            write_failed_ = true;
            break;
        }
        at += static_cast<std::size_t>(put);
    }
    end_ = 0;
    return !write_failed_;
}

bool FdStream::put(uint8_t byte) {
    if (end_ == stream_buffer_bytes && !flush()) return false;
    buffer_[end_++] = byte;
    return !write_failed_;
}

bool FdStream::write(std::span<const uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (end_ == stream_buffer_bytes && !flush()) return false;
        const std::size_t take = std::min(bytes.size() - done, stream_buffer_bytes - end_);
        std::memcpy(buffer_.get() + end_, bytes.data() + done, take);
        end_ += take;
        done += take;
    }
    return !write_failed_;
}

bool FdStream::close() {
    if (fd_ < 0) return !write_failed_;
    if (mode_ == StreamMode::write_binary) flush();
    // Some file systems report a failed write only at close, so for a writer it counts as one.
    if (::close(fd_) != 0 && mode_ == StreamMode::write_binary) write_failed_ = true;
    fd_ = -1;
    return !write_failed_;
}

// With a base of "/data", "a/b" becomes "/data/a/b", while "/tmp/x" stays as it is.
std::string PosixFiles::path_of(const std::string& name) const {
    if (base_dir_.empty() || (!name.empty() && name[0] == '/')) return name;
    return base_dir_ + "/" + name;
}

std::optional<int> PosixFiles::open_read(const std::string& name) {
    const int fd = open_regular_for_reading(path_of(name));
    if (fd < 0) return std::nullopt;
    return fd;
}

// Fewer bytes than asked for mean the end of the file or an error after some had arrived; an error
// before the first byte gives nothing, and the end gives 0.
std::optional<std::size_t> PosixFiles::read(int handle, std::span<uint8_t> dest) {
    std::size_t done = 0;
    while (done < dest.size()) {
        const ssize_t got = ::read(handle, dest.data() + done, dest.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return done > 0 ? std::optional<std::size_t>(done) : std::nullopt;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool PosixFiles::seek(int handle, uint64_t offset) {
    return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void PosixFiles::close(int handle) { ::close(handle); }

std::optional<FileStatus> PosixFiles::status(const std::string& name) {
    const std::string path = path_of(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return FileStatus{S_ISDIR(st.st_mode)};
    // A dangling symbolic link is present too, so nothing is ever written through it.
    if (::lstat(path.c_str(), &st) == 0) return FileStatus{false};
    return std::nullopt;
}

std::optional<DiskFree> PosixFiles::free_space() {
    struct statvfs fs {};
    const std::string dir = base_dir_.empty() ? "." : base_dir_;
    if (::statvfs(dir.c_str(), &fs) != 0) return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes open to ordinary users; with the 1 between them the
    // three multiply to the free bytes: 1000 * 1 * 4096 = 4096000.
    return DiskFree{static_cast<uint64_t>(fs.f_bavail), 1, static_cast<uint32_t>(fs.f_frsize)};
}

bool PosixFiles::remove(const std::string& name) { return ::unlink(path_of(name).c_str()) == 0; }

std::unique_ptr<ByteStream> PosixFiles::open_stream(const std::string& name, StreamMode mode) {
    const std::string path = path_of(name);
    int fd = -1;
    if (mode == StreamMode::read_binary) {
        fd = open_regular_for_reading(path);
    } else {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0) return nullptr;
    return std::make_unique<FdStream>(fd, mode);
}

std::unique_ptr<ByteStream> PosixFiles::create_temporary_beside(const std::string& name,
                                                               std::string& temp_name) {
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // "docs/a.txt" gives "docs/.a.txt.XXXXXX". The same folder keeps both names on one file
    // system, which rename() needs.
    std::string pattern = folder + "." + base + ".XXXXXX";
    std::string path = path_of(pattern);
    std::vector<char> writable(path.begin(), path.end());
    writable.push_back('\0');
    // mkostemp writes the chosen letters over the six X's, so it needs a writable copy ending in a
    // null.
    const int fd = ::mkostemp(writable.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The same name, relative as it was given.
    temp_name = pattern.substr(0, pattern.size() - 6) +
                std::string(writable.data() + writable.size() - 7, 6);
    ::fchmod(fd, 0644);
    return std::make_unique<FdStream>(fd, StreamMode::write_binary);
}

bool PosixFiles::rename(const std::string& from, const std::string& to) {
    return ::rename(path_of(from).c_str(), path_of(to).c_str()) == 0;
}

}  // namespace zt
