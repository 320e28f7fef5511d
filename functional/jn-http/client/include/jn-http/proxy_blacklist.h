// Proxies that failed recently. Candidates from a proxy auto-configuration
// are tried with the listed ones last; a listing ends with a success through
// the proxy or 30 minutes after its latest failure. Used only on the
// engine's worker thread, hence no lock.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "jn-http/http.h"
#include "logging/logger.h"

class jn::http::ProxyBlackList {
public:
    using Clock = std::chrono::steady_clock;
    using NowFunction = std::function<Clock::time_point()>;

    explicit ProxyBlackList(logging::Logger& logger, NowFunction now = &Clock::now);

    void fail(const std::string& proxy);
    void success(const std::string& proxy);
    void purge_old();
    // Stable partition: unlisted proxies first, listed ones last.
    void sortProxies(std::list<std::string>& proxies);
    std::vector<std::string> dump(const std::list<std::string>& proxies) const;

    bool isListed(const std::string& proxy) const { return listed.count(proxy) != 0; }

private:
    std::map<std::string, Clock::time_point> listed;
    logging::Logger& logger;
    NowFunction now;
};
