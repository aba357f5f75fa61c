// The Linux PC's file work, in a child process of its own: where new files are named from the
// start (a file system without nameless files), an ending signal that comes while one is being
// written removes it before the program dies; a DOS read at an offset reads there.
#include "linux_pc/linux_pc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "support/emulated_terminal.h"
#include "support/scratch_files.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

// Exit codes of the child that tell where it went wrong.
constexpr int child_no_stream = 2;
constexpr int child_read_returned = 3;
constexpr int child_bytes_differ = 4;

std::vector<std::string> temporaries_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".ZT.DOC.", 0) == 0) found.push_back(name);
    }
    return found;
}

// Waits for the child to end, up to a limit that a busy machine keeps to; kills it when it
// does not.
std::optional<int> wait_status(pid_t child) {
    int status = 0;
    if (test::wait_until([&] { return waitpid(child, &status, WNOHANG) == child; })) return status;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return std::nullopt;
}

// In the child: no terminal and no keys, only the files (in folder) and the signals.
void child_without_terminal_in(const std::string& folder) {
    setsid();
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(child_no_stream);
}

TEST(LinuxPcFiles, EndingSignalWhileUnpackingRemovesTheNamedTemporaryFile) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        const test::ScratchFolder scratch("ztdocs-pc");
        const fs::path folder = scratch.path();
        // The packed file as a pipe that never sends: the decode waits for its input.
        const std::string packed = (folder / "ZT.CMP").string();
        ASSERT_EQ(mkfifo(packed.c_str(), 0644), 0);
        const int writer = open(packed.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            child_without_terminal_in(folder.string());
            LinuxPc pc(PosixFiles("", TemporaryFiles::always_named));
            std::string temp_name;
            auto unpacked = pc.create_temporary_beside("ZT.DOC", temp_name);
            auto input = pc.open_stream("ZT.CMP", StreamMode::read_binary);
            if (!unpacked || !input) _exit(child_no_stream);
            const uint8_t part[] = {'p', 'a', 'r', 't'};
            unpacked->write(part);
            input->get();
            _exit(child_read_returned);
        }

        // The named file is there while the child waits for the pipe.
        EXPECT_TRUE(test::wait_until([&] { return !temporaries_in(folder).empty(); }));
        EXPECT_EQ(temporaries_in(folder).size(), 1u);
        kill(child, signal_number);
        const auto status = wait_status(child);
        ASSERT_TRUE(status) << "the child did not end of the signal";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number)
            << "status " << *status;
        EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(folder / "ZT.DOC"));

        close(writer);
    }
}

TEST(LinuxPcFiles, ADosReadAtAnOffsetReadsThereWhereverThePointerStands) {
    // Reads at offsets inside, across the end of and past the end of a file, after a DOS
    // read and seek left the file pointer elsewhere: each gives the bytes at its offset, and
    // so does a view of them in place.
    const test::ScratchFolder scratch("ztdocs-pc");
    std::string text(100000, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    ASSERT_TRUE(test::write_whole_file(fs::path(scratch.path()) / "F.TXT", text));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        child_without_terminal_in(scratch.path());
        LinuxPc pc{PosixFiles()};
        const std::optional<int> handle = pc.dos_open_read("F.TXT");
        if (!handle) _exit(child_no_stream);
        std::vector<uint8_t> buffer(16384);
        pc.dos_seek(*handle, 5);
        pc.dos_read(*handle, buffer);
        for (const uint64_t offset : {uint64_t{0}, uint64_t{70000}, uint64_t{90000}, uint64_t{100000}, uint64_t{200000}}) {
            const std::optional<std::size_t> got = pc.dos_read_at(*handle, offset, buffer);
            const std::size_t expected = offset < text.size() ? std::min<std::size_t>(16384, text.size() - offset) : 0;
            if (!got || *got != expected || std::memcmp(buffer.data(), text.data() + std::min<std::size_t>(offset, text.size()), expected) != 0) {
                _exit(child_bytes_differ);
            }
            // The same bytes shown in place, where they are all there; else they are to be read.
            std::vector<uint8_t> shown(16384);
            const auto look = [&](std::span<const uint8_t> bytes) { std::memcpy(shown.data(), bytes.data(), bytes.size()); };
            const std::optional<std::size_t> viewed = pc.dos_view_at(*handle, offset, shown.size(), look);
            if (offset + shown.size() > text.size() ? viewed.has_value()
                                                    : viewed != shown.size() || shown != std::vector<uint8_t>(buffer.begin(), buffer.end())) {
                _exit(child_bytes_differ);
            }
        }
        pc.file_view_end(*handle);
        _exit(0);
    }
    const auto status = wait_status(child);
    ASSERT_TRUE(status) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

}  // namespace
}  // namespace zt
