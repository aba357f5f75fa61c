// ztpack as its users run it: the real binary, real files, its exit codes and messages.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/bounded_waits.h"
#include "support/scratch_files.h"

namespace zt::test {
namespace {

namespace fs = std::filesystem;

struct ZtpackFixture : ::testing::Test {
    ScratchFolder scratch{"ztpack-test"};
    const std::string dir = scratch.path();

    void SetUp() override {
        std::string text;
        // The two numbers repeat every 97 and every 31 lines, so no two lines are the same, yet
        // most of their text recurs and packs well. With at least 42 bytes a line the file passes
        // 120,000 bytes, far above the size limit that the failed-write test sets.
        for (int line = 0; line < 3000; ++line) {
            text += "Reminder " + std::to_string(line % 97) + ": the calendar page for day " +
                    std::to_string(line % 31) + ".\r\n";
        }
        write("in.txt", text);
        fs::create_directory(dir + "/sub");
    }

    void write(const std::string& name, const std::string& bytes) const {
        write_whole_file(dir + "/" + name, bytes);
    }
    std::string read(const std::string& name) const { return file_bytes(dir + "/" + name); }
    bool exists(const std::string& name) const { return fs::exists(dir + "/" + name); }

    // Runs a shell command line in the folder, with "ztpack" standing for the binary;
    // answers the exit code and leaves standard error in `errors`. A command that has not
    // ended within the limit is killed, and fails the test.
    int run(const std::string& command) {
        write(".command.sh", "ztpack() { '" ZTPACK_PATH "' \"$@\"; }\n" + command + "\n");
        const std::string line = "cd '" + dir + "' && timeout -k 5 " +
                                 std::to_string(wait_limit_ms / 1000) + " sh .command.sh 2> stderr.txt";
        const int status = std::system(line.c_str());
        errors = read("stderr.txt");
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == timed_out) ADD_FAILURE() << "did not end within the limit: " << command;
        return code;
    }
    // timeout's exit code for a command it killed.
    static constexpr int timed_out = 124;
    std::string errors;
};

TEST_F(ZtpackFixture, PacksAndUnpacksThroughFilesAndStandardStreams) {
    ASSERT_EQ(run("ztpack in.txt in.cmp"), 0) << errors;
    EXPECT_LT(read("in.cmp").size(), read("in.txt").size() / 2);
    ASSERT_EQ(run("ztpack -d in.cmp - > back.txt"), 0) << errors;
    EXPECT_EQ(read("back.txt"), read("in.txt"));
    ASSERT_EQ(run("ztpack - - < in.txt > piped.cmp"), 0) << errors;
    // Packing depends on the bytes alone: the same input through standard streams must give the
    // same packed file as through named files.
    EXPECT_EQ(read("piped.cmp"), read("in.cmp"));
    ASSERT_EQ(run("ztpack -d in.cmp back2.txt"), 0) << errors;
    EXPECT_EQ(read("back2.txt"), read("in.txt"));
    ASSERT_EQ(run("ztpack --greedy in.txt greedy.cmp && ztpack -d greedy.cmp greedy.txt"), 0)
        << errors;
    EXPECT_EQ(read("greedy.txt"), read("in.txt"));
    EXPECT_GE(read("greedy.cmp").size(), read("in.cmp").size());
    EXPECT_EQ(errors, "");
}

TEST_F(ZtpackFixture, ClearErrors) {
    struct Case {
        const char* name;
        const char* command;
        int exit_code;
        // What the message must name.
        const char* named;
    };
    const Case cases[] = {
        {"missing input", "ztpack nothere.txt out.cmp", 1, "ztpack: nothere.txt: No such file"},
        {"input is a directory", "ztpack sub out.cmp", 1, "ztpack: sub: is a directory"},
        {"unpacking a missing input", "ztpack -d nothere.cmp out.txt", 1, "nothere.cmp"},
        {"output folder missing", "ztpack in.txt nodir/out.cmp", 1, "ztpack: nodir/out.cmp: No such file"},
        {"output is a directory", "ztpack in.txt sub", 1, "ztpack: sub: Is a directory"},
        {"output is the input", "ztpack in.txt ./in.txt", 1, "ztpack: ./in.txt: is the input file"},
        {"output device full", "ztpack in.txt /dev/full", 1, "ztpack: /dev/full: write error"},
        {"standard output full", "ztpack -d in.txt - > /dev/full", 1, "standard output: write error"},
        {"no names", "ztpack", 2, "Usage: ztpack"},
        {"one name", "ztpack in.txt", 2, "Usage: ztpack"},
        {"unknown option", "ztpack -x in.txt out.cmp", 2, "unknown option -x"},
        {"unknown long option", "ztpack --helpme", 2, "unknown option --helpme"},
        {"help not first", "ztpack in.txt --help", 2, "unknown option --help"},
        {"help to a full standard output", "ztpack --help > /dev/full", 1, "ztpack: write error: No space left"},
        {"version to a full standard output", "ztpack --version > /dev/full", 1, "ztpack: write error: No space left"},
    };
    const std::string original = read("in.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.command), c.exit_code);
        EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
        EXPECT_FALSE(exists("out.cmp"));
        EXPECT_EQ(read("in.txt"), original);
    }
}

TEST_F(ZtpackFixture, HelpAndVersionOnStandardOutput) {
    ASSERT_EQ(run("ztpack --version > out.txt"), 0);
    EXPECT_EQ(read("out.txt").rfind("ztpack " ZTPACK_VERSION "\nCopyright (C) ", 0), 0u) << read("out.txt");
    EXPECT_NE(read("out.txt").find("\nLicense MIT: "), std::string::npos);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(run("ztpack --help > out.txt"), 0);
    EXPECT_EQ(read("out.txt").rfind("Usage: ztpack [--greedy] INPUT OUTPUT\n", 0), 0u) << read("out.txt");
    EXPECT_NE(read("out.txt").find("\nOptions:\n  -d "), std::string::npos) << read("out.txt");
    EXPECT_EQ(errors, "");
}

// Going over the limit normally kills the process with SIGXFSZ. With that signal ignored, which
// ztpack inherits, the write returns an error instead and the program's own handling runs. The
// parentheses make a subshell, so the limit and the trap end with it.
TEST_F(ZtpackFixture, FailedWriteLeavesNoPartialOutput) {
    ASSERT_EQ(run("ztpack in.txt in.cmp"), 0) << errors;
    // A file-size limit makes the writes fail part way, as a full disk would.
    EXPECT_EQ(run("(ulimit -f 16; trap '' XFSZ; ztpack -d in.cmp out.txt)"), 1);
    EXPECT_NE(errors.find("ztpack: out.txt: write error"), std::string::npos) << errors;
    EXPECT_FALSE(exists("out.txt"));
}

}  // namespace
}  // namespace zt::test
