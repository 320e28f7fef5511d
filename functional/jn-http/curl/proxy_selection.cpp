// Which proxy a transfer goes through.
#include "jn-http/engine.h"

void jn::http::Engine::addProxyConfig(CURL* curl, std::shared_ptr<Request> request)
{
    if (request->config.proxyUse == Proxy::BypassProxy)
        return;
    const ProxyConfigMode mode = getProxyMode();
    if (mode == ProxyConfigMode::Off)
        return;
    if (mode == ProxyConfigMode::Manual) {
        request->activeProxy = getProxyUrl();
    } else {
        blackList.sortProxies(request->proxies);
        if (logger.isDebugEnabled(1)) {
            for (const auto& line : blackList.dump(request->proxies))
                logger.debug(1, "({}) {}", request->id(), line);
        }
        if (request->proxies.empty()) {
            logger.warning("({}) Engine::{} proxy mode={} but pacmanager returned no proxies", request->id(),
                           "addProxyConfig", mode);
            request->activeProxy = std::string();
        } else {
            request->activeProxy = request->proxies.front();
            request->proxies.pop_front();
        }
    }
    logger.debug(1, "({}) Engine::{} proxy mode={}, using proxy '{}'", request->id(), "addProxyConfig", mode,
                 RequestConfig::withoutUserInfo(*request->activeProxy));

    // An empty proxy connects directly, whatever the environment says.
    curl_easy_setopt(curl, CURLOPT_PROXY, request->activeProxy->c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1");

    if (mode != ProxyConfigMode::Manual)
        return;
    const std::string user = getProxyUser();
    if (user.empty())
        return;
    const std::string password = getProxyPassword();
    char* encodedUser = curl_easy_escape(curl, user.c_str(), static_cast<int>(user.size()));
    char* encodedPassword = curl_easy_escape(curl, password.c_str(), static_cast<int>(password.size()));
    if (!encodedUser)
        logger.warning("({}) {}: Encoding proxy username failed", request->id(), "addProxyConfig");
    else if (!encodedPassword)
        logger.warning("({}) {}: Encoding proxy password failed", request->id(), "addProxyConfig");
    else
        curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, (std::string(encodedUser) + ":" + encodedPassword).c_str());
    curl_free(encodedUser);
    curl_free(encodedPassword);
}
