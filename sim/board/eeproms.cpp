/*
 * Writes images of the board's EEPROMs into the sysroot, as key=value text at fixed offsets, and
 * keeps the same keys in memory. value answers from memory, so it still knows a chip whose file
 * remove has deleted.
 */
#include "board/eeproms.h"

#include <filesystem>
#include <fstream>

#include "kvpath/sysroot.h"

namespace board {

namespace {

constexpr size_t CHIP_SIZE = 0x10000;

struct Partition {
    const char* name;
    size_t offset;
};

void write_chip(const std::string& logical, const std::map<size_t, std::string>& texts)
{
    // Erased cells read as 0xFF, so the unused space looks like that of a real chip.
    std::string bytes(CHIP_SIZE, '\xFF');
    for (const auto& [offset, text] : texts) {
        // The text replaces as many bytes as it has, which keeps the image at CHIP_SIZE. The NUL
        // after it separates it from the filler. Text and NUL must end before the next offset: the
        // one at 0x0000 on a sensor board chip has 0x300 bytes.
        bytes.replace(offset, text.size(), text);
        bytes[offset + text.size()] = '\0';
    }
    const std::string path = kvpath::sysroot_path(logical);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Keys come out in map order, one per line: the lc partition of chip 1 becomes lc_focus=401, then
// lc_zoom=0.
std::string text_of(const std::map<std::string, std::string>& keys)
{
    std::string text;
    for (const auto& [key, value] : keys)
        text += key + "=" + value + "\n";
    return text;
}

} // namespace

Eeproms::Eeproms()
{
    Chip production{"/sys/class/i2c-adapter/i2c-1/1-0054/eeprom", {}};
    production.partitions["proddata"] = {
        {"pid", "0x5005"}, {"vid", "0x2BD9"}, {"msno", "KV2301A0042"}, {"sno", "KV2301A0042-1"}};
    write_chip(production.path, {{0x0000, text_of(production.partitions["proddata"])}});
    chips_["production"] = production;

    for (int sb = 1; sb <= 4; ++sb) {
        const std::string n = std::to_string(sb);
        Chip chip{"/sys/class/i2c-adapter/i2c-1/1-0060/eeprom_sb" + n, {}};
        chip.partitions["proddata_sb"] = {{"sno", "SB230" + n}};
        chip.partitions["proddata_lc"] = {{"lc_focus", std::to_string(400 + sb)}, {"lc_zoom", "0"}};
        write_chip(chip.path, {{0x0000, text_of(chip.partitions["proddata_sb"])},
                               {0x0300, text_of(chip.partitions["proddata_lc"])}});
        chips_["sb" + n + "_production"] = chip;
    }
}

std::string Eeproms::value(const std::string& device, const std::string& key) const
{
    const auto chip = chips_.find(device);
    if (chip == chips_.end())
        return {};
    // The first partition that has the key wins. An unknown device and an unknown key both give an
    // empty string.
    for (const auto& [name, keys] : chip->second.partitions)
        if (const auto it = keys.find(key); it != keys.end())
            return it->second;
    return {};
}

void Eeproms::remove(const std::string& device)
{
    const auto chip = chips_.find(device);
    // An unknown device is ignored.
    if (chip != chips_.end())
        std::filesystem::remove(kvpath::sysroot_path(chip->second.path));
}

} // namespace board
