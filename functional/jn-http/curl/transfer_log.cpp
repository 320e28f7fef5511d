#include "transfer_log.h"

#include <boost/regex.hpp>
#include <cctype>
#include <cstdio>

#include "jn-http/engine.h"

namespace {

size_t find_nocase(std::string_view text, std::string_view lower_needle)
{
    if (text.size() < lower_needle.size())
        return std::string_view::npos;
    for (size_t i = 0; i + lower_needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < lower_needle.size() && std::tolower(static_cast<unsigned char>(text[i + k])) == lower_needle[k])
            ++k;
        if (k == lower_needle.size())
            return i;
    }
    return std::string_view::npos;
}

constexpr std::string_view trim_set = " \t\r\n\v\f";

} // namespace

std::string mask_trace_text(std::string_view line)
{
    // "scheme://user:password@" up to the last "@" before the path, a
    // quote or white space.
    static const boost::regex userInfo(R"(([A-Za-z][A-Za-z0-9+.-]*://)[^/\s'"]*@)");
    // 'Added cookie name="value" for domain', 'Replaced cookie ...'.
    static const boost::regex cookieValue(R"((cookie [^\s=]*=)("[^"]*"|\S*))", boost::regex::icase);
    // 'Server auth using Basic with user 'name''.
    static const boost::regex authUser(R"((with user ')[^']*')");
    std::string text(line);
    text = boost::regex_replace(text, userInfo, "$1");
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

std::string mask_header_line(std::string_view line)
{
    size_t at = find_nocase(line, "authorization:");
    if (at != std::string_view::npos)
        return std::string(line.substr(0, at)) + "Authorization: xxxxxx";
    at = find_nocase(line, "cookie:");
    if (at != std::string_view::npos)
        return std::string(line.substr(0, at)) + "Cookie: xxxxxx";
    return std::string(line);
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
