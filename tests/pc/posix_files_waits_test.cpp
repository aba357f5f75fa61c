// Reads of slow files (named pipes) wait in the file waits, never in the read itself; a pipe
// without a writer still reads as an empty file, and reads of disk files never wait.
#include "machine/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace zt {
namespace {

namespace fs = std::filesystem;

// Waits that stand for the user: each wait is answered by the pipe's writer sending a byte,
// or, where keys count and one was typed, by the key.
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
    fs::path folder;
    ScriptedWaits waits;
    PosixFiles files{"", TemporaryFiles::nameless_when_possible, &waits};

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ztdocs-waits-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (waits.writer >= 0) close(waits.writer);
        fs::remove_all(folder);
    }
    std::string fifo() {
        const std::string path = (folder / "pipe").string();
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    // Opened for reading and writing, the writer's open does not wait for a reader.
    void hold_writer(const std::string& path) { waits.writer = ::open(path.c_str(), O_RDWR); }
};

TEST_F(PosixFilesWaits, PipeReadsWaitForDataInTheWaits) {
    const std::string path = fifo();
    hold_writer(path);
    ASSERT_GE(waits.writer, 0);
    auto stream = files.open_stream(path, StreamMode::read_binary);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->get(), 'x');
    EXPECT_EQ(waits.waits, 1);
    waits.key_typed = true;
    EXPECT_FALSE(stream->await_data_or_key()) << "a key came before any data";
    ASSERT_EQ(::write(waits.writer, "yz", 2), 2);
    EXPECT_TRUE(stream->await_data_or_key());
    EXPECT_EQ(stream->get(), 'y');
    EXPECT_TRUE(stream->await_data_or_key()) << "a buffered byte needs no wait";
    EXPECT_EQ(stream->get(), 'z');
    EXPECT_EQ(waits.waits, 2);
    stream->close();

    waits.key_typed = false;
    const auto handle = files.open_read(path);
    ASSERT_TRUE(handle);
    uint8_t block[2] = {};
    // A read fills its block: each byte is waited for.
    EXPECT_EQ(files.read(*handle, block), 2u);
    EXPECT_EQ(waits.waits, 4);
    close(waits.writer);
    waits.writer = -1;
    EXPECT_EQ(files.read(*handle, block), 0u) << "the writer gone, the end needs no wait";
    EXPECT_EQ(waits.waits, 4);
    files.close(*handle);
}

TEST_F(PosixFilesWaits, PipeWithoutWriterAndDiskFileNeverWait) {
    const std::string pipe = fifo();
    auto from_pipe = files.open_stream(pipe, StreamMode::read_binary);
    ASSERT_TRUE(from_pipe);
    EXPECT_TRUE(from_pipe->await_data_or_key());
    EXPECT_EQ(from_pipe->get(), -1);
    EXPECT_FALSE(from_pipe->read_failed());

    const std::string disk = (folder / "file").string();
    {
        std::FILE* file = std::fopen(disk.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("ab", file);
        std::fclose(file);
    }
    auto stream = files.open_stream(disk, StreamMode::read_binary);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->await_data_or_key());
    EXPECT_EQ(stream->get(), 'a');
    EXPECT_EQ(stream->get(), 'b');
    EXPECT_EQ(stream->get(), -1);
    for (const std::string& path : {pipe, disk}) {
        const auto handle = files.open_read(path);
        ASSERT_TRUE(handle);
        uint8_t block[4] = {};
        EXPECT_EQ(files.read(*handle, block), path == disk ? 2u : 0u);
        files.close(*handle);
    }
    EXPECT_EQ(waits.waits, 0);
}

}  // namespace
}  // namespace zt
