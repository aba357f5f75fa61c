// Reads of slow files (pipes) wait in the file waits, never in the read itself; reads of
// disk files never wait there.
#include "pc/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace zt {
namespace {

// Waits that stand for the user: the first wait is answered by the pipe's writer sending a
// byte, or, where keys count, by a key.
struct ScriptedWaits : FileWaits {
    int writer = -1;
    bool key_typed = false;
    int waits = 0;

    bool wait_readable(int, bool keys_too) override {
        ++waits;
        if (keys_too && key_typed) return false;
        const char byte = 'x';
        EXPECT_EQ(::write(writer, &byte, 1), 1);
        return true;
    }
};

struct PosixFilesWaits : ::testing::Test {
    int pipe_fds[2] = {-1, -1};
    ScriptedWaits waits;

    void SetUp() override {
        ASSERT_EQ(pipe(pipe_fds), 0);
        waits.writer = pipe_fds[1];
    }
    void TearDown() override {
        for (const int fd : pipe_fds) {
            if (fd >= 0) close(fd);
        }
    }
};

TEST_F(PosixFilesWaits, PipeReadsWaitForDataInTheWaits) {
    {
        FdStream stream(dup(pipe_fds[0]), StreamMode::read_binary, &waits);
        EXPECT_EQ(stream.get(), 'x');
        EXPECT_EQ(waits.waits, 1);
        waits.key_typed = true;
        EXPECT_FALSE(stream.await_data_or_key()) << "a key came before any data";
        ASSERT_EQ(::write(pipe_fds[1], "yz", 2), 2);
        EXPECT_TRUE(stream.await_data_or_key());
        EXPECT_EQ(stream.get(), 'y');
        EXPECT_TRUE(stream.await_data_or_key()) << "a buffered byte needs no wait";
        EXPECT_EQ(stream.get(), 'z');
        EXPECT_EQ(waits.waits, 2);
    }
    PosixFiles files("", TemporaryFiles::nameless_when_possible, &waits);
    waits.key_typed = false;
    uint8_t block[2] = {};
    // A read fills its block: each byte is waited for.
    EXPECT_EQ(files.read(pipe_fds[0], block), 2u);
    EXPECT_EQ(waits.waits, 4);
    close(pipe_fds[1]);
    pipe_fds[1] = -1;
    EXPECT_EQ(files.read(pipe_fds[0], block), 0u) << "the end needs no wait";
    EXPECT_EQ(waits.waits, 4);
}

TEST_F(PosixFilesWaits, DiskFileReadsNeverWait) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ztdocs-waits-" + std::to_string(getpid())))
            .string();
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("ab", file);
        std::fclose(file);
    }
    PosixFiles files("", TemporaryFiles::nameless_when_possible, &waits);
    auto stream = files.open_stream(path, StreamMode::read_binary);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->await_data_or_key());
    EXPECT_EQ(stream->get(), 'a');
    EXPECT_EQ(stream->get(), 'b');
    EXPECT_EQ(stream->get(), -1);
    const auto handle = files.open_read(path);
    ASSERT_TRUE(handle);
    uint8_t block[4] = {};
    EXPECT_EQ(files.read(*handle, block), 2u);
    files.close(*handle);
    EXPECT_EQ(waits.waits, 0);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace zt
