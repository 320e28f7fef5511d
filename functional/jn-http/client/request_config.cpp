#include "jn-http/request_config.h"

#include <algorithm>
#include <cctype>

#include "logging/pii.h"

namespace {

bool starts_with_scheme(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

bool is_scheme(std::string_view text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// Where the authority of `url` starts: after "scheme://" or a leading "//",
// or at the start of a text without a scheme, which the engine fetches as
// http all the same.
size_t authority_start(std::string_view url)
{
    const size_t separator = url.find("://");
    if (separator != std::string_view::npos && is_scheme(url.substr(0, separator)))
        return separator + 3;
    return url.starts_with("//") ? 2 : 0;
}

// Where the authority starting at `start` ends: before the first "/" after
// its first character.
size_t authority_end(std::string_view url, size_t start)
{
    size_t slash = url.find('/', start + 1);
    return slash == std::string_view::npos ? url.size() : slash;
}

std::string optional_line(std::string_view prefix, const std::optional<std::string>& value)
{
    if (!value)
        return {};
    return std::string(prefix) + (value->empty() ? std::string("(empty)") : *value);
}

} // namespace

jn::http::RequestConfig::RequestConfig() = default;

jn::http::RequestConfig::RequestConfig(Method method, const std::string& url, const HeaderMap& headers,
                                       const std::string& body, std::chrono::milliseconds timeout)
    : method(method), url(url), body(body), timeout(timeout)
{
    HeaderMap merged = headers;
    for (const auto& entry : this->headers)
        merged.insert(entry);
    this->headers = std::move(merged);
}

std::string jn::http::RequestConfig::withoutUserInfo(const std::string& url)
{
    size_t start = authority_start(url);
    if (start >= url.size())
        return url;
    size_t end = authority_end(url, start);
    // The last "@" of the authority: a password may hold "@" itself.
    size_t at = url.rfind('@', end - 1);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

std::string jn::http::RequestConfig::fqdn() const
{
    const std::string shown = withoutUserInfo(url);
    if (!starts_with_scheme(shown, "https://") && !starts_with_scheme(shown, "http://"))
        return shown;
    size_t start = authority_start(shown);
    if (start >= shown.size())
        return {};
    return shown.substr(start, authority_end(shown, start) - start);
}

std::list<std::string> jn::http::RequestConfig::dump() const
{
    std::list<std::string> lines;
    std::string shown = withoutUserInfo(url);
    lines.push_back(fmt::format("HTTP: Outgoing => {} {}", method, pii::Pii(shown)));
    lines.push_back(fmt::format("AuthMethod : {}", authMethod));

    std::vector<std::string> flags;
    if (resetState)
        flags.emplace_back("reset-state");
    if (tlsVerify)
        flags.emplace_back("tls-verify");
    if (tlsPartialChain)
        flags.emplace_back("tls-partial-chain");
    flags.emplace_back(callerHandlesRedirects ? "caller-handles-redirects" : "curl-handles-redirects");
    if (minTlsVersion)
        flags.emplace_back(text(*minTlsVersion));
    if (ipVersion != IPVersion::Any)
        flags.emplace_back(text(ipVersion));
    flags.emplace_back(text(cookieJar));
    flags.emplace_back(text(proxyUse));
    std::sort(flags.begin(), flags.end());
    lines.push_back(fmt::format("Flags      : {}", fmt::join(flags, ", ")));

    std::vector<std::string> optional{
        optional_line("CA file    : ", caFile),
        optional_line("CA dir     : ", caDir),
        optional_line("Own cert   : ", ownCert),
        optional_line("Own pkey   : ", ownKey),
        verifier ? std::string("Verifier   : On") : std::string(),
        optional_line("    w/data : ", verifierData),
        sizeLimit ? fmt::format("Size limit : {}", *sizeLimit) : std::string(),
    };
    for (auto& line : optional) {
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    lines.push_back(fmt::format("BODY       : {} bytes", body.size()));
    return lines;
}
