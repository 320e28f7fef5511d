// This board's hardware target, against which offered software is matched.
#pragma once

#include <string>
#include <string_view>

class HWVersion {
public:
    // Reads the target from "/run/hwconfig/target"; empty when it is missing.
    HWVersion();

    const std::string& target() const { return target_; }
    // Boards without a level marker predate target lists and take software
    // that names no targets.
    static bool missing_hw_level();
    // True when one comma-separated item of `list` is the target, byte for
    // byte (items are not trimmed).
    bool is_contained_in(std::string_view list) const;

private:
    std::string target_;
};
