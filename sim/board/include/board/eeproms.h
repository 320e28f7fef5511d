// The board EEPROMs as the I2C EEPROM driver shows them: one byte file per
// chip, 64 KiB each, erased (0xFF) except the production data that the
// factory wrote as key-value text.
// Seam: files under the system root.
#pragma once

#include <map>
#include <string>

#include "board/model.h"

namespace board {

class Eeproms : public Model {
public:
    Eeproms();
    void step(SimTime) override {}

    // The value the factory wrote for `key` on the device of that name.
    std::string value(const std::string& device, const std::string& key) const;
    // Takes a chip off the bus (its file disappears).
    void remove(const std::string& device);

private:
    struct Chip {
        std::string path;
        std::map<std::string, std::map<std::string, std::string>> partitions; // by offset name
    };
    std::map<std::string, Chip> chips_;
};

} // namespace board
