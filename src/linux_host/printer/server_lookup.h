// The print server's addresses, looked up by its name in a thread of its own, so that a name
// service that does not answer holds the program no longer than the lookup's own deadline,
// and the program's signals act while it runs. The thread has an owner, which runs at most
// one at a time: a lookup given up goes on in its thread until the system's resolver gives up
// too, and the next lookup waits for that one rather than starting another.
#pragma once

#include <netdb.h>

#include <cups/http.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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

// The resolver a lookup's thread calls: getaddrinfo's answer, with the list in found.
using ServerResolver =
    std::function<int(const std::string& host, const std::string& service, addrinfo** found)>;

// getaddrinfo, for a stream to the server over IPv4 or IPv6.
int resolve_server(const std::string& host, const std::string& service, addrinfo** found);

// The lookups of one printer's server, each in a thread that this owns.
class ServerLookups {
public:
    explicit ServerLookups(ServerResolver resolve = resolve_server);
    // A thread that has ended is joined; one still in the resolver is let go, and frees what
    // it shares with this when the resolver answers.
    ~ServerLookups();
    ServerLookups(const ServerLookups&) = delete;
    ServerLookups& operator=(const ServerLookups&) = delete;

    // Looks up host's addresses for port, waiting at most timeout_ms, calling waiting between
    // short steps meanwhile. The lookup of the same name still running from before is waited
    // for instead of a new one; one of another name is waited for first, within the time.
    ServerLookup look_up(const std::string& host, int port, int64_t timeout_ms,
                         const std::function<void()>& waiting);
    // Whether a lookup's thread is in the resolver now (one given up may still be).
    bool running() const;

private:
    struct Shared;
    // Waits for the running lookup up to deadline; true once it has ended (and is joined).
    bool wait_until_ended(int64_t deadline, const std::function<void()>& waiting);

    ServerResolver resolve_;
    // The lookup started last, while its thread runs or its answer is not taken.
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace zt
