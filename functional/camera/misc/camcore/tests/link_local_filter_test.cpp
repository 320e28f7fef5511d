#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camcore/LinkLocalFilter.h"
#include "eventlog/capture.h"
#include "log_once.h"

namespace {

constexpr const char* not_on_lan = "Korvane is not connected to local lan of a codec and will not pair";

// An interface address as getifaddrs lists it: an IPv4 or IPv6 address in
// text, or none (an entry such as the interface's link-layer one).
struct Entry {
    const char* interface;
    const char* address;
};

// A list shaped as getifaddrs returns it, its entries in the given order.
class AddressList {
public:
    AddressList(std::initializer_list<Entry> entries)
    {
        for (const Entry& e : entries) {
            ifaddrs& item = items_.emplace_back();
            item.ifa_name = const_cast<char*>(e.interface);
            if (!e.address)
                continue;
            sockaddr_in6& storage = storage_.emplace_back();
            auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
            if (inet_pton(AF_INET, e.address, &v4->sin_addr) == 1)
                v4->sin_family = AF_INET;
            else if (inet_pton(AF_INET6, e.address, &storage.sin6_addr) == 1)
                storage.sin6_family = AF_INET6;
            else
                ADD_FAILURE() << "not an address: " << e.address;
            item.ifa_addr = reinterpret_cast<sockaddr*>(&storage);
        }
        for (size_t i = 0; i + 1 < items_.size(); ++i)
            items_[i].ifa_next = &items_[i + 1];
    }
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;
    const ifaddrs* get() const { return items_.empty() ? nullptr : &items_.front(); }

private:
    std::deque<ifaddrs> items_;
    std::deque<sockaddr_in6> storage_;
};

struct LinkLocalFilter : testing::Test {
    static void SetUpTestSuite() { camcoretest::initLogOnce(); }

    bool ask(const AddressList& list) { return ip4_addr_is_link_local_among("eth0", list.get()); }
    size_t errors() const
    {
        size_t n = 0;
        for (const std::string& line : log.lines())
            n += line.find(not_on_lan) != std::string::npos;
        return n;
    }
    // Ends whatever streak an earlier test left.
    void fresh_streak()
    {
        ASSERT_TRUE(ask({{"eth0", "169.254.1.1"}}));
        log.clear();
    }

    evlog::Capture log;
};

TEST_F(LinkLocalFilter, TheFirstIpv4AddressOfTheInterfaceOtherThanZeroDecides)
{
    const struct {
        const char* what;
        AddressList list;
        bool answer;
    } cases[] = {
        {"link-local", {{"eth0", "169.254.10.20"}}, true},
        {"routable", {{"eth0", "192.168.1.5"}}, false},
        {"lowest of the range", {{"eth0", "169.254.0.0"}}, true},
        {"highest of the range", {{"eth0", "169.254.255.255"}}, true},
        {"just below the range", {{"eth0", "169.253.255.255"}}, false},
        {"just above the range", {{"eth0", "169.255.0.0"}}, false},
        {"0.0.0.0 first, then link-local", {{"eth0", "0.0.0.0"}, {"eth0", "169.254.10.20"}}, true},
        {"0.0.0.0 first, then routable", {{"eth0", "0.0.0.0"}, {"eth0", "10.1.2.3"}}, false},
        {"routable first, then link-local", {{"eth0", "10.1.2.3"}, {"eth0", "169.254.10.20"}}, false},
        {"link-local first, then routable", {{"eth0", "169.254.10.20"}, {"eth0", "10.1.2.3"}}, true},
        {"only 0.0.0.0", {{"eth0", "0.0.0.0"}}, true},
        {"no IPv4 address",
         {{"eth0", nullptr}, {"eth0", "fe80::1"}, {"eth0", "2001:db8::5"}, {"lo", "127.0.0.1"}},
         true},
        {"routable on other interfaces only",
         {{"eth1", "10.1.2.3"}, {"eth0.5", "10.1.2.4"}, {"eth", "10.1.2.5"}, {"eth0", nullptr}},
         true},
        {"other interfaces before eth0's own",
         {{"eth1", "169.254.3.3"}, {"lo", "127.0.0.1"}, {"eth0", "192.168.1.5"}},
         false},
        {"no address at all", {}, true},
    };
    for (const auto& c : cases) {
        fresh_streak();
        EXPECT_EQ(ask(c.list), c.answer) << c.what;
        // A streak's first answer outside the range says why.
        EXPECT_EQ(errors(), c.answer ? 0u : 1u) << c.what;
    }
}

TEST_F(LinkLocalFilter, AStreakOutsideTheRangeIsLoggedOnceUntilALinkLocalAddressEndsIt)
{
    const AddressList routable{{"eth0", "192.168.1.5"}};
    const AddressList other_routable{{"eth0", "10.0.0.7"}};
    const AddressList link_local{{"eth0", "169.254.10.20"}};
    const AddressList none{{"eth0", "fe80::1"}};
    const AddressList zero{{"eth0", "0.0.0.0"}};
    const struct {
        const AddressList& list;
        bool answer;
        size_t errors_so_far;
    } steps[] = {
        {routable, false, 1},
        {routable, false, 1},
        {other_routable, false, 1},
        // Neither an interface without an IPv4 address nor 0.0.0.0 ends
        // the streak: nothing showed the camera on a codec's link.
        {none, true, 1},
        {zero, true, 1},
        {routable, false, 1},
        {link_local, true, 1},
        {routable, false, 2},
        {routable, false, 2},
        {link_local, true, 2},
        {link_local, true, 2},
        {other_routable, false, 3},
    };
    fresh_streak();
    int i = 0;
    for (const auto& s : steps) {
        EXPECT_EQ(ask(s.list), s.answer) << "step " << i;
        EXPECT_EQ(errors(), s.errors_so_far) << "step " << i;
        ++i;
    }
    // The line as it stands, an error of the application's main logger.
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().front(), std::string("KorvaneMain ERROR: ").append(not_on_lan));
}

TEST_F(LinkLocalFilter, AnInterfaceThatDoesNotExistKeepsTheCameraAnswering)
{
    fresh_streak();
    EXPECT_TRUE(ip4_addr_is_link_local("no-such-interface0"));
    EXPECT_EQ(errors(), 0u);
}

} // namespace
