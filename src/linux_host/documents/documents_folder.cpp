#include "documents/documents_folder.h"

#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zt {

namespace {

// The documents folder as the install rules place it, from the executable's folder.
constexpr const char* documents_from_executable = ZT_DOCS_FROM_BIN;

bool is_folder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// A path without the slashes at its end, "/" itself excepted.
std::string without_end_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The home folder: HOME, else the user's entry in the password database; with why it is
// not an absolute path, when it is not.
struct HomeFolder {
    std::string path;
    std::string unusable_because;
};

HomeFolder home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        if (absolute(home)) return {home, ""};
        return {home, std::string("HOME is not an absolute path (") + home + ")"};
    }
    const std::string user = "uid " + std::to_string(::getuid());
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0) {
        return {"", "HOME is not set, and the password database cannot be read for " + user +
                        " (" + std::strerror(error) + ")"};
    }
    if (found == nullptr) {
        return {"", "HOME is not set, and " + user + " has no entry in the password database"};
    }
    const std::string dir = found->pw_dir != nullptr ? found->pw_dir : "";
    if (!absolute(dir.c_str())) {
        return {dir, "HOME is not set, and the password database gives " + user +
                         " a home that is not an absolute path (" + dir + ")"};
    }
    return {dir, ""};
}

// Whether two paths name the same folder: the same device and inode, however they are spelt.
bool same_folder(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &first) == 0 &&
           ::stat(b.c_str(), &second) == 0 && S_ISDIR(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void write_error(const std::string& line) {
    write_all(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

DocumentsFolder choose_documents_folder(const char* zt_docs, const std::string& installed,
                                        std::span<const std::string> names) {
    if (zt_docs != nullptr && zt_docs[0] != '\0') return {zt_docs, FolderSource::environment};
    PosixFiles here;
    for (const std::string& name : names) {
        if (here.status(name)) return {"", FolderSource::current};
    }
    if (is_folder(installed)) return {installed, FolderSource::installed};
    return {"", FolderSource::current};
}

std::string installed_documents_folder() {
    // The kernel's link names the executable with no symbolic link left in its path, so the
    // relative path from its folder holds as it stands. Without /proc, the path the program
    // was started by, with its links resolved, names it too (taken before the program leaves
    // the folder it was started in, from which a relative one counts). (The C++ path library
    // would link in a megabyte of the C++ runtime, whose set-up every start would pay for.)
    char buffer[PATH_MAX];
    std::string executable;
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
        executable.assign(buffer, static_cast<std::size_t>(length));
    } else if (const auto* started_as = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
               started_as != nullptr && ::realpath(started_as, buffer) != nullptr) {
        executable = buffer;
    }
    const std::size_t slash = executable.rfind('/');
    if (slash == std::string::npos) return "";
    return executable.substr(0, slash + 1) + documents_from_executable;
}

std::optional<KeptFolder> user_cache_folder(const char* xdg_cache_home, const char* home) {
    const std::string home_folder = absolute(home) ? without_end_slashes(home) : "";
    KeptFolder folder;
    // A relative XDG_CACHE_HOME is not valid and is passed over.
    if (absolute(xdg_cache_home)) {
        const std::string cache = without_end_slashes(xdg_cache_home);
        folder.path = (cache == "/" ? "" : cache) + "/ztdocs";
        const std::size_t slash = cache.rfind('/');
        folder.made_below = slash == 0 ? "/" : cache.substr(0, slash);
    } else if (!home_folder.empty()) {
        folder.path = (home_folder == "/" ? "" : home_folder) + "/.cache/ztdocs";
        folder.made_below = home_folder;
    } else {
        return std::nullopt;
    }
    const bool under_home = !home_folder.empty() && home_folder != "/" &&
                            folder.path.rfind(home_folder + "/", 0) == 0;
    folder.shown = under_home ? "~" + folder.path.substr(home_folder.size()) : folder.path;
    return folder;
}

std::optional<PosixFiles> enter_documents_folder(std::span<const std::string> document_names,
                                                 std::span<const MadeName> unpacked_names) {
    const std::string installed = installed_documents_folder();
    DocumentsFolder folder =
        choose_documents_folder(std::getenv("ZT_DOCS"), installed, document_names);
    if (!folder.path.empty() && ::chdir(folder.path.c_str()) != 0) {
        if (folder.source == FolderSource::environment) {
            write_error("ztdocs: ZT_DOCS: " + folder.path + ": " + std::strerror(errno) + "\n");
            return std::nullopt;
        }
        // An installed folder that cannot be entered: the current directory, as if there were none.
        folder = {"", FolderSource::current};
    }
    PosixFiles files;
    // The installed folder belongs to the package system, even for a user who may write it,
    // however it was reached (its own path, ZT_DOCS, the current directory, a link): it is
    // known by its device and inode.
    const bool in_installed = same_folder(".", installed);
    if (in_installed || ::access(".", W_OK) != 0) {
        const HomeFolder home = home_folder();
        KeptFolder cache = user_cache_folder(std::getenv("XDG_CACHE_HOME"), home.path.c_str())
                               .value_or(KeptFolder{.missing_because = home.unusable_because});
        cache.only_kept = in_installed;
        files.keep_made_files_in(std::move(cache), {unpacked_names.begin(), unpacked_names.end()});
    }
    return files;
}

}  // namespace zt
