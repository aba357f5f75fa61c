// The file services on the real file system: names in any case, streams, temporary files,
// free space, and the waits of slow files.
#include "machine/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/bounded_waits.h"
#include "support/failing_file_calls.h"
#include "support/scratch_files.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

using test::FailingFileCalls;
using test::ScratchFolder;
using Names = std::vector<std::string>;

// Waits that stand for the user: each wait is answered by the pipe's writer sending a byte,
// or, where keys count and one was typed, by the key.
struct ScriptedWaits : SlowReadWait {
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

// Reads of slow files (named pipes) wait in the slow read wait, never in the read itself; a pipe
// without a writer still reads as an empty file, and reads of disk files never wait.
struct PosixFilesWaits : ::testing::Test {
    ScratchFolder scratch{"ztdocs-waits"};
    fs::path folder = scratch.path();
    ScriptedWaits waits;
    PosixFiles files{"", TemporaryFiles::nameless_when_possible, &waits};

    void TearDown() override {
        if (waits.writer >= 0) close(waits.writer);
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

// The file services that unpacking and viewing stand on.
struct PosixFilesTest : ::testing::Test {
    ScratchFolder scratch{"ztdocs-files"};
    const std::string folder = scratch.path();
    std::string path(const std::string& name) const { return folder + "/" + name; }
    Names names() const { return test::names_in(folder); }
    static bool write_text(ByteStream& stream, const std::string& text) {
        return stream.write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
};

TEST_F(PosixFilesTest, StatusOfNames) {
    PosixFiles files(folder);
    std::FILE* made = std::fopen(path("file").c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    fs::create_directory(path("dir"));
    fs::create_symlink("nowhere", path("dangling"));
    fs::create_symlink("dir", path("link-to-dir"));
    struct Case {
        const char* name;
        std::optional<bool> directory;
    };
    const Case cases[] = {{"file", false}, {"dir", true}, {"dangling", false},
                          {"link-to-dir", true}, {"missing", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = files.status(c.name);
        ASSERT_EQ(status.has_value(), c.directory.has_value());
        if (status) {
            EXPECT_EQ(status->directory, *c.directory);
        }
    }
}

TEST_F(PosixFilesTest, StreamsOnDirectoriesAndNamedPipes) {
    PosixFiles files(folder);
    fs::create_directory(path("dir"));
    EXPECT_EQ(files.open_stream("dir", StreamMode::read_binary), nullptr);
    EXPECT_EQ(files.open_stream("dir", StreamMode::write_binary), nullptr);
    EXPECT_EQ(files.open_read("dir"), std::nullopt);
    // A pipe nobody writes to reads as an empty file instead of holding the program.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    auto pipe = files.open_stream("pipe", StreamMode::read_binary);
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(pipe->get(), -1);
    EXPECT_FALSE(pipe->read_failed());
}

TEST_F(PosixFilesTest, ReadsAtAnOffsetLeaveThePointerAlone) {
    PosixFiles files(folder);
    std::string text;
    for (int i = 0; i < 3000; ++i) text += std::to_string(i) + ",";
    std::FILE* made = std::fopen(path("numbers").c_str(), "wb");
    ASSERT_NE(made, nullptr);
    std::fwrite(text.data(), 1, text.size(), made);
    std::fclose(made);
    const auto handle = files.open_read("numbers");
    ASSERT_TRUE(handle.has_value());
    std::vector<uint8_t> block(100);
    const auto as_text = [&](std::size_t count) { return std::string(block.begin(), block.begin() + count); };
    ASSERT_TRUE(files.seek(*handle, 10));
    // Whole, then short at the end, then nothing past it; the pointer stays at 10 throughout.
    EXPECT_EQ(files.read_at(*handle, 5000, block), 100u);
    EXPECT_EQ(as_text(100), text.substr(5000, 100));
    EXPECT_EQ(files.read_at(*handle, text.size() - 30, block), 30u);
    EXPECT_EQ(as_text(30), text.substr(text.size() - 30));
    EXPECT_EQ(files.read_at(*handle, text.size() + 5, block), 0u);
    EXPECT_EQ(files.read(*handle, block), 100u);
    EXPECT_EQ(as_text(100), text.substr(10, 100));
    files.close(*handle);
    // A handle that is not open fails.
    EXPECT_EQ(files.read_at(*handle, 0, block), std::nullopt);
}

TEST_F(PosixFilesTest, FailedWritesShowAtTheLatestAtClose) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full here";
    FdStream stream(fd, StreamMode::write_binary);
    // The bytes wait in the buffer; the device refuses them when they are flushed.
    EXPECT_TRUE(write_text(stream, "a few bytes"));
    EXPECT_FALSE(stream.close());
}

TEST_F(PosixFilesTest, FreeSpaceInSixtyFourBits) {
    PosixFiles files(folder);
    struct statvfs fsinfo {};
    ASSERT_EQ(::statvfs(folder.c_str(), &fsinfo), 0);
    const auto free_space = files.free_space();
    ASSERT_TRUE(free_space.has_value());
    const uint64_t bytes = free_space->available_clusters * free_space->sectors_per_cluster *
                           free_space->bytes_per_sector;
    const uint64_t expected = static_cast<uint64_t>(fsinfo.f_bavail) * fsinfo.f_frsize;
    // The free space may move a little between the two questions.
    EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(expected), 64.0 * 1024 * 1024);
}

TEST_F(PosixFilesTest, FreeSpaceInTheFileSystemsUnits) {
    struct Case {
        const char* what;
        unsigned long available, fragment, block;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"beyond 32 bits", 1UL << 33, 4096, 4096, uint64_t{1} << 45},
        {"in fragments, not blocks", 1000, 1024, 65536, 1024000},
        {"no fragment size: blocks", 1000, 0, 512, 512000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailingFileCalls calls;
        calls.free_space.emplace();
        calls.free_space->f_bavail = c.available;
        calls.free_space->f_bfree = c.available * 2;
        calls.free_space->f_frsize = c.fragment;
        calls.free_space->f_bsize = c.block;
        PosixFiles files(folder, TemporaryFiles::nameless_when_possible, nullptr, calls);
        const auto free_space = files.free_space();
        ASSERT_TRUE(free_space.has_value());
        EXPECT_EQ(free_space->available_clusters * free_space->sectors_per_cluster *
                      free_space->bytes_per_sector,
                  c.bytes);
    }
}

// What unpacking does with a new file: the bytes written, the stream closed, the file renamed
// to its name. Whatever the system refuses on the way (the data at a write, at the sync or at
// the close, the link that names a nameless file, the rename), some step says so, and the name
// never stands for a file; the temporary file, removed as the caller does on a failure, leaves
// nothing. Without the sync before the file takes its name, the name could stand for a file
// whose data is not on the disk yet.
TEST_F(PosixFilesTest, ARefusedWriteSyncLinkOrRenameNeverNamesTheFile) {
    using Call = FailingFileCalls::Call;
    enum Step { at_write, at_close, at_rename };
    struct Case {
        const char* what;
        Call failing;
        int error;
        int writes_before_failing;
        Step reported;
    };
    const Case cases[] = {
        {"disk full at the first write", Call::write, ENOSPC, 0, at_write},
        {"disk full midway", Call::write, ENOSPC, 2, at_write},
        {"disk full at the last write", Call::write, ENOSPC, 3, at_close},
        {"data refused at the sync", Call::fsync, EIO, 0, at_close},
        {"data refused at the close", Call::close, EIO, 0, at_close},
        {"the link refused", Call::linkat, EPERM, 0, at_close},
        {"the rename refused", Call::rename, EXDEV, 0, at_rename},
    };
    // Four buffers' worth less a little: three full writes, then the rest at the close.
    const std::string data(4 * 64 * 1024 - 100, 'd');
    for (const TemporaryFiles kind : {TemporaryFiles::nameless_when_possible, TemporaryFiles::always_named}) {
        const bool named = kind == TemporaryFiles::always_named;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (named ? ", named" : ", nameless"));
            // A file named from the start is never linked.
            if (named && c.failing == Call::linkat) continue;
            FailingFileCalls calls;
            calls.failing = c.failing;
            calls.error = c.error;
            calls.writes_before_failing = c.writes_before_failing;
            PosixFiles files(folder, kind, nullptr, calls);
            std::string temp_name;
            auto stream = files.create_temporary_beside("ZT.DOC", temp_name);
            ASSERT_NE(stream, nullptr);
            if (!named && fs::exists(path(temp_name))) {
                GTEST_SKIP() << "this file system keeps no nameless files";
            }
            const bool written = write_text(*stream, data);
            const bool closed = stream->close();
            stream.reset();
            const bool renamed = written && closed && files.rename(temp_name, "ZT.DOC");
            EXPECT_EQ(written, c.reported != at_write);
            EXPECT_EQ(closed, c.reported == at_rename);
            EXPECT_FALSE(renamed);
            EXPECT_GT(calls.failures, 0) << "the refused call was never made";
            EXPECT_FALSE(fs::exists(path("ZT.DOC")));
            files.remove(temp_name);
            EXPECT_EQ(names(), Names{});
        }
    }
}

// A write may take only part of its bytes, or none when a signal comes first: the rest is
// written after it, on every path that writes a file.
TEST_F(PosixFilesTest, ShortAndInterruptedWritesStillWriteEveryByte) {
    std::string data;
    for (int i = 0; data.size() < 300000; ++i) data += std::to_string(i) + ",";
    FailingFileCalls calls;
    calls.most_per_write = 1000;
    calls.interrupt_every_other_write = true;
    for (const TemporaryFiles kind : {TemporaryFiles::nameless_when_possible, TemporaryFiles::always_named}) {
        SCOPED_TRACE(kind == TemporaryFiles::always_named ? "named" : "nameless");
        PosixFiles files(folder, kind, nullptr, calls);
        std::string temp_name;
        auto stream = files.create_temporary_beside("ZT.DOC", temp_name);
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(write_text(*stream, data));
        EXPECT_TRUE(stream->close());
        ASSERT_TRUE(files.rename(temp_name, "ZT.DOC"));
        EXPECT_EQ(test::file_bytes(path("ZT.DOC")), data);

        auto plain = files.open_stream("PLAIN.TXT", StreamMode::write_binary);
        ASSERT_NE(plain, nullptr);
        for (const char ch : data.substr(0, 70000)) plain->put(static_cast<uint8_t>(ch));
        EXPECT_TRUE(plain->close());
        EXPECT_EQ(test::file_bytes(path("PLAIN.TXT")), data.substr(0, 70000));
        files.remove("ZT.DOC");
        files.remove("PLAIN.TXT");
    }
}

TEST_F(PosixFilesTest, TemporaryFilesTakeTheirNameOnlyWhenComplete) {
    for (const TemporaryFiles kind : {TemporaryFiles::nameless_when_possible, TemporaryFiles::always_named}) {
        const bool named = kind == TemporaryFiles::always_named;
        SCOPED_TRACE(named ? "named" : "nameless");
        PosixFiles files(folder, kind);
        std::string temp_name;
        auto stream = files.create_temporary_beside("ZT.DOC", temp_name);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(temp_name.rfind(".ZT.DOC.", 0), 0u) << temp_name;
        if (!named && fs::exists(path(temp_name))) {
            GTEST_SKIP() << "this file system keeps no nameless files";
        }
        EXPECT_EQ(fs::exists(path(temp_name)), named);
        EXPECT_TRUE(write_text(*stream, "text"));
        EXPECT_TRUE(stream->close());
        EXPECT_TRUE(files.rename(temp_name, "ZT.DOC"));
        EXPECT_EQ(names(), Names{"ZT.DOC"});

        // A stream dropped without its close: a nameless file vanishes with it.
        auto dropped = files.create_temporary_beside("ZT.DOC", temp_name);
        ASSERT_NE(dropped, nullptr);
        EXPECT_TRUE(write_text(*dropped, "half"));
        dropped.reset();
        EXPECT_EQ(names(), (named ? Names{temp_name, "ZT.DOC"} : Names{"ZT.DOC"}));
        files.remove(temp_name);
        files.remove("ZT.DOC");
    }
}

TEST_F(PosixFilesTest, KilledWriterLeavesNoTemporaryFile) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PosixFiles files(folder);
        std::string temp_name;
        auto stream = files.create_temporary_beside("ZT.DOC", temp_name);
        if (!stream) ::_exit(10);
        const std::string block(100000, 'x');
        write_text(*stream, block);
        write_text(*stream, block);
        ::kill(::getpid(), SIGKILL);
        ::_exit(11);
    }
    const std::optional<int> ended = test::wait_for_child(child);
    ASSERT_TRUE(ended) << "the writer did not end";
    const int status = *ended;
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit code " << WEXITSTATUS(status);
    PosixFiles probe(folder);
    std::string probe_name;
    auto probe_stream = probe.create_temporary_beside("probe", probe_name);
    if (probe_stream && fs::exists(path(probe_name))) {
        GTEST_SKIP() << "this file system keeps no nameless files";
    }
    probe_stream.reset();
    EXPECT_TRUE(names().empty());
}

