// Shell-style KEY=VALUE settings files, as found under /config/sysconfig.
//
// Only the keys the caller names are kept, each value passed through a
// transform of the caller's choice. Nothing else of shell syntax is
// interpreted: no comments after a value, no continuation, no expansion.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace config_parsing {

class config_map {
public:
    // Empty when the key is missing or its value is empty.
    std::string get(const std::string& key) const;
    void set(const std::string& key, const std::string& value);
    bool has_nonempty_value(const std::string& key) const;

private:
    std::unordered_map<std::string, std::string> values_;
};

using transform = std::function<std::string(const std::string&)>;
// File key -> (map key, transform of the raw value).
using key_table = std::unordered_map<std::string, std::pair<std::string, transform>>;
// (key of an encrypted password, key naming its password key).
using encrypted_pairs = std::vector<std::pair<std::string, std::string>>;

// Reads `path` (a logical path; opened under the system root) into `values`,
// replacing its whole content. False, with `values` untouched, when the file
// cannot be opened.
bool extract_config_parameters(const std::filesystem::path& path, const key_table& keys, config_map& values,
                               const encrypted_pairs& encrypted);

// White space off both ends, then one double quote off each end.
std::string strip_quotes(const std::string& value);
std::string trim_whitespace(const std::string& value);
// strip_quotes, then strict padded base64; throws kv::base64_error.
std::string b64decode(const std::string& value);
std::string safe_get(const std::map<std::string, std::string>& map, const std::string& key);

// Sets up the unit identity from the serial-number files; the result of
// udi_setup.
bool initialize(const std::string& device_serial_path, const std::string& mainboard_serial_path);
void cleanup();

} // namespace config_parsing
