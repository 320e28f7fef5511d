#include "ntpconfd/config_parsing.h"

#include <kv/base64/base64.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <locale>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "eventlog/jn_eventlog.h"
#include "kvpath/regular_file.h"
#include "password-encryption/password.h"
#include "udilib/udi.h"

namespace config_parsing {
namespace {

template <typename... Args>
void log_line(const char* function, int line, fmt::format_string<Args...> format, Args&&... args)
{
    jn::eventlog("[{}: {}]: {}\n", function, line, fmt::format(format, std::forward<Args>(args)...));
}

bool is_space(char c)
{
    return std::isspace(c, std::locale());
}

std::string trim(const std::string& s)
{
    auto begin = std::find_if_not(s.begin(), s.end(), is_space);
    auto end = std::find_if_not(s.rbegin(), std::string::const_reverse_iterator(begin), is_space).base();
    return std::string(begin, end);
}

// A serial number takes a line.
constexpr std::size_t max_serial_file = 4096;

std::string extract_serial_number(const std::string& path)
{
    std::string why;
    const auto text = read_small_file(path, max_serial_file, why);
    if (!text)
        return {};
    const std::string& data = *text;
    auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    auto end = std::find_if(data.rbegin(), data.rend(), alnum).base();
    auto begin = std::find_if(data.begin(), end, alnum);
    return std::string(begin, end);
}

} // namespace

std::string config_map::get(const std::string& key) const
{
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}

void config_map::set(const std::string& key, const std::string& value)
{
    values_[key] = value;
}

bool config_map::has_nonempty_value(const std::string& key) const
{
    auto it = values_.find(key);
    return it != values_.end() && !it->second.empty();
}

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit, std::string& why, bool* missing)
{
    why.clear();
    if (missing)
        *missing = false;
    const int fd = kvpath_open_regular(path.c_str(), 0);
    if (fd < 0) {
        if (missing)
            *missing = errno == ENOENT;
        // The reader refuses with these two, and logs which kind it was.
        why = errno == EINVAL || errno == EISDIR ? "not a regular file" : std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (static_cast<unsigned long long>(st.st_size) > limit) {
        why = fmt::format("larger than {} bytes", limit);
    } else {
        // The size may change under the read: never more than the limit.
        std::string data(limit + 1, '\0');
        std::size_t have = 0;
        for (;;) {
            const ssize_t n = ::read(fd, data.data() + have, data.size() - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = std::strerror(errno);
                break;
            }
            have += static_cast<std::size_t>(n);
            if (n == 0 || have == data.size())
                break;
        }
        if (have > limit)
            why = fmt::format("larger than {} bytes", limit);
        else if (why.empty())
            text = data.substr(0, have);
    }
    ::close(fd);
    return text;
}

bool extract_config_parameters(const std::filesystem::path& path, const key_table& keys, config_map& values,
                               const encrypted_pairs& encrypted)
{
    std::string why;
    bool missing = false;
    const auto text = read_small_file(path.string(), max_settings_size, why, &missing);
    if (!text) {
        if (missing)
            log_line("extract_config_parameters", __LINE__, "Cannot access parameter file at {:s}", path.string());
        else
            log_line("extract_config_parameters", __LINE__, "Cannot access parameter file at {:s}: {}", path.string(),
                     why);
        return false;
    }
    values = parse_config_parameters(*text, keys, encrypted);
    return true;
}

config_map parse_config_parameters(const std::string& text, const key_table& keys, const encrypted_pairs& encrypted)
{
    std::istringstream in(text);
    config_map fresh;
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, eq));
        if (key.empty() || key.front() == '#')
            continue;
        auto entry = keys.find(key);
        if (entry == keys.end())
            continue;
        fresh.set(entry->second.first, entry->second.second(line.substr(eq + 1)));
    }
    for (const auto& [password_key, name_key] : encrypted)
        if (fresh.has_nonempty_value(password_key) && fresh.has_nonempty_value(name_key))
            fresh.set(password_key, password::decrypt(fresh.get(password_key), fresh.get(name_key)));
    return fresh;
}

std::string strip_quotes(const std::string& value)
{
    std::string s = trim(value);
    if (!s.empty() && s.front() == '"')
        s.erase(0, 1);
    if (!s.empty() && s.back() == '"')
        s.pop_back();
    return s;
}

std::string trim_whitespace(const std::string& value)
{
    return trim(value);
}

std::string b64decode(const std::string& value)
{
    auto bytes = kv::from_base64_strict(strip_quotes(value));
    return std::string(bytes.begin(), bytes.end());
}

std::string safe_get(const std::map<std::string, std::string>& map, const std::string& key)
{
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

bool initialize(const std::string& device_serial_path, const std::string& mainboard_serial_path)
{
    const std::string device = extract_serial_number(device_serial_path);
    const std::string mainboard = extract_serial_number(mainboard_serial_path);
    const bool ok = udi_setup("", "", device.c_str(), mainboard.c_str());
    if (!ok) {
        log_line("initialize", __LINE__, "Failed to set up UDI information (device={}, mainboard={}).",
                 device_serial_path, mainboard_serial_path);
        cleanup();
    }
    return ok;
}

void cleanup() {}

} // namespace config_parsing
