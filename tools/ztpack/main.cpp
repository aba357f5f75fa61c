// ztpack: packs a text into the manual's packed format, or unpacks one with the system's
// own decoder. For whoever edits the manual; not part of the system itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine/interrupted_calls.h"
#include "machine/posix_files.h"
#include "unpack/lzss.h"
#include "ztpack/packer.h"

namespace {

// The status tells a script where the run stopped: 2 means the command line did not parse and no
// file was opened, 1 means that opening, checking, reading or writing failed.
constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

constexpr const char* usage_text =
    "Usage: ztpack [--greedy] INPUT OUTPUT\n"
    "  or:  ztpack -d INPUT OUTPUT\n"
    "  or:  ztpack OPTION\n";
constexpr const char* help_text =
    "Packs INPUT into OUTPUT in the Zandertoft manual's packed format, or unpacks it.\n"
    "INPUT or OUTPUT '-' stands for standard input or output.\n"
    "\n"
    "Options:\n"
    "  -d             unpack INPUT into OUTPUT\n"
    "      --greedy   pack with the longest match at each step instead of the fewest\n"
    "                 bits; it is there to compare the two and makes larger files\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n";
constexpr const char* version_text =
    "ztpack " ZT_VERSION "\n"
    "Copyright (C) " ZT_COPYRIGHT "\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

enum class Action { pack, pack_greedy, unpack };

struct Options {
    Action action = Action::pack;
    std::string input;
    std::string output;
};

// Options and names may come in any order, and the later of -d and --greedy wins: "-d --greedy a
// b" packs greedily. Anything but exactly two names returns false, and main then prints the usage.
bool parse_options(int argc, char** argv, Options& options) {
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-d") {
            options.action = Action::unpack;
        } else if (arg == "--greedy") {
            // A lone "-" has size 1 and so falls through to the names; a file whose own name
            // starts with a dash has to be given as "./-x".
            options.action = Action::pack_greedy;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "ztpack: unknown option %s\n", arg.c_str());
            return false;
        } else {
            names.push_back(arg);
        }
    }
    if (names.size() != 2) return false;
    options.input = names[0];
    options.output = names[1];
    return true;
}

std::string shown_name(const std::string& name, bool is_output) {
    if (name != "-") return name;
    return is_output ? "standard output" : "standard input";
}

// Returns the exit status so that main can report and leave in one statement. The caller's
// strerror(errno) is evaluated before the fprintf here can change errno.
int fail(const std::string& name, const char* what) {
    std::fprintf(stderr, "ztpack: %s: %s\n", name.c_str(), what);
    return exit_failed;
}

// A file descriptor as a byte stream without a buffer of its own: the decoder and the packer
// move large blocks, which go straight to and from the kernel.
class DirectFdStream : public zt::ByteStream {
public:
    // Takes over the descriptor, standard input and output included: the destructor closes it.
    explicit DirectFdStream(int fd) : fd_(fd) {}
    ~DirectFdStream() override { close(); }
    DirectFdStream(const DirectFdStream&) = delete;
    DirectFdStream& operator=(const DirectFdStream&) = delete;

