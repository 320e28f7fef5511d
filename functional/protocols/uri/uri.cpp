#include "uri/uri.h"

#include <arpa/inet.h>

#include <boost/regex.hpp>
#include <cassert>
#include <cctype>
#include <locale>

namespace uri {

namespace {

// A scheme cannot contain a dot, so "host.example:5060" reads as an
// authority rather than as scheme "host.example". The authority ends at a
// "#" as well, so that "http://host#top" has the host "host".
const boost::regex& uri_regex()
{
    static const boost::regex expression(R"(^(([^:/?#.]+):)?((//)?([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?)");
    return expression;
}

// The user information runs to the last "@": a password may hold "@"
// itself, a host never does.
const boost::regex& uri_authority_regex()
{
    static const boost::regex expression(R"(^((.*)@)?(\[[^\]]*\]|[^:;]*)(:([[:digit:]]+))?([?;].*)?)");
    return expression;
}

struct scheme_row {
    scheme_litr value;
    const char* text;
};

constexpr scheme_row scheme_map[] = {
    {h323, "h323"}, {sip, "sip"}, {h320, "h320"}, {brint, "brint"}, {http, "http"}, {https, "https"},
};

bool is_ipv6(const std::string& text)
{
    in6_addr address;
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool all_digits(const std::string& text)
{
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// IPv6 literals are given a pseudo scheme so that the expression takes the
// address as the authority instead of splitting it at its colons.
std::string text_to_match(const std::string& s)
{
    if (is_ipv6(s))
        return "ipv6:[" + s + "]";
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']' && is_ipv6(s.substr(1, s.size() - 2)))
        return "ipv6:" + s;
    if (!s.empty() && s.front() == '[') {
        size_t close = s.rfind("]:");
        if (close != std::string::npos && is_ipv6(s.substr(1, close - 1)) && all_digits(s.substr(close + 2)))
            return "ipv6:" + s;
    }
    return s;
}

const std::string password_mask = "***";

// `authority` with its password, or its whole user information when
// `hide_user` is set, replaced by the mask.
std::string masked_authority(const std::string& authority, bool hide_user)
{
    const size_t at = authority.rfind('@');
    if (at == std::string::npos)
        return authority;
    if (hide_user)
        return (at == 0 ? std::string() : password_mask) + authority.substr(at);
    const size_t colon = authority.find(':');
    if (colon >= at)
        return authority;
    return authority.substr(0, colon + 1) + password_mask + authority.substr(at);
}

} // namespace

uri::uri() = default;

uri::uri(const std::string& s) : empty_(s.empty())
{
    if (s.empty())
        return;
    valid_ = decode(s);
    if (valid_ && !authority_.empty())
        valid_ = decode_authority();
}

bool uri::decode(const std::string& s)
{
    boost::smatch what;
    std::string text = text_to_match(s);
    if (!boost::regex_match(text, what, uri_regex()))
        return false;
    assert(what.size() >= 10);
    scheme_ = what[2].str();
    if (scheme_ == "ipv6")
        scheme_.clear();
    for (char& c : scheme_)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    double_slash_ = what[4].str() == "//";
    authority_ = what[5].str();
    path_ = what[6].str();
    query_ = what[8].str();
    empty_fragment_ = what[9].str() == "#";
    fragment_ = what[10].str();
    schemelitr_ = scheme_fromstring(scheme_);
    return true;
}

bool uri::decode_authority()
{
    boost::smatch what;
    if (!boost::regex_match(authority_, what, uri_authority_regex()))
        return false;
    assert(what.size() >= 6);
    authority_user_ = what[2].str();
    size_t colon = authority_user_.find(':');
    if (colon != std::string::npos) {
        authority_password_ = authority_user_.substr(colon + 1);
        authority_user_.resize(colon);
    }
    authority_host_ = what[3].str();
    // An h323 URI with an empty user part keeps its "@" in the host.
    if (schemelitr_ == h323 && authority_user_.empty() && what[1].str() == "@")
        authority_host_ = "@" + authority_host_;
    size_t semicolon = authority_host_.find(';');
    if (semicolon != std::string::npos)
        authority_host_.resize(semicolon);
    authority_port_ = what[5].str();
    if (authority_host_.empty() || (authority_host_.front() == '[' && authority_host_.back() != ']')) {
        authority_user_.clear();
        authority_password_.clear();
        authority_host_.clear();
        authority_port_.clear();
        return false;
    }
    if (what[6].matched) {
        std::string rest = what[6].str();
        size_t first = rest.find(';');
        if (first != std::string::npos) {
            rest = rest.substr(first + 1);
            size_t start = 0;
            while (true) {
                size_t end = rest.find(';', start);
                std::string piece = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
                size_t equals = piece.find('=');
                std::string name = piece.substr(0, equals);
                std::string value = equals == std::string::npos ? std::string() : piece.substr(equals + 1);
                uri_parameters_.emplace(name, value); // an earlier value stays
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
    }
    return true;
}

bool uri::user_may_be_password() const
{
    // "u:pw@host" reads as scheme "u" and user "pw", yet the HTTP client
    // fetches it as user "u" with password "pw": with a scheme of its own
    // and no "//", the user part is not shown.
    return !double_slash_ && !scheme_.empty() && schemelitr_ == other;
}

scheme_litr uri::scheme_fromstring(const std::string& text)
{
    const std::locale locale;
    for (const auto& row : scheme_map) {
        std::string_view name(row.text);
        if (name.size() != text.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::toupper(name[i], locale) == std::toupper(text[i], locale);
        if (same)
            return row.value;
    }
    return other;
}

std::string uri::scheme_tostring(scheme_litr value)
{
    for (const auto& row : scheme_map) {
        if (row.value == value)
            return row.text;
    }
    return {};
}

std::string uri::uri_parameters_to_string() const
{
    std::string text;
    for (const auto& [name, value] : uri_parameters_) {
        text += ";" + name;
        if (!value.empty())
            text += "=" + value;
    }
    return text;
}

std::string uri::encode_authority() const
{
    std::string text;
    if (!authority_user_.empty()) {
        text = authority_user_;
        if (!authority_password_.empty())
            text += ":" + authority_password_;
        text += "@";
    }
    text += authority_host_;
    if (!authority_port_.empty())
        text += ":" + authority_port_;
    return text + uri_parameters_to_string();
}

std::string uri::encode_uri() const
{
    std::string text;
    if (!scheme_.empty())
        text = scheme_ + ":";
    if (!authority_.empty()) {
        if (double_slash_ || schemelitr_ == http || schemelitr_ == https)
            text += "//";
        text += encode_authority();
    }
    text += path_;
    if (!query_.empty())
        text += "?" + query_;
    if (!fragment_.empty())
        text += "#" + fragment_;
    else if (empty_fragment_)
        text += "#";
    return text;
}

std::string uri::str() const
{
    return valid_ ? encode_uri() : std::string();
}

std::string uri::short_str() const
{
    if (!valid_)
        return {};
    std::string text;
    if (!authority_user_.empty() && !user_may_be_password())
        text = authority_user_ + "@";
    text += authority_host_;
    if (!authority_port_.empty())
        text += ":" + authority_port_;
    return text;
}

std::string uri::dump() const
{
    const bool hide_user = user_may_be_password();
    const std::string shown_authority = masked_authority(authority_, hide_user);
    const std::string shown_user = hide_user && !authority_user_.empty() ? password_mask : authority_user_;
    std::string text;
    auto line = [&text](const char* label, const std::string& value) { text += label + value + "]\n"; };
    line("empty_=             [", empty_ ? "1" : "0");
    line("valid_=             [", valid_ ? "1" : "0");
    line("scheme_=            [", scheme_);
    line("authority_=         [", shown_authority);
    line("authority_user_=    [", shown_user);
    line("authority_password_=[", authority_password_.empty() ? std::string() : password_mask);
    line("authority_host_=    [", authority_host_);
    line("authority_port_=    [", authority_port_);
    line("path_=              [", path_);
    line("query_=             [", query_);
    line("fragment_=          [", fragment_);
    for (const auto& [name, value] : uri_parameters_)
        text += "uri_parameters_[" + name + "] = [" + value + "]\n";
    return text;
}

void uri::uri_parameter_set(const std::string& name, const std::string& value)
{
    uri_parameters_[name] = value;
}

void uri::uri_parameter_del(const std::string& name)
{
    uri_parameters_.erase(name);
}

bool uri::set_scheme(scheme_litr value)
{
    schemelitr_ = value;
    scheme_ = scheme_tostring(value);
    return re_decode();
}

bool uri::set_authority_user_and_host(const std::string& user, const std::string& host)
{
    authority_user_ = user;
    authority_host_ = host;
    return re_decode();
}

bool uri::set_authority_port(const std::string& port)
{
    authority_port_ = port;
    return re_decode();
}

bool uri::set_path(const std::string& path)
{
    path_ = path;
    return re_decode();
}

bool uri::re_decode()
{
    if (valid_) {
        valid_ = decode(encode_uri());
        if (valid_ && !authority_.empty())
            valid_ = decode_authority();
    }
    return valid_;
}

bool operator==(const uri& a, const uri& b)
{
    return a.str() == b.str();
}

bool operator!=(const uri& a, const uri& b)
{
    return !(a == b);
}

} // namespace uri
