/*
 * Resolves a server name in a separate thread, so that a slow resolver cannot hold the caller past
 * its deadline, and copies the answer into a libcups list. look_up starts a thread, or takes up
 * the one still running, and wait_until_ended watches it in short steps with the hook called in
 * between. Thread and owner meet in one Shared block: the thread stores its result and sets done
 * under the mutex, and the owner reads the result only after the join. As long as thread_ is
 * joinable, shared_ is set.
 */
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

// The addresses found as libcups's list, in their order.
http_addrlist_t* address_list(const addrinfo* found) {
    http_addrlist_t* first = nullptr;
    http_addrlist_t** next = &first;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        // An address longer than http_addr_t would overflow the node in the copy below, so it is
        // left out.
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

// exchange steps list_ on to the next node before the old one is freed; free matches the calloc in
// address_list.
ServerAddresses::~ServerAddresses() {
    while (list_ != nullptr) std::free(std::exchange(list_, list_->next));
}

ServerAddresses::ServerAddresses(ServerAddresses&& other) noexcept
    : list_(std::exchange(other.list_, nullptr)) {}

ServerAddresses& ServerAddresses::operator=(ServerAddresses&& other) noexcept {
    if (this != &other) {
        // old takes over the present list and frees it at the end of this block.
        ServerAddresses old(std::move(*this));
        list_ = std::exchange(other.list_, nullptr);
    }
    return *this;
}

// What a lookup's thread and its owner share; the last of them to let go frees it.
struct ServerLookups::Shared {
    std::string host;
    int port = 0;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int error = 0;
    // errno in the lookup's thread, for a failure of the system.
    int system_error = 0;
    addrinfo* found = nullptr;

    ~Shared() {
        if (found != nullptr) freeaddrinfo(found);
    }
};

int resolve_server(const std::string& host, const std::string& service, addrinfo** found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would give the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    return getaddrinfo(host.c_str(), service.c_str(), &hints, found);
}

ServerLookups::ServerLookups(ServerResolver resolve) : resolve_(std::move(resolve)) {}

ServerLookups::~ServerLookups() {
    if (!thread_.joinable()) return;
    if (running()) {
        // Destroying a joinable std::thread ends the program. The detached thread touches nothing
        // of this object, as it holds its own copies of the resolver and the shared pointer.
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool ServerLookups::running() const {
    if (!thread_.joinable()) return false;
    std::lock_guard lock(shared_->mutex);
    return !shared_->done;
}

bool ServerLookups::wait_until_ended(int64_t deadline, const std::function<void()>& waiting) {
    std::unique_lock lock(shared_->mutex);
    // done is tested before the time, so an answer already there is taken even past the deadline.
    // With 25 ms left the waits are at most about 10, 10 and 5 ms.
    while (!shared_->done) {
        const int64_t left = deadline - monotonic_milliseconds();
        if (left <= 0) return false;
        shared_->finished.wait_for(lock, std::chrono::milliseconds(std::min(left, wait_step_ms)));
        if (!shared_->done && waiting) {
            // The hook runs unlocked, so the thread can store its answer meanwhile; the loop then
            // sees done even though the notification was missed.
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
    lock.unlock();
    // The thread has only to return once it has said so.
    thread_.join();
    return true;
}

ServerLookup ServerLookups::look_up(const std::string& host, int port, int64_t timeout_ms,
                                    const std::function<void()>& waiting) {
    // One deadline covers both waits: of 5000 ms, 2000 spent on another name's lookup leave 3000
    // for this one.
    const int64_t deadline = monotonic_milliseconds() + timeout_ms;
    if (thread_.joinable() && !(shared_->host == host && shared_->port == port)) {
        // Another name's lookup, given up: its answer is of no use, but it runs still.
        if (!wait_until_ended(deadline, waiting)) return {{}, "", true};
        shared_.reset();
    }
    if (!thread_.joinable()) {
        shared_ = std::make_shared<Shared>();
        shared_->host = host;
        shared_->port = port;
        try {
            thread_ = std::thread([shared = shared_, resolve = resolve_] {
                addrinfo* found = nullptr;
                const int error = resolve(shared->host, std::to_string(shared->port), &found);
                // errno is read at once, before a later call in this thread can change it.
                const int system_error = errno;
                std::lock_guard lock(shared->mutex);
                shared->error = error;
                shared->system_error = system_error;
                shared->found = found;
                shared->done = true;
                shared->finished.notify_all();
            });
        } catch (const std::system_error& error) {
            shared_.reset();
            return {{}, error.what(), false};
        }
    }
    if (!wait_until_ended(deadline, waiting)) return {{}, "", true};
    // Taking shared_ out lets the next call start afresh, while ended keeps found alive until
    // address_list has copied it.
    const std::shared_ptr<Shared> ended = std::exchange(shared_, nullptr);
    if (ended->error != 0) {
        return {{}, ended->error == EAI_SYSTEM ? std::strerror(ended->system_error)
                                               : gai_strerror(ended->error),
                false};
    }
    ServerAddresses addresses(address_list(ended->found));
    if (addresses.empty()) return {{}, "no address to connect to", false};
    return {std::move(addresses), "", false};
}

}  // namespace zt
