// The second board's FPGA register window: a UIO device named
// "fpga_emif_registers" with one 32 MiB map. Seam: the sparse device file
// "/dev/uio<n>" that the platform library maps, and its sysfs description
// under "/sys/class/uio/uio<n>".
#pragma once

#include <cstdint>
#include <string>

#include "board/mapped_file.h"
#include "board/model.h"

namespace tumbel_sim {

// Lays out the sysfs description of UIO device n.
void describe_uio(int n, const std::string& name, uint32_t size);

class UioWindow : public board::Model {
public:
    static constexpr uint32_t SIZE = 0x2000000;
    static constexpr const char* NAME = "fpga_emif_registers";

    explicit UioWindow(int number);
    void step(board::SimTime) override {}

    // The register at a byte offset of the window, as the FPGA sees it.
    uint32_t read(uint32_t offset) const { return region_.read(offset); }
    void write(uint32_t offset, uint32_t value) { region_.write(offset, value); }
    // Power-on: every register reads 0.
    void clear();
    const board::MappedRegion& region() const { return region_; }

private:
    board::DeviceFile file_;
    board::MappedRegion region_;
};

} // namespace tumbel_sim
