#include <gtest/gtest.h>

#include <list>
#include <string>

#include "eventlog/capture.h"
#include "jn-http/proxy_blacklist.h"
#include "logging/log.h"
#include "logging/logger.h"

namespace {

using Clock = jn::http::ProxyBlackList::Clock;
using namespace std::chrono_literals;

class ProxyBlackListTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Log_globInitOnce(); }
    void SetUp() override { logger.enableDebugLevel(8); }
    void TearDown() override { logger.enableDebugLevel(0); }

    logging::Logger& logger = logging::getLogger("HttpClientBlacklistTest");
    Clock::time_point now = Clock::time_point(100h);
    jn::http::ProxyBlackList list{logger, [this] { return now; }};
};

TEST_F(ProxyBlackListTest, ListedProxiesMoveLastKeepingOrder)
{
    list.fail("a");
    list.fail("c");
    std::list<std::string> proxies{"a", "b", "c", "d"};
    list.sortProxies(proxies);
    EXPECT_EQ(proxies, (std::list<std::string>{"b", "d", "a", "c"}));

    std::list<std::string> none{"x", "y"};
    list.sortProxies(none);
    EXPECT_EQ(none, (std::list<std::string>{"x", "y"}));
}

TEST_F(ProxyBlackListTest, ListingExpiresThirtyMinutesAfterLatestFailure)
{
    list.fail("old");
    now += 10min;
    list.fail("young");
    list.fail("old"); // refreshed: one entry, later time
    now += 29min;
    std::list<std::string> proxies{"young", "old", "free"};
    list.sortProxies(proxies);
    EXPECT_EQ(proxies, (std::list<std::string>{"free", "young", "old"}));

    evlog::Capture events;
    now += 1min; // exactly 30 minutes after both failures
    list.sortProxies(proxies);
    EXPECT_EQ(proxies, (std::list<std::string>{"free", "young", "old"}));
    EXPECT_FALSE(list.isListed("old"));
    EXPECT_FALSE(list.isListed("young"));
    EXPECT_EQ(events.lines(), (std::vector<std::string>{
                                  "HttpClientBlacklistTest[8]: ProxyBlackList::purge_old: Un-listing 'old'",
                                  "HttpClientBlacklistTest[8]: ProxyBlackList::purge_old: Un-listing 'young'",
                              }));
}

TEST_F(ProxyBlackListTest, SuccessUnlistsAndLogsOnlyWhenListed)
{
    evlog::Capture events;
    list.success("p");
    EXPECT_TRUE(events.lines().empty());
    list.fail("p");
    list.success("p");
    EXPECT_FALSE(list.isListed("p"));
    EXPECT_EQ(events.lines(), (std::vector<std::string>{
                                  "HttpClientBlacklistTest[8]: ProxyBlackList::fail: Failure => list 'p'",
                                  "HttpClientBlacklistTest[8]: ProxyBlackList::success: Success => un-list 'p'",
                              }));
}

TEST_F(ProxyBlackListTest, Dump)
{
    EXPECT_EQ(list.dump({}), (std::vector<std::string>{"Available proxies: 0 entries"}));
    EXPECT_EQ(list.dump({""}), (std::vector<std::string>{"Available proxies: 1 entry", " [0] (empty)"}));
    list.fail("http://p2:3128");
    now += 90500ms;
    EXPECT_EQ(list.dump({"http://p1:3128", "http://p2:3128"}),
              (std::vector<std::string>{"Available proxies: 2 entries", " [0] http://p1:3128",
                                        " [1] http://p2:3128 <= listed 90s ago"}));
}

} // namespace
