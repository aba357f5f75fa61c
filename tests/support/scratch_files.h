// Scratch folders and whole files, for the tests, the benchmarks and the fuzz targets.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zt::test {

// A fresh folder under TMPDIR (or /tmp), removed with everything in it when it goes, even
// where a test took its owner's permissions away.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "ztdocs-test") {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no scratch folder under " + pattern);
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
            if (entry.is_directory(ignored)) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The names in the folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The file's bytes, or nothing when it cannot be opened.
inline std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's bytes, or "" when it cannot be opened.
inline std::string file_bytes(const std::filesystem::path& path) {
    return read_whole_file(path).value_or("");
}

// Makes or replaces the file with these bytes; whether all were written.
inline bool write_whole_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// Makes a file of size bytes that starts with head and ends with tail, with a hole between;
// whether the file system made it and keeps it sparse (64 MiB at most on disk). A file that
// is not sparse is removed again; one that cannot be opened throws.
inline bool make_sparse_file(const std::string& path, uint64_t size, const std::string& head,
                             const std::string& tail) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + path);
    const bool made = ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                      ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                      ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                          static_cast<ssize_t>(tail.size());
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    if (!made || static_cast<uint64_t>(st.st_blocks) * 512 > (uint64_t{64} << 20)) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace zt::test
