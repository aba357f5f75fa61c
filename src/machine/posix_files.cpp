#include "machine/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "machine/interrupted_calls.h"
#include "machine/made_from_record.h"
#include "pc_services/ascii.h"

namespace zt {

namespace {

constexpr std::size_t stream_buffer_bytes = 64 * 1024;

// Characters of the random part of a temporary name, and its length (about 82 bits).
constexpr char temp_name_alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t temp_name_random_chars = 16;
// Fresh names tried before creating a named temporary file gives up.
constexpr int temp_name_attempts = 32;

// Opens a file for reading; a directory fails to open, as it does on DOS. The open does
// not wait for a writer on a named pipe, which then reads as an empty file.
int open_regular_for_reading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The random part of a temporary file's name.
std::string random_name_part() {
    uint8_t noise[temp_name_random_chars] = {};
    if (::getrandom(noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise)) {
        // No kernel randomness: the clock and the process still make a name unlikely to clash;
        // the exclusive create below catches the rest.
        uint64_t mix = static_cast<uint64_t>(
                           std::chrono::steady_clock::now().time_since_epoch().count()) ^
                       (static_cast<uint64_t>(::getpid()) << 40);
        for (uint8_t& byte : noise) {
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<uint8_t>(mix >> 56);
        }
    }
    std::string part;
    for (const uint8_t byte : noise) {
        part.push_back(temp_name_alphabet[byte % (sizeof temp_name_alphabet - 1)]);
    }
    return part;
}

// Whether a nameless file can be given a name later through /proc/self/fd.
bool can_link_open_files() { return ::access("/proc/self/fd", X_OK) == 0; }

bool entry_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of a path, or else one of its folder whose name differs only in case.
std::optional<std::string> find_entry(const std::string& path) {
    if (entry_exists(path)) return path;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") return std::nullopt;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        if (ascii_same_but_case(leaf, entry->d_name) && (!found || *found > entry->d_name)) {
            found = entry->d_name;
        }
    }
    ::closedir(dir);
    if (!found) return std::nullopt;
    return folder + *found;
}

