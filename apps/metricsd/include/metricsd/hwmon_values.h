// The value files of metricsd: one number per file, in the hardware
// monitor's directory or the board identity directory "/run/hwconfig/".
// A file that is missing, cannot be read or holds no number has no value;
// callers send their own marker for it rather than a plausible 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace metricsd {

// The first line of a file, without its newline; none when the file
// cannot be opened or read. `logical` is a path under the system root.
std::optional<std::string> read_first_line(const std::string& logical);
// The same for a sysfs attribute (the hardware monitor's files), which the
// storage reader above refuses.
std::optional<std::string> read_attribute_line(const std::string& logical);
// The hardware-monitor file of `label`, by its logical path.
std::string hwmon_file(const std::string& label);

// The decimal number at the start of the file's first line (leading white
// space and a sign allowed, the rest ignored).
std::optional<int64_t> hwmon_value(const std::string& label);
std::optional<int64_t> hwconfig_value(const std::string& name);

// The records' forms: -1 for a value that is absent, 4294967295 in the
// unsigned fields, as the board has always reported a missing file. Numbers
// outside the field's range are clamped to it.
int32_t hwmon_getInt(const std::string& label);
uint32_t hwmon_getUInt(const std::string& label);
int32_t hwconfig_getInt(const std::string& name);

// A rail's power in mW from its current (mA) and voltage (mV) readings;
// -1 when either reading is absent.
int32_t rail_power_mW(std::optional<int64_t> mA, std::optional<int64_t> mV);

} // namespace metricsd
