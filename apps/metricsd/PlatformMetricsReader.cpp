#include "metricsd/PlatformMetricsReader.h"

#include <sys/stat.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "accelerometer/accel.h"
#include "eventlog/jn_eventlog.h"
#include "kvpath/sysroot.h"
#include "metricsd/hwmon_values.h"

namespace metricsd {

namespace {

// 8-bit arithmetic, as the revision letter has always been formed: a missing
// file (-1) gives the character before 'A'.
char revision_letter()
{
    return static_cast<char>('A' + hwconfig_getInt("rev"));
}

// A 64-bit kernel counts memory in bytes, past what the 32-bit fields hold;
// the largest value is nearer the truth than the wrapped remainder.
unsigned saturated(unsigned long value)
{
    return static_cast<unsigned>(std::min<unsigned long>(value, std::numeric_limits<unsigned>::max()));
}

int32_t rail(const char* name)
{
    const std::string label = std::string("power_mb_") + name;
    // Current first, then voltage: the monitor samples them in that order.
    const std::optional<int64_t> mA = hwmon_value(label + "_mA");
    const std::optional<int64_t> mV = hwmon_value(label + "_mV");
    return rail_power_mW(mA, mV);
}

} // namespace

PlatformMetricsReader::PlatformMetricsReader(socklib::Listener& listener) : scheduler_(listener)
{
    getStartupMetrics();
}

void PlatformMetricsReader::addListener(Listener* listener)
{
    listener_ = listener;
}

void PlatformMetricsReader::start()
{
    scheduler_.later(PERIOD_MS, [this] { getMetrics(); });
    running_ = true;
}

void PlatformMetricsReader::stop()
{
    running_ = false;
}

void PlatformMetricsReader::getStartupMetrics()
{
    startup_.revision = fmt::format("REV_{:c}", revision_letter());
    startup_.fatal_error = read_attribute_line(hwmon_file("fatal_error")).value_or("-1");
    struct stat st {};
    startup_.crash_marker = stat(kvpath::sysroot_path("/config/crashmarker").c_str(), &st) == 0 ? 1 : 0;
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        startup_.uptime = saturated(info.uptime);
    } else {
        jn::eventlog("PlatformMetricsReader: Could not get sysinfo, {}\n", std::strerror(errno));
        startup_.uptime = 0;
    }
}

void PlatformMetricsReader::getMetrics()
{
    if (!running_)
        return;
    if (!startupSent_ && listener_) {
        listener_->on_startup_metrics(startup_);
        startupSent_ = true;
    }

    Velka::KorvanePlatformMetrics m{};
    m.revision = fmt::format("{:c}", revision_letter());
    m.value_sb1 = m.value_sb2 = m.value_sb3 = m.value_sb4 = -1;
    m.uptime_sb1 = hwmon_getUInt("uptime_sb1");
    m.temp_sb1 = hwmon_getInt("temp_sb1");
    m.uptime_sb2 = hwmon_getUInt("uptime_sb2");
    m.temp_sb2 = hwmon_getInt("temp_sb2");
    m.uptime_sb3 = hwmon_getUInt("uptime_sb3");
    m.temp_sb3 = hwmon_getInt("temp_sb3");
    m.uptime_sb4 = hwmon_getUInt("uptime_sb4");
    m.temp_sb4 = hwmon_getInt("temp_sb4");

    m.temp_mb_fpga = hwmon_getInt("temp_mb_fpga");
    m.temp_mb_fpga_die = hwmon_getInt("temp_mb_fpga_die");
    m.temp_mb_ambient = hwmon_getInt("temp_mb_ambient");
    m.temp_mb_pmu0 = hwmon_getInt("temp_mb_pmu0");
    m.temp_mb_power = hwmon_getInt("temp_mb_power");
    m.uptime_mb = hwmon_getUInt("uptime_mb");
    m.fan1 = hwmon_getInt("fan1");
    m.fan2 = hwmon_getInt("fan2");

    m.power_mb_0V9_core = rail("0V9_core");
    m.power_mb_1V2_hdmi = rail("1V2_hdmi");
    m.power_mb_3V0_hdmi = rail("3V0_hdmi");
    m.power_mb_3V0_fpga = rail("3V0_fpga");
    m.power_mb_vccl_hps = rail("vccl_hps");
    m.power_mb_12V0_mW = hwmon_getInt("power_mb_12V0_mW");
    m.power_mb_12V0_critical_spike_count = hwmon_getInt("power_mb_12V0_critical_spike_count");

    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        m.uptime = saturated(info.uptime);
        m.load_15min = static_cast<float>(info.loads[2]) / 65536.0f;
        m.totalram = saturated(info.totalram);
        m.freeram = saturated(info.freeram);
        m.sharedram = saturated(info.sharedram);
        m.bufferram = saturated(info.bufferram);
        m.totalswap = saturated(info.totalswap);
        m.freeswap = saturated(info.freeswap);
        m.procs = info.procs;
        m.totalhigh = saturated(info.totalhigh);
        m.freehigh = saturated(info.freehigh);
    } else {
        m.uptime = 0;
        m.load_15min = 0.0f;
        m.totalram = m.freeram = m.sharedram = m.bufferram = 0;
        m.totalswap = m.freeswap = m.procs = m.totalhigh = m.freehigh = 0;
    }

    double angles[2] = {0.0, 0.0};
    if (accel_device* device = accel_create("default")) {
        if (accel_measure(device, angles, -1) != 0) {
            jn::eventlog("PlatformMetricsReader: Error reading accelerometer\n");
            angles[0] = angles[1] = 0.0;
        }
        accel_destroy(device);
    } else {
        jn::eventlog("PlatformMetricsReader: Error opening accelerometer\n");
    }
    m.roll = static_cast<float>(angles[0]);
    m.pitch = static_cast<float>(angles[1]);

    if (listener_)
        listener_->on_metrics(m);
    scheduler_.later(PERIOD_MS, [this] { getMetrics(); });
}

} // namespace metricsd
