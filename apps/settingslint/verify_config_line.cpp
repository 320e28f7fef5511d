#include "settingslint/verify_config_line.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// Only blank and tab separate words for a shell; other control characters
// (vertical tab, form feed) are ordinary word characters to it, so trimming
// them here would let "\vA=/x" through as a command.
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_control(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Variables that make a later shell, the C library or the loader run code or
// parse commands differently.
constexpr std::array<std::string_view, 9> kRefusedNames = {
    "PATH", "BASH_ENV", "ENV", "IFS", "SHELLOPTS", "BASHOPTS", "PS4", "CDPATH", "GCONV_PATH",
};

bool valid_name(std::string_view name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())))
        return false;
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    }
    if (name.starts_with("LD_"))
        return false;
    return std::find(kRefusedNames.begin(), kRefusedNames.end(), name) == kRefusedNames.end();
}

bool has_any(std::string_view s, std::string_view set)
{
    return s.find_first_of(set) != std::string_view::npos;
}

bool valid_value(std::string_view value)
{
    if (value.empty())
        return true;
    const char q = value.front();
    if (q == '"' || q == '\'') {
        if (value.size() < 2 || value.back() != q)
            return false;
        std::string_view inner = value.substr(1, value.size() - 2);
        return !has_any(inner, "`$\\") && inner.find(q) == std::string_view::npos;
    }
    static constexpr char kUnquotedRefused[] = "`$\\ \t\n\r\"'#()&|;~<>!";
    return !has_any(value, std::string_view(kUnquotedRefused, sizeof kUnquotedRefused - 1));
}

} // namespace

bool verify_config_line(std::string_view line)
{
    line = trim(line);
    // A comment runs to the end of the line whatever it holds.
    if (line.starts_with('#'))
        return true;
    // Files edited elsewhere end their lines with CR LF. The shell keeps the
    // CR as part of the last word, which is harmless only when that word is
    // the assignment itself: alone, or after a blank, it is run as a command
    // (a "blank" line of such a file runs the program named "\r").
    const bool cr = line.ends_with('\r');
    if (cr)
        line.remove_suffix(1);
    if (line.empty())
        return !cr;
    if (cr && is_blank(line.back()))
        return false;
    if (std::any_of(line.begin(), line.end(), is_control))
        return false;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    return valid_name(line.substr(0, eq)) && valid_value(line.substr(eq + 1));
}
