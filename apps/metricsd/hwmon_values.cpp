#include "metricsd/hwmon_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

#include "hwmon_sysfs/hwmon_sysfs.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

namespace metricsd {

namespace {

constexpr size_t MAX_LINE = 4096;

std::optional<int64_t> parse(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (stop == begin || !std::isdigit(static_cast<unsigned char>(*begin)))
        return std::nullopt;
    // A number too long for 64 bits is out of every field's range anyway.
    if (error == std::errc::result_out_of_range)
        value = std::numeric_limits<int64_t>::max();
    return negative ? -value : value;
}

template <typename T>
T clamp_to(int64_t value)
{
    return static_cast<T>(std::clamp<int64_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

} // namespace

namespace {

std::optional<std::string> first_line_of(FILE* file)
{
    if (!file)
        return std::nullopt;
    std::string line;
    // A sysfs value never fills a page; a file that does is not one, and
    // its line must not grow without end or travel on to a client.
    for (int c; line.size() < MAX_LINE && (c = std::fgetc(file)) != EOF && c != '\n';)
        line.push_back(static_cast<char>(c));
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return std::nullopt;
    return line;
}

} // namespace

std::optional<std::string> read_first_line(const std::string& logical)
{
    return first_line_of(kvpath_fopen_regular(logical.c_str()));
}

std::optional<std::string> read_attribute_line(const std::string& logical)
{
    return first_line_of(kvpath_fopen_attribute(logical.c_str()));
}

std::string hwmon_file(const std::string& label)
{
    char path[128];
    return hwmon_sysfs_file_path(label.c_str(), path, sizeof path);
}

std::optional<int64_t> hwmon_value(const std::string& label)
{
    const std::optional<std::string> line = read_attribute_line(hwmon_file(label));
    return line ? parse(*line) : std::nullopt;
}

std::optional<int64_t> hwconfig_value(const std::string& name)
{
    const std::optional<std::string> line = read_first_line("/run/hwconfig/" + name);
    return line ? parse(*line) : std::nullopt;
}

int32_t hwmon_getInt(const std::string& label)
{
    return clamp_to<int32_t>(hwmon_value(label).value_or(-1));
}

uint32_t hwmon_getUInt(const std::string& label)
{
    const std::optional<int64_t> value = hwmon_value(label);
    if (!value)
        return std::numeric_limits<uint32_t>::max();
    // A negative reading wraps as the unsigned fields always took it.
    if (*value < 0)
        return static_cast<uint32_t>(clamp_to<int32_t>(*value));
    return clamp_to<uint32_t>(*value);
}

int32_t hwconfig_getInt(const std::string& name)
{
    return clamp_to<int32_t>(hwconfig_value(name).value_or(-1));
}

int32_t rail_power_mW(std::optional<int64_t> mA, std::optional<int64_t> mV)
{
    if (!mA || !mV)
        return -1;
    // Readings come from files and may be anything: keep the product in
    // range before it is formed, then clamp the power to the field.
    const int64_t limit = std::numeric_limits<int32_t>::max();
    const int64_t current = std::clamp<int64_t>(*mA, -limit, limit);
    const int64_t voltage = std::clamp<int64_t>(*mV, -limit, limit);
    return clamp_to<int32_t>(current * voltage / 1000);
}

} // namespace metricsd
