// The real program with its keys from a pipe that holds back far more than a pipe takes: a
// Ctrl-C behind a megabyte of keys ends it, as a Ctrl-C does, long before those keys could
// all be run.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/emulated_terminal.h"
#include "support/pipe_writer.h"

namespace zt {
namespace {

using test::EmulatedTerminal;
using test::ProgramOnTerminal;

TEST(PipedKeys, CtrlCBehindAMegabyteOfKeysEndsTheProgram) {
    // Into the read-me and a Find there, then a megabyte of keys that each find again (run
    // one by one they take many seconds), the Ctrl-C, and keys after it, which are never run.
    std::string keys = "4V/zz\r" + std::string(1u << 20, 'n') + "\x03";
    keys += std::string(100000, 'q');
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    EmulatedTerminal terminal(80, 25);
    ProgramOnTerminal program(terminal, {ZTDOCS_BINARY},
                              {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                               "ZT_DOCS=" ZT_SAMPLES},
                              "/", fds[0]);
    close(fds[0]);
    const auto began = std::chrono::steady_clock::now();
    std::thread writer = test::write_from_thread(fds[1], keys);
    // A loose bound, for a busy machine: the keys alone take longer than this to run.
    constexpr int bound_ms = 5000;
    const int ended = program.wait_for_end(bound_ms);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    close(fds[1]);
    writer.join();
    EXPECT_EQ(ended, 128 + SIGINT) << "after " << took.count() << " ms";
    // The terminal was given back: off the alternate screen.
    EXPECT_TRUE(terminal.catch_up());
    EXPECT_FALSE(terminal.alternate_screen());
}

}  // namespace
}  // namespace zt
