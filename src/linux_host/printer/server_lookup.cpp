#include "printer/server_lookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "machine/clock.h"

namespace zt {

namespace {

// How long the lookup is waited for between two calls of the wait hook, which answers the
// program's signals.
constexpr int64_t wait_step_ms = 10;

// What the lookup's thread and its waiter share; the last of them to let go frees it.
struct LookupState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int error = 0;
    // errno in the lookup's thread, for a failure of the system.
    int system_error = 0;
    addrinfo* found = nullptr;

    ~LookupState() {
        if (found != nullptr) freeaddrinfo(found);
    }
};

// The addresses found as libcups's list, in their order.
http_addrlist_t* address_list(const addrinfo* found) {
    http_addrlist_t* first = nullptr;
    http_addrlist_t** next = &first;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addr == nullptr || entry->ai_addrlen > sizeof(http_addr_t)) continue;
        auto* node = static_cast<http_addrlist_t*>(std::calloc(1, sizeof(http_addrlist_t)));
        if (node == nullptr) break;
        std::memcpy(&node->addr, entry->ai_addr, entry->ai_addrlen);
        *next = node;
        next = &node->next;
    }
    return first;
}

}  // namespace

ServerAddresses::~ServerAddresses() {
    while (list_ != nullptr) std::free(std::exchange(list_, list_->next));
}

ServerAddresses::ServerAddresses(ServerAddresses&& other) noexcept
    : list_(std::exchange(other.list_, nullptr)) {}

ServerAddresses& ServerAddresses::operator=(ServerAddresses&& other) noexcept {
    if (this != &other) {
        ServerAddresses old(std::move(*this));
        list_ = std::exchange(other.list_, nullptr);
    }
    return *this;
}

ServerLookup look_up_server(const std::string& host, int port, int64_t timeout_ms,
                            const std::function<void()>& waiting) {
    auto state = std::make_shared<LookupState>();
    try {
        std::thread([state, host, service = std::to_string(port)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
            const int system_error = errno;
            std::lock_guard lock(state->mutex);
            state->error = error;
            state->system_error = system_error;
            state->found = found;
            state->done = true;
            state->finished.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        return {{}, error.what(), false};
    }
    const int64_t deadline = monotonic_milliseconds() + timeout_ms;
    std::unique_lock lock(state->mutex);
    while (!state->done) {
        const int64_t left = deadline - monotonic_milliseconds();
        if (left <= 0) return {{}, "", true};
        state->finished.wait_for(lock, std::chrono::milliseconds(std::min(left, wait_step_ms)));
        if (!state->done && waiting) {
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
    if (state->error != 0) {
        return {{}, state->error == EAI_SYSTEM ? std::strerror(state->system_error)
                                               : gai_strerror(state->error),
                false};
    }
    ServerAddresses addresses(address_list(state->found));
    if (addresses.empty()) return {{}, "no address to connect to", false};
    return {std::move(addresses), "", false};
}

}  // namespace zt
