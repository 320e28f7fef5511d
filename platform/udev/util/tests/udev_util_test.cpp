// Runs against this machine's own /sys: the expected answers are read from
// the bus directories directly.
#include "udevutil/udev_util.h"

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/capture.h"

namespace fs = std::filesystem;

namespace {

struct BoundDriver {
    std::string bus;
    std::string name;
    std::set<std::string> devices;
};

// The driver with the most devices bound, as the bus directories list it.
BoundDriver busiest_driver()
{
    BoundDriver best;
    std::error_code ec;
    for (const auto& bus : fs::directory_iterator("/sys/bus", ec)) {
        for (const auto& driver : fs::directory_iterator(bus.path() / "drivers", ec)) {
            std::set<std::string> devices;
            for (const auto& link : fs::directory_iterator(driver.path(), ec)) {
                if (!link.is_symlink() || !fs::exists(link.path() / "uevent"))
                    continue;
                std::string name = link.path().filename();
                if (name == "module" || name == "subsystem")
                    continue;
                devices.insert(fs::canonical(link.path(), ec));
            }
            if (devices.size() > best.devices.size())
                best = {bus.path().filename(), driver.path().filename(), devices};
        }
    }
    return best;
}

TEST(UdevUtil, AllDevicesOfADriverThenAnEmptySlot)
{
    BoundDriver driver = busiest_driver();
    if (driver.devices.empty())
        GTEST_SKIP() << "no driver with bound devices on this machine";
    const int n = static_cast<int>(driver.devices.size());
    std::vector<std::array<char, UDEV_UTIL_PATH_SIZE>> slots(static_cast<size_t>(n) + 1);
    auto* dst = reinterpret_cast<char(*)[UDEV_UTIL_PATH_SIZE]>(slots.data());
    ASSERT_EQ(udev_get_path_all_from_driver(driver.name.c_str(), driver.bus.c_str(), dst, n), 0) << driver.name;
    std::set<std::string> found;
    for (int i = 0; i < n; ++i)
        found.insert(dst[i]);
    EXPECT_EQ(found, driver.devices);
    EXPECT_STREQ(dst[n], "");

    evlog::Capture log;
    EXPECT_EQ(udev_get_path_all_from_driver(driver.name.c_str(), driver.bus.c_str(), dst, n - 1), -1);
    EXPECT_TRUE(log.contains("udev_get_path_all_from_driver: Number of devices greater than max. number "
                             "of devices\n"));
}

TEST(UdevUtil, NothingMatchingIsAFailure)
{
    evlog::Capture log;
    char(*slots)[UDEV_UTIL_PATH_SIZE] = new char[2][UDEV_UTIL_PATH_SIZE];
    EXPECT_EQ(udev_get_path_all_from_driver("no-such-driver", "pci", slots, 1), -1);
    delete[] slots;
    EXPECT_TRUE(log.contains("udev_get_path_all_from_driver: Can't get device list\n"));

    char path[128];
    EXPECT_EQ(udev_get_path_from_attr("no_such_attr", "1", nullptr, path, sizeof path), -1);
    EXPECT_TRUE(log.contains("udev_get_path_from_attr: called without subsystem set\n"));
    EXPECT_TRUE(log.contains("udev_get_path: called without subsystem set\n"));
    EXPECT_EQ(udev_get_path_from_driver("no-such-driver", "pci", path, sizeof path), -1);
    EXPECT_EQ(udev_gpio_get_base("no-such-chip"), -1);
}

} // namespace
