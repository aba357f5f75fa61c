// The print server's name looked up in a thread of its own: the addresses in libcups's
// list, each with the port. (A lookup that does not end in time: tests/e2e, with a name
// service that never answers.)
#include "printer/server_lookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>


namespace zt {
namespace {

TEST(ServerLookup, GivesTheAddressesWithThePort) {
    int waits = 0;
    const ServerLookup lookup = look_up_server("127.0.0.1", 8631, 10000, [&] { ++waits; });
    ASSERT_FALSE(lookup.addresses.empty()) << lookup.failure;
    EXPECT_FALSE(lookup.timed_out);
    const http_addrlist_t* first = lookup.addresses.get();
    ASSERT_EQ(first->addr.addr.sa_family, AF_INET);
    EXPECT_EQ(ntohs(first->addr.ipv4.sin_port), 8631);
    EXPECT_EQ(ntohl(first->addr.ipv4.sin_addr.s_addr), INADDR_LOOPBACK);
}

}  // namespace
}  // namespace zt
