#include "session/unanswered_question_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "machine/interrupted_calls.h"

namespace zt {

namespace {

// The longest note read: a process id and a start time, in digits.
constexpr std::size_t longest_note = 64;

// A folder of the user's alone: a directory (not a link to one) that belongs to the user and
// that neither the group nor others may write in.
bool folder_of_own(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The whole of a small file, without following a link; nothing when it cannot be read.
std::optional<std::string> small_file(const std::string& path, std::size_t most) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string text(most, '\0');
    std::size_t got = 0;
    while (got < most) {
        const ssize_t count = retry_interrupted([&] { return read(fd, text.data() + got, most - got); });
        if (count <= 0) break;
        got += static_cast<std::size_t>(count);
    }
    close(fd);
    text.resize(got);
    return text;
}

// The fields of a process's /proc stat, from the third on (the command's name before them,
// in parentheses, may hold anything).
std::optional<std::vector<std::string>> stat_fields(pid_t pid) {
    const auto stat = small_file("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) return std::nullopt;
    const std::size_t name_end = stat->rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::vector<std::string> fields = {"", "", ""};
    std::size_t at = name_end + 1;
    while (at < stat->size()) {
        while (at < stat->size() && (*stat)[at] == ' ') ++at;
        const std::size_t end = std::min(stat->find(' ', at), stat->size());
        if (end > at) fields.push_back(stat->substr(at, end - at));
        at = end;
    }
    return fields;
}

}  // namespace

std::optional<UnansweredQuestionNote> UnansweredQuestionNote::of_terminal(int tty, const char* runtime_dir) {
    if (tty < 0 || runtime_dir == nullptr || runtime_dir[0] != '/') return std::nullopt;
    const std::string runtime = runtime_dir;
    if (!folder_of_own(runtime)) return std::nullopt;
    // The session's leader: its controlling terminal's device number (the 7th field), the
    // same for every process of the session, and its start time (the 22nd).
    const pid_t leader = tcgetsid(tty);
    if (leader <= 0) return std::nullopt;
    const auto fields = stat_fields(leader);
    constexpr std::size_t terminal_field = 7;
    constexpr std::size_t start_field = 22;
    if (!fields || fields->size() <= start_field || (*fields)[terminal_field] == "0") return std::nullopt;
    const std::string folder = runtime + "/ztdocs";
    return UnansweredQuestionNote(folder, folder + "/unanswered-tty-" + (*fields)[terminal_field],
                                  std::to_string(leader) + " " + (*fields)[start_field] + "\n");
}

bool UnansweredQuestionNote::noted() const {
    if (!folder_of_own(folder_)) return false;
    return small_file(path_, longest_note) == session_;
}

void UnansweredQuestionNote::note() const {
    if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (!folder_of_own(folder_)) return;
    // Written whole under another name, then put in place: a reader never sees half a note.
    const std::string temporary = path_ + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const bool written = write(fd, session_.data(), session_.size()) == static_cast<ssize_t>(session_.size());
    close(fd);
    if (!written || rename(temporary.c_str(), path_.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace zt
