// The print server's addresses, looked up by its name in a thread of its own, so that a name
// service that does not answer holds the program no longer than the lookup's own deadline,
// and the program's signals act while it runs. A lookup given up goes on in its thread
// until the system's resolver gives up too, and its result is then dropped.
#pragma once

#include <cups/http.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zt {

// A list of addresses as libcups takes them (httpConnect2 copies it).
class ServerAddresses {
public:
    ServerAddresses() = default;
    explicit ServerAddresses(http_addrlist_t* list) : list_(list) {}
    ~ServerAddresses();
    ServerAddresses(ServerAddresses&& other) noexcept;
    ServerAddresses& operator=(ServerAddresses&& other) noexcept;
    ServerAddresses(const ServerAddresses&) = delete;
    ServerAddresses& operator=(const ServerAddresses&) = delete;

    http_addrlist_t* get() const { return list_; }
    bool empty() const { return list_ == nullptr; }

private:
    http_addrlist_t* list_ = nullptr;
};

struct ServerLookup {
    ServerAddresses addresses;
    // Why there are none, as the resolver tells it; empty when the lookup ran out of time.
    std::string failure;
    bool timed_out = false;
};

// Looks up host's addresses for port, waiting at most timeout_ms, calling waiting between
// short steps meanwhile.
ServerLookup look_up_server(const std::string& host, int port, int64_t timeout_ms,
                            const std::function<void()>& waiting);

}  // namespace zt