    int get() override {
        uint8_t byte = 0;
        // A byte comes back as 0 to 255, so 0xFF stays distinct from -1. Both end of input and an
        // error give -1; read_failed() tells them apart.
        return read({&byte, 1}) == 1 ? byte : -1;
    }
    std::size_t read(std::span<uint8_t> dest) override {
        std::size_t done = 0;
        // A pipe or terminal may hand over less than was asked, while the packer takes a short
        // count for the end of the input. If 65536 bytes are wanted and a pipe gives 4096 at a
        // time, this goes round 16 times instead of ending the text at 4096.
        while (done < dest.size() && fd_ >= 0) {
            const ssize_t got = zt::retry_interrupted(
                [&] { return ::read(fd_, dest.data() + done, dest.size() - done); });
            if (got < 0) read_failed_ = true;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }
    bool put(uint8_t byte) override { return write({&byte, 1}); }
    bool write(std::span<const uint8_t> bytes) override {
        // A failure sticks: nothing more is written after it, so no later block can land behind a
        // gap. The packer's writer ignores these results and relies on close() to report them.
        if (!write_failed_ && !zt::write_all(fd_, bytes.data(), bytes.size())) write_failed_ = true;
        return !write_failed_;
    }
    bool read_failed() const override { return read_failed_; }
    bool close() override {
        // Some systems report a delayed write error only at close, so it counts as a failed write.
        // Setting fd_ to -1 lets the destructor call this again after main has, without closing a
        // descriptor twice.
        if (fd_ >= 0 && ::close(fd_) != 0) write_failed_ = true;
        fd_ = -1;
        return !write_failed_;
    }

private:
    int fd_;
    bool read_failed_ = false;
    bool write_failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        // The third character is enough to tell "--help" from "--version", the only two that get
        // here.
        const bool help = argv[1][2] == 'h';
        const std::string text = help ? std::string(usage_text) + help_text : version_text;
        if (zt::write_all(STDOUT_FILENO, text.data(), text.size())) return exit_ok;
        std::fprintf(stderr, "ztpack: write error: %s\n", std::strerror(errno));
        return exit_failed;
    }
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fputs(usage_text, stderr);
        std::fputs("Try 'ztpack --help' for more.\n", stderr);
        return exit_usage;
    }
    const std::string input_name = shown_name(options.input, false);
    const std::string output_name = shown_name(options.output, true);

    const int input_fd =
        options.input == "-" ? STDIN_FILENO : ::open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (input_fd < 0) return fail(input_name, std::strerror(errno));
    struct stat input_status {};
    if (::fstat(input_fd, &input_status) != 0) return fail(input_name, std::strerror(errno));
    // Opening a directory for reading succeeds, and only the read would fail, by which time the
    // output would already be emptied.
    if (S_ISDIR(input_status.st_mode)) return fail(input_name, "is a directory");
    DirectFdStream input(input_fd);

    int output_fd = STDOUT_FILENO;
    bool output_is_file = false;
    if (options.output != "-") {
        // Opening the output empties it, so it must not be the input.
        struct stat output_status {};
        // Device and inode also match through links, other spellings of the path and redirection,
        // as in "ztpack - a < a". If stat fails, usually because there is no such file yet, the
        // open below decides.
        if (::stat(options.output.c_str(), &output_status) == 0 &&
            output_status.st_dev == input_status.st_dev &&
            output_status.st_ino == input_status.st_ino) {
            return fail(output_name, "is the input file");
        }
        output_fd = ::open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (output_fd < 0) return fail(output_name, std::strerror(errno));
        // Only a regular file may be deleted after a failure; a device or a named pipe given as
        // OUTPUT stays.
        output_is_file = ::fstat(output_fd, &output_status) == 0 && S_ISREG(output_status.st_mode);
    }
    DirectFdStream output(output_fd);

    bool read_ok = true;
    if (options.action == Action::unpack) {
        auto decoder = std::make_unique<zt::LzssDecoder>();
        decoder->unpack_to_stream(input, output);
        read_ok = !input.read_failed();
    } else {
        const auto mode = options.action == Action::pack ? zt::ParseMode::optimal
                                                         : zt::ParseMode::greedy;
        read_ok = zt::lzss_pack(input, output, mode);
    }
    // Closed before the outcome is judged, since the result covers every earlier write as well as
    // the close itself.
    const bool written = output.close();
    input.close();

    if (read_ok && written) return exit_ok;
    // What was written is not the whole result; a file of it would be taken for one.
    if (output_is_file) ::unlink(options.output.c_str());
    // If both sides failed, the read error is the one reported.
    if (!read_ok) return fail(input_name, "read error");
    return fail(output_name, "write error (is the disk full?)");
}
