// Shell-style KEY=VALUE settings files, as found under /config/sysconfig.
//
// Only the keys the caller names are kept, each value passed through a
// transform of the caller's choice. Nothing else of shell syntax is
// interpreted: no comments after a value, no continuation, no expansion.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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

// What a settings file may hold; they take a few hundred bytes.
constexpr std::size_t max_settings_size = 64 * 1024;

// The whole content of a regular file of at most `limit` bytes (`path` a
// logical path, opened under the system root), opened without blocking: a
// FIFO, a device, a kernel file or a huge file is refused rather than waited
// for or read without end. Null on failure,
// with the reason in `why`; `missing` tells a file that is not there.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit, std::string& why,
                                           bool* missing = nullptr);

// Reads `path` (a logical path; opened under the system root) into `values`,
// replacing its whole content. False, with `values` untouched, when the file
// cannot be read.
bool extract_config_parameters(const std::filesystem::path& path, const key_table& keys, config_map& values,
                               const encrypted_pairs& encrypted);
// The same for the text of such a file.
config_map parse_config_parameters(const std::string& text, const key_table& keys, const encrypted_pairs& encrypted);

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