TEST_F(PosixFilesTest, TemporaryFilePermissionsFollowTheUmask) {
    struct Case {
        mode_t umask_bits;
        mode_t expected;
    };
    const Case cases[] = {{022, 0644}, {027, 0640}, {0, 0666}, {077, 0600}};
    for (const TemporaryFiles kind : {TemporaryFiles::nameless_when_possible, TemporaryFiles::always_named}) {
        PosixFiles files(folder, kind);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.umask_bits) + (kind == TemporaryFiles::always_named ? " named" : ""));
            const mode_t saved = ::umask(c.umask_bits);
            std::string temp_name;
            auto stream = files.create_temporary_beside("ZT.DOC", temp_name);
            ::umask(saved);
            ASSERT_NE(stream, nullptr);
            EXPECT_TRUE(stream->close());
            ASSERT_TRUE(files.rename(temp_name, "ZT.DOC"));
            struct stat st {};
            ASSERT_EQ(::stat(path("ZT.DOC").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.expected);
            files.remove("ZT.DOC");
        }
    }
}

TEST_F(PosixFilesTest, NamesAreFoundInAnyCaseInTheSameFolder) {
    PosixFiles files(folder);
    const auto make = [&](const std::string& name, const std::string& text) {
        std::ofstream(path(name), std::ios::binary) << text;
    };
    make("readme.doc", "lower");
    make("Order.DOC", "first");
    make("order.doc", "second");
    make("ZT.CMP", "exact");
    make("zt.cmp", "other case");
    fs::create_directory(path("sub"));
    std::ofstream(path("sub/go.doc")) << "in sub";
    const auto read = [&](const std::string& name) -> std::optional<std::string> {
        auto stream = files.open_stream(name, StreamMode::read_binary);
        if (!stream) return std::nullopt;
        std::string text;
        for (int byte = stream->get(); byte >= 0; byte = stream->get()) text.push_back(static_cast<char>(byte));
        return text;
    };
    struct Case {
        const char* name;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"README.DOC", "lower"},   {"Readme.Doc", "lower"},
        // Several spellings: the first in byte order; the exact one before any other.
        {"ORDER.DOC", "first"},    {"ZT.CMP", "exact"},       {"zt.cmp", "other case"},
        {"Zt.Cmp", "exact"},       {"sub/GO.DOC", "in sub"},  {"GO.DOC", std::nullopt},
        {"README.DO", std::nullopt}, {"README.DOC.", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.name), c.text);
        EXPECT_EQ(files.status(c.name).has_value(), c.text.has_value());
        const auto handle = files.open_read(c.name);
        EXPECT_EQ(handle.has_value(), c.text.has_value());
        if (handle) files.close(*handle);
    }
    EXPECT_TRUE(files.remove("README.DOC"));
    EXPECT_FALSE(fs::exists(path("readme.doc")));
    // A file made under a name that is there in another case replaces that file.
    std::string temp_name;
    auto stream = files.create_temporary_beside("ORDER.DOC", temp_name);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(write_text(*stream, "new"));
    EXPECT_TRUE(stream->close());
    EXPECT_TRUE(files.rename(temp_name, "ORDER.DOC"));
    EXPECT_EQ(names(), (Names{"Order.DOC", "ZT.CMP", "order.doc", "sub", "zt.cmp"}));
    EXPECT_EQ(read("Order.DOC"), "new");
}

