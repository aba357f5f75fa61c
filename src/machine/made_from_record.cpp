#include "machine/made_from_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "machine/interrupted_calls.h"
#include "machine/posix_files.h"

namespace zt {

namespace {

// A record is one short line; anything longer is not one.
constexpr std::size_t longest_record = PATH_MAX + 64;

// The record's path for a made file.
std::string made_from_record_path(const std::string& made_path) { return made_path + ".source"; }

// The source as a record names it: its file, size, modification time to the nanosecond,
// and the path with every link resolved, so that two spellings of one file agree.
std::optional<SourceRecord> record_of(const struct stat& st, const std::string& source_path) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    char* resolved = ::realpath(source_path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    SourceRecord record{std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
                        std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                        "." + std::to_string(st.st_mtim.tv_nsec) + " " + resolved + "\n"};
    std::free(resolved);
    return record;
}

std::optional<std::string> read_record(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t got = retry_interrupted([&] { return ::read(fd, buffer, sizeof buffer); });
        if (got <= 0 || text.size() + static_cast<std::size_t>(got) > longest_record) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

}  // namespace

std::optional<SourceRecord> record_of_open_source(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return record_of(st, path);
}

bool record_made_from(const std::string& made_path, const SourceRecord& source) {
    const std::string path = made_from_record_path(made_path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    const bool written = write_all(fd, source.line.data(), source.line.size());
    return ::close(fd) == 0 && written;
}

bool made_from_current(const std::string& made_path, const std::string& source_path) {
    struct stat st {};
    if (::stat(source_path.c_str(), &st) != 0) return false;
    const auto now = record_of(st, source_path);
    const auto record = read_record(made_from_record_path(made_path));
    return now && record && now->line == *record;
}

void forget_made_from(const std::string& made_path) { ::unlink(made_from_record_path(made_path).c_str()); }

}  // namespace zt
