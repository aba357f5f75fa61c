// What the terminal did not answer earlier in its session: a terminal that was asked where
// its cursor stands and never answered (a pty that a script drives, an editor's shell
// buffer) would make every prompt after it wait as long. The note is a file of the user's
// runtime folder ($XDG_RUNTIME_DIR/ztdocs/, which the user's login owns and which goes with
// it), one per terminal device, naming the session it was made in: a note of an earlier
// session on the same device is not this terminal's.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zt {

class UnansweredQuestionNote {
public:
    // The note of the terminal tty under runtime_dir (XDG_RUNTIME_DIR); nothing when there is
    // no such folder of the user's own, or the terminal's session cannot be told.
    static std::optional<UnansweredQuestionNote> of_terminal(int tty, const char* runtime_dir);

    // Whether the terminal did not answer earlier in this session.
    bool noted() const;
    // Records that it did not; a note that cannot be written is no fault.
    void note() const;

    const std::string& path() const { return path_; }

private:
    UnansweredQuestionNote(std::string folder, std::string path, std::string session)
        : folder_(std::move(folder)), path_(std::move(path)), session_(std::move(session)) {}

    std::string folder_;
    std::string path_;
    // The session's leader and when it started: a process id alone may come again.
    std::string session_;
};

}  // namespace zt