TEST_F(PosixFilesTest, MadeNamesKeptInAnotherFolder) {
    for (const TemporaryFiles kind : {TemporaryFiles::nameless_when_possible, TemporaryFiles::always_named}) {
        SCOPED_TRACE(kind == TemporaryFiles::always_named ? "named" : "nameless");
        const std::string base = path("docs");
        const std::string kept = path("home/.cache/ztdocs");
        fs::create_directory(base);
        fs::create_directory(path("home"));
        PosixFiles files(base, kind);
        files.keep_made_files_in({kept, path("home"), "~/.cache/ztdocs"}, {{"ZT.DOC", ""}});
        EXPECT_FALSE(files.status("ZT.DOC").has_value());
        EXPECT_FALSE(fs::exists(path("home/.cache")));
        EXPECT_EQ(files.kept_folder_of("ZT.DOC"), "~/.cache/ztdocs");

        // The free space is measured where the file will be made, which is made for it, with
        // the folder between it and the home, for the user alone.
        EXPECT_TRUE(files.free_space().has_value());
        for (const std::string made : {"home/.cache", "home/.cache/ztdocs"}) {
            SCOPED_TRACE(made);
            EXPECT_EQ(fs::status(path(made)).permissions() & fs::perms::all, fs::perms::owner_all);
        }
        EXPECT_EQ(files.kept_folder_fault(), "");
        std::string temp_name;
        auto stream = files.create_temporary_beside("ZT.DOC", temp_name);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(temp_name.rfind(kept + "/.ZT.DOC.", 0), 0u) << temp_name;
        EXPECT_TRUE(write_text(*stream, "unpacked"));
        EXPECT_TRUE(stream->close());
        EXPECT_TRUE(files.rename(temp_name, "ZT.DOC"));
        EXPECT_TRUE(fs::is_empty(base));
        EXPECT_EQ(fs::file_size(kept + "/ZT.DOC"), 8u);
        EXPECT_TRUE(files.status("ZT.DOC").has_value());
        auto reader = files.open_read("ZT.DOC");
        ASSERT_TRUE(reader.has_value());
        files.close(*reader);

        // One in the documents folder comes first; removing it leaves the kept one.
        std::ofstream(base + "/ZT.DOC") << "shipped";
        auto shipped = files.open_stream("ZT.DOC", StreamMode::read_binary);
        ASSERT_NE(shipped, nullptr);
        EXPECT_EQ(shipped->get(), 's');
        EXPECT_EQ(files.kept_folder_of("ZT.DOC"), std::nullopt);
        EXPECT_TRUE(files.remove("ZT.DOC"));
        EXPECT_TRUE(fs::exists(kept + "/ZT.DOC"));
        EXPECT_TRUE(files.remove("ZT.DOC"));
        EXPECT_TRUE(fs::is_empty(kept));

        // Other names stay in the documents folder.
        auto other = files.open_stream("NOTES.DOC", StreamMode::write_binary);
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(other->close());
        EXPECT_TRUE(fs::exists(base + "/NOTES.DOC"));
        fs::remove_all(base);
        fs::remove_all(path("home"));
    }
}

