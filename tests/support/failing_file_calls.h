// File system calls that fail on purpose, for the tests of the file services and of what
// stands on them: a disk that refuses data at a write, a sync or a close, a link or a rename
// refused, writes that take only part of their bytes or are interrupted by a signal.
#pragma once

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>

#include "machine/posix_files.h"

namespace zt::test {

struct FailingFileCalls : FileSystemCalls {
    enum class Call { none, write, fsync, close, linkat, rename };

    // The call that fails, with this error.
    Call failing = Call::none;
    int error = EIO;
    // Writes that go through before the failing write fails every one after them.
    int writes_before_failing = 0;
    // The most bytes one write takes: more makes a short write.
    std::size_t most_per_write = static_cast<std::size_t>(-1);
    // Every other write is interrupted by a signal before it takes a byte.
    bool interrupt_every_other_write = false;
    // What statvfs answers in place of the file system, when set.
    std::optional<struct ::statvfs> free_space;

    // How many calls failed on purpose: a test whose fault was never met proves nothing.
    mutable int failures = 0;

    ssize_t write(int fd, const void* data, std::size_t size) const override {
        ++writes_;
        if (interrupt_every_other_write && writes_ % 2 == 0) return fail(EINTR);
        if (failing == Call::write && writes_ > writes_before_failing) return fail(error);
        return ::write(fd, data, size < most_per_write ? size : most_per_write);
    }
    int fsync(int fd) const override {
        return failing == Call::fsync ? fail(error) : ::fsync(fd);
    }
    // The descriptor goes either way, as the system's close lets it go even when it reports
    // that earlier writes did not reach the disk.
    int close(int fd) const override {
        const int closed = ::close(fd);
        return failing == Call::close ? fail(error) : closed;
    }
    int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) const override {
        return failing == Call::linkat ? fail(error) : ::linkat(from_dir, from, to_dir, to, flags);
    }
    int rename(const char* from, const char* to) const override {
        return failing == Call::rename ? fail(error) : ::rename(from, to);
    }
    int statvfs(const char* path, struct ::statvfs* info) const override {
        if (!free_space) return ::statvfs(path, info);
        *info = *free_space;
        return 0;
    }

private:
    int fail(int code) const {
        if (code != EINTR) ++failures;
        errno = code;
        return -1;
    }

    mutable int writes_ = 0;
};

}  // namespace zt::test
