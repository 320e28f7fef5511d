// The options of one HTTP request: what to fetch, authentication, TLS,
// cookies, proxy and redirect rules, and the limits of the transfer.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "jn-http/http.h"
#include "strutil/lc_containers.h"

struct jn::http::MimePart {
    std::string name;
    std::string data;
    std::string filename;    // applied only when not empty
    std::string contentType; // applied only when not empty
};

struct jn::http::RequestConfig {
    using HeaderMap = std::unordered_map<std::string, std::string, kv::containers::lc_hash, kv::containers::lc_equals>;
    // Called with the transfer's TLS context; nothing in the camera sets one.
    using Verifier = std::function<bool(void* tls_context)>;

    RequestConfig();
    // The given headers win; a default header they lack (any letter case)
    // is added.
    RequestConfig(Method method, const std::string& url, const HeaderMap& headers, const std::string& body,
                  std::chrono::milliseconds timeout);

    // Host and port of `url`; `url` itself when it has no http or https
    // scheme. User name and password are dropped from either.
    std::string fqdn() const;
    // The request as log lines, personal values through the privacy wrapper.
    std::list<std::string> dump() const;

    // `url` without the user name and password of its authority, for log
    // lines and warnings: of any scheme, or of none (fetched as http).
    static std::string withoutUserInfo(const std::string& url);

    Method method = Method::GET;
    std::string url;
    HeaderMap headers{{"Content-Type", "text/xml; charset=utf-8"}};
    std::string user;
    std::string password;
    AuthMethod authMethod = AuthMethod::ANY;
    std::string body;
    std::vector<MimePart> mimeParts;
    bool callerHandlesRedirects = false;
    bool tlsVerify = true;
    std::optional<std::string> caFile;
    std::optional<std::string> caDir;
    bool tlsPartialChain = false;
    std::optional<MinTlsVersion> minTlsVersion;
    IPVersion ipVersion = IPVersion::Any;
    std::optional<std::string> ownCert;
    std::optional<std::string> ownKey;
    Verifier verifier;
    std::optional<std::string> verifierData;
    CookieJar cookieJar = CookieJar::RoCookies;
    bool resetState = false;
    std::chrono::milliseconds timeout{0};
    std::optional<unsigned> sizeLimit;
    bool collectTimingData = false;
    bool resumeDownload = false;
    Proxy proxyUse = Proxy::UseProxy;
    std::string resumeFilePath;
};
