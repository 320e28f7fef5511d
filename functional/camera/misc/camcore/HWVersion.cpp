#include "camcore/HWVersion.h"

#include <sys/stat.h>

#include "kvpath/sysroot.h"
#include "subproduct/korvanesubproduct.h"

HWVersion::HWVersion()
{
    char line[256];
    target_ = config_read_line("hwconfig/target", line, sizeof line);
}

bool HWVersion::missing_hw_level()
{
    struct stat st;
    return stat(kvpath::sysroot_path("/run/hwconfig/hw-level").c_str(), &st) != 0;
}

bool HWVersion::is_contained_in(std::string_view list) const
{
    for (;;) {
        size_t comma = list.find(',');
        if (list.substr(0, comma) == target_)
            return true;
        if (comma == std::string_view::npos)
            return false;
        list.remove_prefix(comma + 1);
    }
}