// A kept file's record is the source as it was opened for the making. One made from a
// source that is no regular file (a named pipe gives other bytes at every read) has none;
// one made from a regular file has. Either way the viewing right after the making sees the
// new file; from the next look at its status on, a kept file without a record (or whose
// source was replaced after the open) is out of date and removed.
TEST_F(PosixFilesTest, KeptFileRecordsTheSourceAsItWasOpened) {
    struct Case {
        const char* source;
        bool fifo;
        // The source replaced, by another file of the same size and time, after the open.
        bool replaced;
        bool kept;
    };
    const Case cases[] = {
        {"a regular file", false, false, true},
        {"a regular file replaced after the open", false, true, false},
        {"a named pipe", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string base = path("docs");
        const std::string kept = path("home/.cache/ztdocs");
        fs::create_directories(base);
        fs::create_directories(path("home"));
        const std::string packed = base + "/ZT.CMP";
        if (c.fifo) {
            ASSERT_EQ(mkfifo(packed.c_str(), 0600), 0);
        } else {
            std::ofstream(packed) << "packed";
        }
        PosixFiles files(base);
        files.keep_made_files_in({kept, path("home"), "~/.cache/ztdocs"}, {{"ZT.DOC", "ZT.CMP"}});
        auto source = files.open_stream("ZT.CMP", StreamMode::read_binary);
        ASSERT_NE(source, nullptr);
        if (c.replaced) {
            const auto time = fs::last_write_time(packed);
            std::ofstream(base + "/ZT.CMP.new") << "PACKED";
            fs::last_write_time(base + "/ZT.CMP.new", time);
            fs::rename(base + "/ZT.CMP.new", packed);
        }
        std::string temp_name;
        auto made = files.create_temporary_beside("ZT.DOC", temp_name);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(write_text(*made, "unpacked"));
        EXPECT_TRUE(made->close());
        EXPECT_TRUE(source->close());
        EXPECT_TRUE(files.rename(temp_name, "ZT.DOC"));
        EXPECT_EQ(fs::exists(kept + "/ZT.DOC.source"), !c.fifo);
        // The viewing that follows the making.
        const auto reader = files.open_read("ZT.DOC");
        ASSERT_TRUE(reader.has_value());
        files.close(*reader);
        // The next action on the name.
        EXPECT_EQ(files.status("ZT.DOC").has_value(), c.kept);
        EXPECT_EQ(fs::exists(kept + "/ZT.DOC"), c.kept);
        EXPECT_EQ(fs::exists(kept + "/ZT.DOC.source"), c.kept);
        fs::remove_all(base);
        fs::remove_all(path("home"));
    }
}

// The installed folder's kind of kept folder: the base folder's own entry of a made name is
// passed over, so that the name stands only for its kept file; and a kept folder without a
// path (no home to hold it) makes nothing anywhere and says why. The base folder, writable
// here, is never written.
TEST_F(PosixFilesTest, BaseEntriesPassedOverAndAKeptFolderWithoutAPath) {
    const std::string base = path("docs");
    const std::string kept = path("home/.cache/ztdocs");
    fs::create_directories(base);
    fs::create_directories(path("home"));
    std::ofstream(base + "/zt.doc") << "left behind";
    std::ofstream(base + "/README.DOC") << "read me";
    {
        PosixFiles files(base);
        KeptFolder folder{kept, path("home"), "~/.cache/ztdocs"};
        folder.only_kept = true;
        files.keep_made_files_in(folder, {{"ZT.DOC", ""}});
        EXPECT_FALSE(files.status("ZT.DOC").has_value());
        EXPECT_EQ(files.open_stream("ZT.DOC", StreamMode::read_binary), nullptr);
        EXPECT_FALSE(files.remove("ZT.DOC"));
        std::string temp_name;
        auto stream = files.create_temporary_beside("ZT.DOC", temp_name);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(temp_name.rfind(kept + "/", 0), 0u) << temp_name;
        EXPECT_TRUE(stream->close());
        EXPECT_TRUE(files.rename(temp_name, "ZT.DOC"));
        EXPECT_EQ(files.kept_folder_of("ZT.DOC"), "~/.cache/ztdocs");
        EXPECT_TRUE(files.remove("ZT.DOC"));
        EXPECT_TRUE(fs::is_empty(kept));
    }
    {
        PosixFiles files(base);
        KeptFolder folder;
        folder.missing_because = "HOME is not set";
        folder.only_kept = true;
        files.keep_made_files_in(folder, {{"ZT.DOC", ""}});
        EXPECT_FALSE(files.status("ZT.DOC").has_value());
        EXPECT_FALSE(files.free_space().has_value());
        std::string temp_name;
        EXPECT_EQ(files.create_temporary_beside("ZT.DOC", temp_name), nullptr);
        EXPECT_EQ(files.open_stream("ZT.DOC", StreamMode::write_binary), nullptr);
        EXPECT_EQ(files.kept_folder_fault(), "HOME is not set");
        // Other names are the base folder's as ever.
        EXPECT_TRUE(files.status("README.DOC").has_value());
    }
    EXPECT_EQ(test::file_bytes(base + "/zt.doc"), "left behind");
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 2);
}

