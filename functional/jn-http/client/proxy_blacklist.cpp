#include "jn-http/proxy_blacklist.h"

#include <fmt/chrono.h>

#include <algorithm>

namespace {

constexpr std::chrono::nanoseconds listing_lifetime{1'800'000'000'000};

} // namespace

jn::http::ProxyBlackList::ProxyBlackList(logging::Logger& logger, NowFunction now) : logger(logger), now(std::move(now))
{
}

void jn::http::ProxyBlackList::fail(const std::string& proxy)
{
    logger.debug(8, "ProxyBlackList::{}: Failure => list '{}'", "fail", proxy);
    listed[proxy] = now();
}

void jn::http::ProxyBlackList::success(const std::string& proxy)
{
    auto it = listed.find(proxy);
    if (it == listed.end())
        return;
    logger.debug(8, "ProxyBlackList::{}: Success => un-list '{}'", "success", proxy);
    listed.erase(it);
}

void jn::http::ProxyBlackList::purge_old()
{
    const auto cutoff = now() - listing_lifetime;
    for (auto it = listed.begin(); it != listed.end();) {
        if (it->second <= cutoff) {
            logger.debug(8, "ProxyBlackList::{}: Un-listing '{}'", "purge_old", it->first);
            it = listed.erase(it);
        } else {
            ++it;
        }
    }
}

void jn::http::ProxyBlackList::sortProxies(std::list<std::string>& proxies)
{
    purge_old();
    std::list<std::string> last;
    for (auto it = proxies.begin(); it != proxies.end();) {
        auto next = std::next(it);
        if (isListed(*it))
            last.splice(last.end(), proxies, it);
        it = next;
    }
    proxies.splice(proxies.end(), last);
}

std::vector<std::string> jn::http::ProxyBlackList::dump(const std::list<std::string>& proxies) const
{
    std::vector<std::string> lines;
    lines.reserve(proxies.size() + 1);
    lines.push_back(fmt::format("Available proxies: {} {}", proxies.size(), proxies.size() == 1 ? "entry" : "entries"));
    const auto current = now();
    size_t n = 0;
    for (const auto& proxy : proxies) {
        std::string line = fmt::format(" [{}] {}", n++, proxy.empty() ? std::string("(empty)") : proxy);
        auto it = listed.find(proxy);
        if (it != listed.end()) {
            auto age = std::chrono::duration_cast<std::chrono::seconds>(current - it->second);
            line += fmt::format(" <= listed {} ago", age);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}
