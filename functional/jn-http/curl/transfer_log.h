// libcurl's own trace of a transfer, written to the engine's debug log with
// credentials and cookies masked and body data only where allowed.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "logging/logger.h"

// The header line as it may be logged: the value of every header whose name,
// in any letter case, contains "auth", "token", "cookie", "secret",
// "session", "key", "password" or "passwd" is replaced by "xxxxxx" (a
// challenge keeps its scheme: "WWW-Authenticate: Digest xxxxxx"). Names
// ending in Authorization and Cookie are shown in that spelling. Other lines
// lose the user name and password of any URL in them.
std::string mask_header_line(std::string_view line);

// One of libcurl's own text lines as it may be logged: URLs without their
// user name and password, cookie values and user names replaced by "xxxxxx".
std::string mask_trace_text(std::string_view line);

// Control characters as visible escapes ("\r", "\x1b"), so that a value
// from a server can neither start a log line of its own nor drive a
// terminal.
std::string escape_controls(std::string_view text);

void write_trace(logging::Logger& logger, uint16_t id, bool payloadAllowed, curl_infotype kind, std::string_view data);
