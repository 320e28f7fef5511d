#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "ifaddr_show/pick_address.h"
#include "testsupport/progrun.h"

namespace {

// An ifaddrs list built in memory, as getifaddrs would return it.
class FakeList {
public:
    void add(const char* name, const char* addr)
    {
        ifaddrs& e = entries_.emplace_back();
        std::memset(&e, 0, sizeof e);
        e.ifa_name = const_cast<char*>(name);
        if (addr == nullptr) {
        } else if (std::strchr(addr, ':') != nullptr) {
            auto& in6 = v6_.emplace_back();
            in6.sin6_family = AF_INET6;
            inet_pton(AF_INET6, addr, &in6.sin6_addr);
            e.ifa_addr = reinterpret_cast<sockaddr*>(&in6);
        } else if (std::strcmp(addr, "link") == 0) {
            auto& ll = other_.emplace_back();
            ll.sa_family = AF_PACKET;
            e.ifa_addr = &ll;
        } else {
            auto& in = v4_.emplace_back();
            in.sin_family = AF_INET;
            inet_pton(AF_INET, addr, &in.sin_addr);
            e.ifa_addr = reinterpret_cast<sockaddr*>(&in);
        }
        for (size_t i = 0; i + 1 < entries_.size(); ++i)
            entries_[i].ifa_next = &entries_[i + 1];
    }
    const ifaddrs* head() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    std::deque<ifaddrs> entries_;
    std::deque<sockaddr_in> v4_;
    std::deque<sockaddr_in6> v6_;
    std::deque<sockaddr> other_;
};

struct Case {
    std::vector<std::pair<const char*, const char*>> entries;
    std::string want;
};

TEST(PickAddress, TakesTheFirstUsableAddressOfTheInterface)
{
    const Case cases[] = {
        {{{"eth0", "link"}, {"eth0", "fe80::1"}}, ""},
        {{{"eth0", "link"}, {"eth0", "fec0::1"}, {"eth0", "febf::1"}}, ""},
        {{{"eth0", "fe80::1"}, {"eth0", "2001:db8::1"}}, "2001:db8::1"},
        {{{"eth0", "fe00::1"}}, "fe00::1"},
        {{{"eth0", nullptr}, {"eth0", "link"}}, ""},
        {{{"eth1", "10.0.0.1"}, {"eth0", "2001:db8::2"}, {"eth0", "10.0.0.2"}}, "2001:db8::2"},
        {{{"eth0", "10.0.0.2"}, {"eth0", "2001:db8::2"}}, "10.0.0.2"},
        {{{"eth00", "10.0.0.3"}, {"eth", "10.0.0.4"}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        FakeList list;
        for (const auto& [name, addr] : c.entries)
            list.add(name, addr);
        EXPECT_EQ(pick_address(list.head(), "eth0"), c.want) << c.want;
    }
}

TEST(IfaddrShow, PrintsTheAddressAndStillExitsOne)
{
    auto lo = progrun::run({progrun::bin("ifaddr-show"), "lo", "ignored"});
    EXPECT_EQ(lo.exit_status, 1);
    EXPECT_EQ(lo.out, "127.0.0.1\n");

    auto unknown = progrun::run({progrun::bin("ifaddr-show"), "no-such-if0"});
    EXPECT_EQ(unknown.exit_status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "");
}

} // namespace