// A kept folder that others may write in, or that belongs to another user, is not used:
// a file found in it is never read, nothing is made in it or, in its place, in the base
// folder, and the fault says why. The user's own folder is used again once it is closed.
TEST_F(PosixFilesTest, AKeptFolderNotTheUsersAloneIsNotUsed) {
    struct Case {
        const char* what;
        fs::perms mode;
        // Given to nobody (uid 65534), which only root can do.
        bool other_owner;
        std::string reason;
    };
    const Case cases[] = {
        {"open to all", fs::perms::all, false, "others may write in it (mode 0777)"},
        {"open to its group", fs::perms::owner_all | fs::perms::group_all, false,
         "others may write in it (mode 0770)"},
        {"another user's", fs::perms::owner_all, true,
         "it belongs to another user (uid 65534)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = path("docs");
        const std::string kept = path("home/.cache/ztdocs");
        fs::create_directories(base);
        fs::create_directories(kept);
        std::ofstream(kept + "/ZT.DOC") << "planted";
        fs::permissions(kept, c.mode);
        // The last case: the others have run.
        if (c.other_owner && ::chown(kept.c_str(), 65534, 65534) != 0) {
            GTEST_SKIP() << "giving a folder to another user needs root";
        }
        PosixFiles files(base);
        files.keep_made_files_in({kept, path("home"), "~/.cache/ztdocs"}, {{"ZT.DOC", ""}});
        EXPECT_FALSE(files.status("ZT.DOC").has_value());
        EXPECT_FALSE(files.open_read("ZT.DOC").has_value());
        EXPECT_EQ(files.open_stream("ZT.DOC", StreamMode::read_binary), nullptr);
        EXPECT_EQ(files.kept_folder_of("ZT.DOC"), std::nullopt);
        EXPECT_FALSE(files.free_space().has_value());
        std::string temp_name;
        EXPECT_EQ(files.create_temporary_beside("ZT.DOC", temp_name), nullptr);
        EXPECT_EQ(files.open_stream("ZT.DOC", StreamMode::write_binary), nullptr);
        EXPECT_FALSE(files.remove("ZT.DOC"));
        EXPECT_EQ(files.kept_folder_fault(), kept + ": " + c.reason);
        EXPECT_TRUE(fs::is_empty(base));
        EXPECT_EQ(test::file_bytes(kept + "/ZT.DOC"), "planted");
        EXPECT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), 1);

        if (!c.other_owner) {
            fs::permissions(kept, fs::perms::owner_all);
            const auto planted = files.open_stream("ZT.DOC", StreamMode::read_binary);
            ASSERT_NE(planted, nullptr);
            EXPECT_EQ(planted->get(), 'p');
            EXPECT_TRUE(files.free_space().has_value());
            EXPECT_EQ(files.kept_folder_fault(), "");
        }
        fs::remove_all(base);
        fs::remove_all(path("home"));
    }
}

