// The HTTP client. It lives in `jn::http`; because `jn` is a struct (see
// eventlog/jn_eventlog.h), `http` is a struct too, whose nested types are
// declared here and defined in their own headers.
#pragma once

#include <fmt/format.h>

#include <string_view>

#include "eventlog/jn_eventlog.h"

struct jn::http {
    enum class Method : int { POST = 0, PUT = 1, GET = 2, DELETE = 3, PATCH = 4 };
    enum class CookieJar : int { NoCookies = 0, RoCookies = 1, RwCookies = 2 };
    enum class AuthMethod : int { BASIC = 0, ANY = 1 };
    enum class IPVersion : int { Any = 0, IPv4 = 1, IPv6 = 2 };
    enum class Proxy : int { UseProxy = 0, BypassProxy = 1 };
    enum class MinTlsVersion : int { tls1_0 = 0, tls1_1 = 1, tls1_2 = 2 };
    // How a transfer failed, as the request's owner learns it.
    enum class Failure : int {
        InvalidUrl = 0,
        DnsLookupFailure = 1,
        ProtocolFailure = 2,
        OperationTimedOut = 3,
        AuthenticationFailure = 4,
        ConnectionFailure = 5,
        HttpErrorCode = 6,
        WriteError = 7,
        RangeError = 8,
    };

    // Text forms used in log and status lines. A value outside its
    // enumeration is a programming error and ends the program.
    static std::string_view text(Method value);
    static std::string_view text(CookieJar value);
    static std::string_view text(AuthMethod value);
    static std::string_view text(IPVersion value);
    static std::string_view text(Proxy value);
    static std::string_view text(MinTlsVersion value);
    static std::string_view text(Failure value);

    struct MimePart;
    struct RequestConfig;
    struct TimingData;
    class Request;
    class Engine;
    class ProxyBlackList;
    struct protocol;
    struct tls;
};

namespace jn_http_detail {

// Formats like a string. The presentation type "p" is taken as "s": the
// value has no address worth printing.
template <typename Enum>
struct text_formatter : fmt::formatter<fmt::string_view> {
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin())
    {
        auto begin = ctx.begin();
        auto end = begin;
        while (end != ctx.end() && *end != '}')
            ++end;
        if (end == begin || *(end - 1) != 'p')
            return fmt::formatter<fmt::string_view>::parse(ctx);
        char spec[32] = {};
        size_t n = static_cast<size_t>(end - begin);
        if (n >= sizeof spec)
            return fmt::formatter<fmt::string_view>::parse(ctx);
        for (size_t i = 0; i + 1 < n; ++i)
            spec[i] = begin[i];
        spec[n - 1] = 's';
        spec[n] = '}';
        fmt::format_parse_context local(fmt::string_view(spec, n + 1));
        fmt::formatter<fmt::string_view>::parse(local);
        return end;
    }
    template <typename FormatContext>
    auto format(Enum value, FormatContext& ctx) const
    {
        std::string_view name = jn::http::text(value);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(name.data(), name.size()), ctx);
    }
};

} // namespace jn_http_detail

template <>
struct fmt::formatter<jn::http::Method> : jn_http_detail::text_formatter<jn::http::Method> {
};
template <>
struct fmt::formatter<jn::http::CookieJar> : jn_http_detail::text_formatter<jn::http::CookieJar> {
};
template <>
struct fmt::formatter<jn::http::AuthMethod> : jn_http_detail::text_formatter<jn::http::AuthMethod> {
};
template <>
struct fmt::formatter<jn::http::IPVersion> : jn_http_detail::text_formatter<jn::http::IPVersion> {
};
template <>
struct fmt::formatter<jn::http::Proxy> : jn_http_detail::text_formatter<jn::http::Proxy> {
};
template <>
struct fmt::formatter<jn::http::MinTlsVersion> : jn_http_detail::text_formatter<jn::http::MinTlsVersion> {
};
template <>
struct fmt::formatter<jn::http::Failure> : jn_http_detail::text_formatter<jn::http::Failure> {
};
