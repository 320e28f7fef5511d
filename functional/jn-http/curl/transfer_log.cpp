#include "transfer_log.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <cctype>
#include <cstdio>

#include "jn-http/engine.h"

namespace {

constexpr std::string_view trim_set = " \t\r\n\v\f";

// "scheme://user:password@" up to the last "@" before the path, a quote or
// white space, without the user name and password.
std::string without_user_info(std::string_view text)
{
    static const boost::regex userInfo(R"(([A-Za-z][A-Za-z0-9+.-]*://)[^/\s'"]*@)");
    return boost::regex_replace(std::string(text), userInfo, "$1");
}

} // namespace

std::string mask_trace_text(std::string_view line)
{
    // 'Added cookie name="value" for domain', 'Replaced cookie ...'.
    static const boost::regex cookieValue(R"((cookie [^\s=]*=)("[^"]*"|\S*))", boost::regex::icase);
    // 'Server auth using Basic with user 'name''.
    static const boost::regex authUser(R"((with user ')[^']*')");
    std::string text = without_user_info(line);
    text = boost::regex_replace(text, cookieValue, "$1\"xxxxxx\"");
    return boost::regex_replace(text, authUser, "$1xxxxxx'");
}

std::string escape_controls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
    }
    return out;
}

namespace {

// Header names that carry credentials, session state or keys, matched
// anywhere in the lower-case name: a list of whole names always misses the
// next one a server invents ("X-Auth-Token", "X-Set-Cookie2", ...).
constexpr std::string_view secretNameParts[] = {"auth",    "token", "cookie",   "secret",
                                                "session", "key",   "password", "passwd"};

// Challenges name the scheme a server asks for, which is worth seeing; their
// parameters (nonce, opaque) are not.
bool is_challenge(std::string_view lower_name)
{
    return lower_name == "www-authenticate" || lower_name == "proxy-authenticate";
}

bool is_token_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

} // namespace

std::string mask_header_line(std::string_view line)
{
    const size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    // Blanks around the name are not allowed, but a sender may put them
    // there; the name is judged without them.
    name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
    name.remove_suffix(name.size() - std::min(name.find_last_not_of(" \t") + 1, name.size()));
    // A request or status line has no header name in front of a colon.
    if (colon == std::string_view::npos || name.empty() || !std::all_of(name.begin(), name.end(), is_token_char))
        return without_user_info(line);
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool secret = std::any_of(std::begin(secretNameParts), std::end(secretNameParts),
                                    [&](std::string_view part) { return lower.find(part) != std::string::npos; });
    if (!secret)
        return without_user_info(line); // a Location or Referer may carry them
    std::string shown(name);
    // The names the log has always shown in one spelling keep it.
    if (lower.ends_with("authorization"))
        shown.replace(shown.size() - 13, 13, "Authorization");
    else if (lower.ends_with("cookie"))
        shown.replace(shown.size() - 6, 6, "Cookie");
    shown += ": ";
    if (is_challenge(lower)) {
        std::string_view value = line.substr(colon + 1);
        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
        const std::string_view scheme = value.substr(0, std::min(value.find_first_of(" \t,"), value.size()));
        if (!scheme.empty()) {
            shown += scheme;
            shown += ' ';
        }
    }
    return shown + "xxxxxx";
}

void write_trace(logging::Logger& logger, uint16_t id, bool payloadAllowed, curl_infotype kind, std::string_view data)
{
    int gate = 0;
    const char* label = nullptr;
    int level = 4;
    switch (kind) {
    case CURLINFO_TEXT:
        gate = 3;
        label = "curl";
        break;
    case CURLINFO_HEADER_IN:
        gate = 4;
        label = "header IN";
        break;
    case CURLINFO_HEADER_OUT:
        gate = 4;
        label = "header OUT";
        break;
    case CURLINFO_DATA_IN:
        gate = 9;
        label = "data IN";
        level = 9;
        break;
    case CURLINFO_DATA_OUT:
        gate = 9;
        label = "data OUT";
        level = 9;
        break;
    default: return;
    }
    if (!logger.isDebugEnabled(gate))
        return;
    if (level == 9 && !payloadAllowed)
        return;
    size_t first = data.find_first_not_of(trim_set);
    if (first == std::string_view::npos)
        return;
    data = data.substr(first, data.find_last_not_of(trim_set) - first + 1);
    const bool header = kind == CURLINFO_HEADER_IN || kind == CURLINFO_HEADER_OUT;
    size_t lines = 0;
    size_t start = 0;
    while (start <= data.size()) {
        size_t end = data.find('\n', start);
        std::string_view line =
            data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1); // the end of a CRLF line, not part of it
        ++lines;
        if (!line.empty()) {
            std::string shown;
            if (header)
                shown = mask_header_line(line);
            else if (kind == CURLINFO_TEXT)
                shown = mask_trace_text(line);
            else
                shown = std::string(line);
            logger.debug(level, "({}) [{}] {}", id, label, escape_controls(shown));
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (lines >= 2)
        logger.debug(level, "({}) [{}] ----", id, label);
}

int jn::http::Engine::logger_callback(CURL* handle, curl_infotype kind, char* data, size_t size, void* logger)
{
    if (kind == CURLINFO_SSL_DATA_IN || kind == CURLINFO_SSL_DATA_OUT || kind > CURLINFO_DATA_OUT)
        return 0;
    try {
        uint16_t id = 0;
        bool payloadAllowed = true;
        Engine* engine = currentEngine.load();
        if (engine && !engine->shuttingDown) {
            if (auto request = engine->lookupRequest(handle)) {
                id = request->id();
                payloadAllowed = request->allowsPayloadLogging();
            }
        }
        write_trace(*static_cast<logging::Logger*>(logger), id, payloadAllowed, kind, std::string_view(data, size));
    } catch (...) {
        // A trace never ends a transfer, and nothing unwinds into libcurl.
    }
    return 0;
}
