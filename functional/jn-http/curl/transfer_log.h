// libcurl's own trace of a transfer, written to the engine's debug log with
// credentials and cookies masked and body data only where allowed.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "logging/logger.h"

// The line as it may be logged: from an "Authorization:" or "Cookie:"
// header name on (any letter case, Proxy-Authorization and Set-Cookie
// included) the value is replaced by "xxxxxx".
std::string mask_header_line(std::string_view line);

// One of libcurl's own text lines as it may be logged: URLs without their
// user name and password, cookie values and user names replaced by "xxxxxx".
std::string mask_trace_text(std::string_view line);

// Control characters as visible escapes ("\r", "\x1b"), so that a value
// from a server can neither start a log line of its own nor drive a
// terminal.
std::string escape_controls(std::string_view text);

void write_trace(logging::Logger& logger, uint16_t id, bool payloadAllowed, curl_infotype kind, std::string_view data);
