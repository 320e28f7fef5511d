/*
 * Answers i2c-dev requests from register pages held in memory. I2C_SLAVE binds an address to a
 * descriptor, and a later I2C_SMBUS byte transfer goes from descriptor to address to chip to
 * register page. Successful writes are also logged in order.
 */
#include "board/audio_chips.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdint>

namespace board {

AudioChips::AudioChips() : DeviceBackend(3000)
{
    chips_[PCM9211].pages[0].fill(0);
    for (int amp : {AMP1, AMP2}) {
        chips_[amp].paged = true;
        chips_[amp].pages[0].fill(0);
    }
}

int AudioChips::request(int fd, const std::string&, unsigned long request, void* arg)
{
    if (request == I2C_SLAVE) {
        // The request carries the address in the pointer value itself, so arg must not be
        // dereferenced here.
        const auto address = static_cast<int>(reinterpret_cast<uintptr_t>(arg));
        if (address < 0 || address > 0x7F) {
            errno = EINVAL;
            return -1;
        }
        slave_[fd] = address;
        return 0;
    }
    if (request != I2C_SMBUS) {
        errno = ENOTTY;
        return -1;
    }
    const auto* transfer = static_cast<i2c_smbus_ioctl_data*>(arg);
    const auto slave = slave_.find(fd);
    if (slave == slave_.end() || transfer->size != I2C_SMBUS_BYTE_DATA || !transfer->data) {
        errno = EINVAL;
        return -1;
    }
    const auto found = chips_.find(slave->second);
    if (found == chips_.end()) {
        errno = ENXIO; // nobody acknowledges the address
        return -1;
    }
    I2cChip& chip = found->second;
    ++chip.transfers;
    // The transfer is counted before this test, so a fail_from of 3 lets two through and fails
    // from the third on; 0 disables it.
    if (chip.fail_from && chip.transfers >= chip.fail_from) {
        errno = chip.fail_errno;
        return -1;
    }
    const int reg = transfer->command;
    // Register 0 is the page selector of a paged chip and has to stay reachable from whichever
    // page is current, so it maps to page 0.
    const int page = chip.paged && reg != 0 ? chip.page : 0;
    if (transfer->read_write == I2C_SMBUS_READ) {
        transfer->data->byte = chip.pages[page][static_cast<size_t>(reg)];
        return 0;
    }
    const uint8_t value = transfer->data->byte;
    chip.pages[page][static_cast<size_t>(reg)] = value;
    if (chip.paged && reg == 0)
        chip.page = value;
    chip.writes.push_back({page, reg, value});
    return 0;
}

} // namespace board
