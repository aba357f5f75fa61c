// A system call made again while a signal interrupts it, and only then.
#include "machine/interrupted_calls.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zt {
namespace {

// A call that fails with each errno of the list in turn, then answers 7.
struct ScriptedCall {
    std::initializer_list<int> failures;
    int calls = 0;
    int operator()() {
        if (calls < static_cast<int>(failures.size())) {
            errno = failures.begin()[calls++];
            return -1;
        }
        ++calls;
        return 7;
    }
};

TEST(RetryInterrupted, GoesOnOnlyAfterAnInterruption) {
    {
        SCOPED_TRACE("interrupted twice, then done");
        ScriptedCall call{{EINTR, EINTR}};
        EXPECT_EQ(retry_interrupted([&] { return call(); }), 7);
        EXPECT_EQ(call.calls, 3);
    }
    {
        SCOPED_TRACE("interrupted, then a failure of its own");
        ScriptedCall call{{EINTR, EAGAIN, EINTR}};
        EXPECT_EQ(retry_interrupted([&] { return call(); }), -1);
        EXPECT_EQ(errno, EAGAIN);
        EXPECT_EQ(call.calls, 2);
    }
    {
        SCOPED_TRACE("an answer of 0 is an answer, whatever errno says");
        int calls = 0;
        errno = EINTR;
        EXPECT_EQ(retry_interrupted([&] { return ++calls, 0; }), 0);
        EXPECT_EQ(calls, 1);
    }
}

}  // namespace
}  // namespace zt