// Makes the folders of path below the folder below, which must be there already, each
// readable by the user alone: 0, or the error of the step that failed.
int make_private_folders_below(const std::string& path, const std::string& below) {
    struct stat st {};
    if (::stat(below.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // The slash that ends below's part of path (the root's own, for the root).
    std::size_t at = below.back() == '/' ? below.size() - 1 : below.size();
    if (path.compare(0, below.size(), below) != 0 || at >= path.size() || path[at] != '/') {
        return EINVAL;
    }
    while (at != std::string::npos) {
        const std::size_t next = path.find('/', at + 1);
        const std::string part = path.substr(0, next);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        at = next;
    }
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Why a folder that keeps files the program made for the user cannot be trusted with them,
// as a secure shell judges its own folder: it must belong to the user and let no one else
// write in it. Empty when it can be, or is not there yet (it is then made so).
std::string untrusted_because(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "";
    if (st.st_uid != ::geteuid()) {
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("others may write in it (mode ") + mode + ")";
    }
    return "";
}

// Makes the reads of a pipe, a socket or a character device answer at once, so that a
// writer that sends nothing keeps the program in the slow read wait rather than in the read.
// A pipe without any writer still reads as an empty file. Reads of disk files never wait.
void read_without_waiting_if_slow(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writes all of the bytes through write, going on after signals and short writes.
template <typename Write>
bool write_fully(const Write& write, int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::size_t at = 0;
    while (at < size) {
        const ssize_t put = retry_interrupted([&] { return write(fd, bytes + at, size - at); });
        if (put <= 0) return false;
        at += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

ssize_t FileSystemCalls::write(int fd, const void* data, std::size_t size) const {
    return ::write(fd, data, size);
}
int FileSystemCalls::fsync(int fd) const { return ::fsync(fd); }
int FileSystemCalls::close(int fd) const { return ::close(fd); }
int FileSystemCalls::linkat(int from_dir, const char* from, int to_dir, const char* to,
                            int flags) const {
    return ::linkat(from_dir, from, to_dir, to, flags);
}
int FileSystemCalls::rename(const char* from, const char* to) const { return ::rename(from, to); }
int FileSystemCalls::statvfs(const char* path, struct ::statvfs* info) const {
    return ::statvfs(path, info);
}

const FileSystemCalls& FileSystemCalls::plain() {
    // Without state: one object serves every user.
    static const FileSystemCalls calls;
    return calls;
}

void open_closed_standard_files() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is this one, as the ones below it are open.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

int free_descriptors(int wanted) {
    // Copies of standard input, made and closed again: each takes the lowest free number
    // below the limit, as any open would.
    std::vector<int> copies;
    while (static_cast<int>(copies.size()) < wanted) {
        const int copy = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) break;
        copies.push_back(copy);
    }
    for (const int copy : copies) ::close(copy);
    return static_cast<int>(copies.size());
}

void UnfinishedFiles::forget(const std::string& path) {
    std::erase(paths_, path);
}

void UnfinishedFiles::remove_all() {
    for (const std::string& path : paths_) ::unlink(path.c_str());
    paths_.clear();
}

bool write_all(int fd, const void* data, std::size_t size) {
    return write_fully(::write, fd, data, size);
}

FdStream::FdStream(int fd, StreamMode mode, SlowReadWait* slow_read_wait,
                   const FileSystemCalls& calls)
    : fd_(fd),
      mode_(mode),
      slow_read_wait_(slow_read_wait),
      calls_(&calls),
      buffer_(new uint8_t[stream_buffer_bytes]) {
    if (slow_read_wait_ != nullptr && mode_ == StreamMode::read_binary) {
        read_without_waiting_if_slow(fd_);
    }
}

std::unique_ptr<FdStream> FdStream::new_file(int fd, const FileSystemCalls& calls,
                                             std::string link_path,
                                             UnfinishedFiles* unfinished,
                                             std::string named_path) {
    auto stream = std::make_unique<FdStream>(fd, StreamMode::write_binary, nullptr, calls);
    stream->new_file_ = true;
    stream->link_path_ = std::move(link_path);
    if (unfinished != nullptr && !named_path.empty()) {
        stream->unfinished_ = unfinished;
        stream->named_path_ = std::move(named_path);
        unfinished->add(stream->named_path_);
    }
    return stream;
}

FdStream::~FdStream() {
    // A nameless file that was never closed on purpose is dropped with its descriptor.
    if (fd_ >= 0 && !link_path_.empty()) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    close();
}

bool FdStream::refill() {
    begin_ = 0;
    end_ = 0;
    if (fd_ < 0 || read_failed_) return false;
    for (;;) {
        const ssize_t got =
            retry_interrupted([&] { return ::read(fd_, buffer_.get(), stream_buffer_bytes); });
        if (got < 0 && errno == EAGAIN && slow_read_wait_ != nullptr) {
            slow_read_wait_->wait_readable(fd_, false);
            continue;
        }
        if (got < 0) {
            read_failed_ = true;
            return false;
        }
        end_ = static_cast<std::size_t>(got);
        return got > 0;
    }
}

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

std::span<const uint8_t> FdStream::buffered() {
    if (mode_ != StreamMode::read_binary) return {};
    return {buffer_.get() + begin_, end_ - begin_};
}

void FdStream::consume_buffered(std::size_t count) {
    if (mode_ == StreamMode::read_binary) begin_ += std::min(count, end_ - begin_);
}

bool FdStream::await_data_or_key() {
    if (slow_read_wait_ == nullptr || mode_ != StreamMode::read_binary || begin_ < end_ ||
        fd_ < 0 || read_failed_) {
        return true;
    }
    // The next block is read now; the end and a failure are left for get() to find again.
    for (;;) {
        const ssize_t got =
            retry_interrupted([&] { return ::read(fd_, buffer_.get(), stream_buffer_bytes); });
        if (got >= 0) {
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (errno != EAGAIN) return true;
        if (!slow_read_wait_->wait_readable(fd_, true)) return false;
    }
}

bool FdStream::flush() {
    const auto write = [this](int fd, const void* data, std::size_t size) {
        return calls_->write(fd, data, size);
    };
    if (end_ > 0 && !write_failed_ && !write_fully(write, fd_, buffer_.get(), end_)) {
        write_failed_ = true;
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

// A new file's data goes to the disk before it takes its name, so the name never stands
// for a file that is only partly there.
bool FdStream::finish_new_file() {
    if (calls_->fsync(fd_) != 0) return false;
    if (link_path_.empty()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return calls_->linkat(AT_FDCWD, self.c_str(), AT_FDCWD, link_path_.c_str(),
                          AT_SYMLINK_FOLLOW) == 0;
}

bool FdStream::close() {
    if (fd_ < 0) return !write_failed_;
    if (mode_ == StreamMode::write_binary) {
        flush();
        if (new_file_ && !write_failed_ && !finish_new_file()) write_failed_ = true;
    }
    if (calls_->close(fd_) != 0 && mode_ == StreamMode::write_binary) write_failed_ = true;
    fd_ = -1;
    // Closed, the file is its writer's to rename or remove.
    if (unfinished_ != nullptr) unfinished_->forget(named_path_);
    return !write_failed_;
}

void PosixFiles::keep_made_files_in(KeptFolder folder, std::vector<MadeName> names) {
    keeps_made_files_ = true;
    kept_folder_ = std::move(folder);
    kept_names_ = std::move(names);
}

const MadeName* PosixFiles::made_name(const std::string& name) const {
    if (!keeps_made_files_) return nullptr;
    const auto found = std::find_if(kept_names_.begin(), kept_names_.end(),
                                    [&](const MadeName& made) { return made.name == name; });
    return found == kept_names_.end() ? nullptr : &*found;
}

bool PosixFiles::in_kept_folder(const std::string& path) const {
    return !kept_folder_.path.empty() && path.rfind(kept_folder_.path + "/", 0) == 0;
}

std::optional<std::string> PosixFiles::kept_folder_of(const std::string& name) const {
    if (!kept_elsewhere(name) || !in_kept_folder(path_of(name))) return std::nullopt;
    return kept_folder_.shown;
}

std::optional<std::string> PosixFiles::folder_for_new_files() {
    if (!keeps_made_files_) return base_dir_.empty() ? "." : base_dir_;
    if (kept_folder_.path.empty()) {
        kept_folder_fault_ = kept_folder_.missing_because;
        return std::nullopt;
    }
    const int error = make_private_folders_below(kept_folder_.path, kept_folder_.made_below);
    if (error != 0) {
        kept_folder_fault_ = kept_folder_.path + ": " + std::strerror(error);
        return std::nullopt;
    }
    const std::string untrusted = untrusted_because(kept_folder_.path);
    kept_folder_fault_ = untrusted.empty() ? "" : kept_folder_.path + ": " + untrusted;
    if (!untrusted.empty()) return std::nullopt;
    return kept_folder_.path;
}

void PosixFiles::drop_if_out_of_date(const std::string& name) {
    const MadeName* made = made_name(name);
    if (made == nullptr || made->source.empty()) return;
    const std::string path = path_of(name);
    if (!in_kept_folder(path) || !entry_exists(path) || path == just_made_) return;
    // A kept file whose source is gone is another folder's, and out of date here too.
    const auto source = find_entry(base_path(made->source));
    if (source && made_from_current(path, *source)) return;
    ::unlink(path.c_str());
    forget_made_from(path);
}

std::string PosixFiles::base_path(const std::string& name) const {
    return base_dir_.empty() || (!name.empty() && name[0] == '/') ? name : base_dir_ + "/" + name;
}

std::optional<std::string> PosixFiles::base_entry(const std::string& name) const {
    if (kept_folder_.only_kept && kept_elsewhere(name)) return std::nullopt;
    return find_entry(base_path(name));
}

std::string PosixFiles::path_of(const std::string& name) const {
    if (const auto found = base_entry(name)) return *found;
    if (!kept_elsewhere(name)) return base_path(name);
    // A kept folder that is missing or not to be trusted stands for nothing: its files are
    // never read.
    if (kept_folder_.path.empty() || !untrusted_because(kept_folder_.path).empty()) return "";
    const std::string kept_path = kept_folder_.path + "/" + name;
    return find_entry(kept_path).value_or(kept_path);
}

std::optional<int> PosixFiles::open_read(const std::string& name) {
    drop_if_out_of_date(name);
    const int fd = open_regular_for_reading(path_of(name));
    if (fd < 0) return std::nullopt;
    if (slow_read_wait_ != nullptr) read_without_waiting_if_slow(fd);
    return fd;
}

std::optional<std::size_t> PosixFiles::read(int handle, std::span<uint8_t> dest) {
    std::size_t done = 0;
    while (done < dest.size()) {
        const ssize_t got = retry_interrupted(
            [&] { return ::read(handle, dest.data() + done, dest.size() - done); });
        if (got < 0 && errno == EAGAIN && slow_read_wait_ != nullptr) {
            slow_read_wait_->wait_readable(handle, false);
            continue;
        }
        if (got < 0) return done > 0 ? std::optional<std::size_t>(done) : std::nullopt;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::optional<std::size_t> PosixFiles::read_at(int handle, uint64_t offset, std::span<uint8_t> dest) {
    std::size_t done = 0;
    while (done < dest.size()) {
        const ssize_t got = retry_interrupted([&] {
            return ::pread(handle, dest.data() + done, dest.size() - done,
                           static_cast<off_t>(offset + done));
        });
        if (got < 0) return done > 0 ? std::optional<std::size_t>(done) : std::nullopt;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool PosixFiles::seek(int handle, uint64_t offset) {
    return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<uint64_t> PosixFiles::seek_end(int handle) {
    const off_t end = ::lseek(handle, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    return static_cast<uint64_t>(end);
}

void PosixFiles::close(int handle) {
    window_.release(handle);
    ::close(handle);
}

std::optional<FileStatus> PosixFiles::status(const std::string& name) {
    // A look at the name begins every action on it: the file made last is judged too.
    just_made_.clear();
    drop_if_out_of_date(name);
    const std::string path = path_of(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return FileStatus{S_ISDIR(st.st_mode)};
    // A dangling symbolic link is present too, so nothing is ever written through it.
    if (::lstat(path.c_str(), &st) == 0) return FileStatus{false};
    return std::nullopt;
}

std::optional<DiskFree> PosixFiles::free_space() {
    struct statvfs fs {};
    const auto folder = folder_for_new_files();
    if (!folder || calls_->statvfs(folder->c_str(), &fs) != 0) return std::nullopt;
    // Blocks free to an unprivileged user, in units of the fragment size.
    const unsigned long unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    return DiskFree{static_cast<uint64_t>(fs.f_bavail), 1, static_cast<uint32_t>(unit)};
}

bool PosixFiles::remove(const std::string& name) {
    const std::string path = path_of(name);
    if (::unlink(path.c_str()) != 0) return false;
    if (in_kept_folder(path)) forget_made_from(path);
    return true;
}

std::unique_ptr<ByteStream> PosixFiles::open_stream(const std::string& name, StreamMode mode) {
    if (mode == StreamMode::read_binary) drop_if_out_of_date(name);
    const std::string path = path_of(name);
    int fd = -1;
    if (mode == StreamMode::read_binary) {
        fd = open_regular_for_reading(path);
        if (fd >= 0) note_source_read(name, fd, path);
    } else {
        if (kept_elsewhere(name) && !folder_for_new_files()) return nullptr;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0) return nullptr;
    return std::make_unique<FdStream>(fd, mode, slow_read_wait_, *calls_);
}

std::unique_ptr<ByteStream> PosixFiles::create_temporary_beside(const std::string& name,
                                                               std::string& temp_name) {
    const std::size_t slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // A name kept elsewhere and not in the base folder gets its temporary file in the kept
    // folder, under a full path, so that the rename stays within that folder.
    if (kept_elsewhere(name) && !base_entry(name)) {
        const auto kept = folder_for_new_files();
        if (!kept) return nullptr;
        folder = *kept + "/";
    }
    const std::string folder_path = folder.empty() ? path_of(".") : path_of(folder);

    if (temporaries_ == TemporaryFiles::nameless_when_possible && can_link_open_files()) {
        const int fd = ::open(folder_path.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temp_name = folder + "." + base + "." + random_name_part();
            return FdStream::new_file(fd, *calls_, path_of(temp_name));
        }
    }
    // The file system keeps no nameless files: a named one, created exclusively so that
    // nothing already there (a symbolic link included) is opened.
    for (int attempt = 0; attempt < temp_name_attempts; ++attempt) {
        const std::string candidate = folder + "." + base + "." + random_name_part();
        const int fd = ::open(path_of(candidate).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temp_name = candidate;
            return FdStream::new_file(fd, *calls_, "", &unfinished_, path_of(candidate));
        }
        if (errno != EEXIST) break;
    }
    return nullptr;
}

void PosixFiles::note_source_read(const std::string& name, int fd, const std::string& path) {
    for (const MadeName& made : kept_names_) {
        if (made.source.empty() || made.source != name) continue;
        std::erase_if(sources_read_, [&](const auto& read) { return read.first == made.name; });
        if (auto record = record_of_open_source(fd, path)) {
            sources_read_.emplace_back(made.name, std::move(*record));
        }
    }
}

bool PosixFiles::rename(const std::string& from, const std::string& to) {
    const std::string target = path_of(to);
    const MadeName* made = made_name(to);
    const bool kept = made != nullptr && in_kept_folder(target);
    // The record of the file replaced goes first, so that the new file never stands beside it.
    if (kept) forget_made_from(target);
    if (calls_->rename(path_of(from).c_str(), target.c_str()) != 0) return false;
    // A kept file remembers the source it was made from, as that was opened; one without a
    // record (the record could not be written, or the source was no regular file) is made
    // again at the next look, which costs time and never shows a wrong manual.
    const auto read = std::find_if(sources_read_.begin(), sources_read_.end(), [&](const auto& entry) {
        return made != nullptr && entry.first == made->name;
    });
    if (read != sources_read_.end()) {
        if (kept) record_made_from(target, read->second);
        sources_read_.erase(read);
    }
    just_made_ = kept ? target : "";
    return true;
}

}  // namespace zt
