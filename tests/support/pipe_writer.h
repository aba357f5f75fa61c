// Writes bytes into a pipe from a thread of its own, as a program piping its output would,
// for as long as the pipe takes them: it stops when the reading end is gone (without the
// SIGPIPE that would end the test).
#pragma once

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace zt::test {

// bytes must outlive the thread.
inline std::thread write_from_thread(int fd, const std::string& bytes) {
    return std::thread([fd, &bytes] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t done = write(fd, bytes.data() + at, bytes.size() - at);
            if (done <= 0) return;
            at += static_cast<std::size_t>(done);
        }
    });
}

}  // namespace zt::test