// The kept folder is made only below the folder that must be there (the home): a home that is
// missing, or that is not a folder, is never made, and the fault says why.
TEST_F(PosixFilesTest, KeptFolderIsNeverMadeAboveItsExistingFolder) {
    std::ofstream(path("a-file")) << "x";
    struct Case {
        const char* what;
        std::string below;
        std::string reason;
    };
    const Case cases[] = {
        {"missing home", path("missing"), "No such file or directory"},
        {"home that is a file", path("a-file"), "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kept = c.below + "/.cache/ztdocs";
        PosixFiles files(folder);
        files.keep_made_files_in({kept, c.below, "~/.cache/ztdocs"}, {{"ZT.DOC", "ZT.CMP"}});
        EXPECT_FALSE(files.free_space().has_value());
        std::string temp_name;
        EXPECT_EQ(files.create_temporary_beside("ZT.DOC", temp_name), nullptr);
        EXPECT_EQ(files.open_stream("ZT.DOC", StreamMode::write_binary), nullptr);
        EXPECT_EQ(files.kept_folder_fault(), kept + ": " + c.reason);
        EXPECT_FALSE(fs::exists(path("missing")));
        EXPECT_EQ(names(), (Names{"a-file"}));
    }
    // Made once the home is there, and the fault is gone with it.
    PosixFiles files(folder);
    files.keep_made_files_in({path("home/.cache/ztdocs"), path("home"), "~/.cache/ztdocs"}, {});
    EXPECT_FALSE(files.free_space().has_value());
    fs::create_directory(path("home"));
    EXPECT_TRUE(files.free_space().has_value());
    EXPECT_TRUE(fs::is_directory(path("home/.cache/ztdocs")));
    EXPECT_EQ(files.kept_folder_fault(), "");
}

}  // namespace
}  // namespace zt
