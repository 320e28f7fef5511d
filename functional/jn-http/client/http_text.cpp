#include "jn-http/http.h"

#include <array>

namespace {

template <size_t N, typename Enum>
std::string_view lookup(const std::array<std::string_view, N>& names, Enum value, const char* what)
{
    auto index = static_cast<size_t>(static_cast<int>(value));
    if (index >= N)
        jn::eventlog_die("{}: value {} out of range\n", what, static_cast<int>(value));
    return names[index];
}

} // namespace

std::string_view jn::http::text(Method value)
{
    static constexpr std::array<std::string_view, 5> names{"POST", "PUT", "GET", "DELETE", "PATCH"};
    return lookup(names, value, "jn::http::Method");
}

std::string_view jn::http::text(CookieJar value)
{
    static constexpr std::array<std::string_view, 3> names{"no-cookies", "ro-cookies", "rw-cookies"};
    return lookup(names, value, "jn::http::CookieJar");
}

std::string_view jn::http::text(AuthMethod value)
{
    static constexpr std::array<std::string_view, 2> names{"BASIC", "ANY"};
    return lookup(names, value, "jn::http::AuthMethod");
}

std::string_view jn::http::text(IPVersion value)
{
    static constexpr std::array<std::string_view, 3> names{"Any", "IPv4", "IPv6"};
    return lookup(names, value, "jn::http::IPVersion");
}

std::string_view jn::http::text(Proxy value)
{
    static constexpr std::array<std::string_view, 2> names{"use-proxy", "bypass-proxy"};
    return lookup(names, value, "jn::http::Proxy");
}

std::string_view jn::http::text(MinTlsVersion value)
{
    static constexpr std::array<std::string_view, 3> names{"tls1_0", "tls1_1", "tls1_2"};
    return lookup(names, value, "jn::http::MinTlsVersion");
}

std::string_view jn::http::text(Failure value)
{
    static constexpr std::array<std::string_view, 9> names{"<Invalid URL>",
                                                           "<DNS Lookup failure>",
                                                           "<Protocol failure>",
                                                           "<Operation timed out>",
                                                           "<Authentication failure>",
                                                           "<Failed to establish connection>",
                                                           "<Error code in HTTP Response>",
                                                           "<Write error>",
                                                           "<Range error>"};
    return lookup(names, value, "jn::http::Failure");
}
