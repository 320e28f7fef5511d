// Cookie lines as libcurl lists them: domain, include-subdomains flag,
// path, secure flag, expiry, name and value, separated by tabs.
#pragma once

#include <string>
#include <vector>

// Every field, empty ones included.
std::vector<std::string> split_cookie_line(const std::string& line);
// Whether the domain field is the tail of the host, compared character by
// character without regard to letter case (not label by label).
bool cookie_domain_matches(const std::string& domain, const std::string& host);
