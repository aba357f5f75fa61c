// The print server's name looked up in a thread of its own: the addresses in libcups's
// list, each with the port; at most one thread at a time, kept by its owner until it ends and
// let go on the owner's way out. (A name service that never answers the real program:
// tests/e2e.)
#include "printer/server_lookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "machine/clock.h"

namespace zt {
namespace {

using namespace std::chrono_literals;

// Far more than a loaded machine needs for what is waited for.
constexpr auto wait_limit = 20s;
// A lookup's own time, for one that is to run out.
constexpr int64_t short_timeout_ms = 30;
constexpr int64_t long_timeout_ms = 20000;
constexpr int port = 8631;

// A resolver held shut until the test opens it, which then answers for the loopback address;
// it lives as long as the last lookup's thread that has it.
class GatedResolver {
public:
    ServerResolver resolver() const {
        return [state = state_](const std::string& host, const std::string& service,
                                addrinfo** found) {
            std::unique_lock lock(state->mutex);
            state->names.push_back(host);
            state->changed.notify_all();
            if (!state->changed.wait_for(lock, wait_limit, [&] { return state->open; })) {
                state->gave_up = true;
                return EAI_AGAIN;
            }
            return resolve_server("127.0.0.1", service, found);
        };
    }
    void open() {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    // The names asked so far, once there are at least count.
    std::vector<std::string> names_once(std::size_t count) const {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, wait_limit, [&] { return state_->names.size() >= count; });
        return state_->names;
    }
    // Whether a lookup's thread waited out the limit before the resolver was opened.
    bool gave_up() const {
        std::lock_guard lock(state_->mutex);
        return state_->gave_up;
    }
    // Whether every thread that had the resolver has let it go, within the limit.
    bool let_go() const {
        const int64_t give_up = monotonic_milliseconds() + 20000;
        while (state_.use_count() > 1) {
            if (monotonic_milliseconds() > give_up) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool gave_up = false;
        std::vector<std::string> names;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

void expect_loopback(const ServerLookup& lookup) {
    ASSERT_FALSE(lookup.addresses.empty()) << lookup.failure;
    EXPECT_FALSE(lookup.timed_out);
    const http_addrlist_t* first = lookup.addresses.get();
    ASSERT_EQ(first->addr.addr.sa_family, AF_INET);
    EXPECT_EQ(ntohs(first->addr.ipv4.sin_port), port);
    EXPECT_EQ(ntohl(first->addr.ipv4.sin_addr.s_addr), INADDR_LOOPBACK);
}

TEST(ServerLookup, GivesTheAddressesWithThePort) {
    ServerLookups lookups;
    expect_loopback(lookups.look_up("127.0.0.1", port, long_timeout_ms, {}));
    EXPECT_FALSE(lookups.running());
}

TEST(ServerLookup, TellsTheResolversReason) {
    ServerLookups lookups([](const std::string&, const std::string&, addrinfo**) {
        return EAI_NONAME;
    });
    const ServerLookup lookup = lookups.look_up("printers.invalid", port, long_timeout_ms, {});
    EXPECT_TRUE(lookup.addresses.empty());
    EXPECT_FALSE(lookup.timed_out);
    EXPECT_EQ(lookup.failure, gai_strerror(EAI_NONAME));
}

// A lookup given up runs on in its thread: the next one of the same name waits for it, calling
// the wait hook meanwhile, and takes its answer.
TEST(ServerLookup, TheNextLookupOfTheNameWaitsForTheOneGivenUp) {
    GatedResolver gate;
    ServerLookups lookups(gate.resolver());
    int waits = 0;
    const ServerLookup first = lookups.look_up("print-server", port, short_timeout_ms, [&] { ++waits; });
    EXPECT_TRUE(first.timed_out);
    EXPECT_TRUE(first.addresses.empty());
    EXPECT_GT(waits, 0) << "the wait hook is called while the lookup runs";
    EXPECT_TRUE(lookups.running());

    EXPECT_TRUE(lookups.look_up("print-server", port, short_timeout_ms, {}).timed_out);
    gate.open();
    expect_loopback(lookups.look_up("print-server", port, long_timeout_ms, {}));
    EXPECT_EQ(gate.names_once(1), std::vector<std::string>{"print-server"})
        << "one thread for the three lookups";
    EXPECT_FALSE(lookups.running());
}

// Another name is looked up once the lookup given up before has ended, within its own time.
TEST(ServerLookup, AnotherNameWaitsForTheRunningLookupFirst) {
    GatedResolver gate;
    ServerLookups lookups(gate.resolver());
    EXPECT_TRUE(lookups.look_up("old-server", port, short_timeout_ms, {}).timed_out);
    EXPECT_TRUE(lookups.look_up("new-server", port, short_timeout_ms, {}).timed_out);
    EXPECT_EQ(gate.names_once(1), std::vector<std::string>{"old-server"})
        << "no second thread while the first runs";
    gate.open();
    expect_loopback(lookups.look_up("new-server", port, long_timeout_ms, {}));
    EXPECT_EQ(gate.names_once(2), (std::vector<std::string>{"old-server", "new-server"}));
}

// The owner going away while its thread is in the resolver does not wait for it; the thread,
// let go, ends when the resolver answers and frees all it had.
TEST(ServerLookup, ALookupStillRunningIsLetGoOnTheWayOut) {
    GatedResolver gate;
    {
        ServerLookups lookups(gate.resolver());
        EXPECT_TRUE(lookups.look_up("print-server", port, short_timeout_ms, {}).timed_out);
        ASSERT_EQ(gate.names_once(1).size(), 1u);
    }
    EXPECT_FALSE(gate.gave_up()) << "the owner waited for the resolver on its way out";
    gate.open();
    EXPECT_TRUE(gate.let_go()) << "the lookup's thread still holds the resolver";
}

}  // namespace
}  // namespace zt
