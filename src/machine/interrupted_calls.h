// System calls that a signal may interrupt before they have done anything.
#pragma once

#include <cerrno>

namespace zt {

// Makes call, a system call that answers a negative number with errno on failure, again for
// as long as a signal interrupts it (EINTR), and gives its first other answer; errno is then
// the call's own.
template <typename Call>
auto retry_interrupted(Call&& call) -> decltype(call()) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace zt
