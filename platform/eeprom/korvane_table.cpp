// The main board's EEPROMs: every device and partition read-only.
#include "eeprom/eeprom.h"

namespace {

eeprom_partition serial_part[] = {
    {"proddata", 0x0000, 256, 0, 1, EEPROM_FORMAT_ASCII},
    {"prodtest", 0xFFE0, 32, 0, 1, EEPROM_FORMAT_BINARY},
    {nullptr, 0, 0, 0, 0, 0},
};

eeprom_partition cam_proddata_partitions[] = {
    {"proddata_sb", 0x0000, 256, 0, 1, EEPROM_FORMAT_ASCII},  {"proddata_sm", 0x0100, 256, 0, 1, EEPROM_FORMAT_ASCII},
    {"proddata_swb", 0x0200, 256, 0, 1, EEPROM_FORMAT_ASCII}, {"proddata_lc", 0x0300, 256, 0, 1, EEPROM_FORMAT_ASCII},
    {"prodtest", 0xFFE0, 32, 0, 1, EEPROM_FORMAT_BINARY},     {nullptr, 0, 0, 0, 0, 0},
};

} // namespace

struct eeprom_device eeproms_korvane[] = {
    {"production", nullptr, "/sys/class/i2c-adapter/i2c-1/1-0054/eeprom", -1, 1, write_enable_prod, write_disable_prod,
     nullptr, serial_part},
    {"sb1_production", nullptr, "/sys/class/i2c-adapter/i2c-1/1-0060/eeprom_sb1", -1, 1, nullptr, nullptr, nullptr,
     cam_proddata_partitions},
    {"sb2_production", nullptr, "/sys/class/i2c-adapter/i2c-1/1-0060/eeprom_sb2", -1, 1, nullptr, nullptr, nullptr,
     cam_proddata_partitions},
    {"sb3_production", nullptr, "/sys/class/i2c-adapter/i2c-1/1-0060/eeprom_sb3", -1, 1, nullptr, nullptr, nullptr,
     cam_proddata_partitions},
    {"sb4_production", nullptr, "/sys/class/i2c-adapter/i2c-1/1-0060/eeprom_sb4", -1, 1, nullptr, nullptr, nullptr,
     cam_proddata_partitions},
    {nullptr, nullptr, nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr},
};
