/*
 * Starts, stops and checks the three kinds of statistics, and holds the buffer helpers and
 * register setters they share. init_3a writes one register of each block and then runs the three
 * init functions, which map a buffer, pass its addresses to eight blocks and start them; exit_3a
 * goes through the kinds in reverse. The start-up check polls the three CRC functions, and each of
 * them syncs its buffer before reading it.
 */
#include <unistd.h>
#include <zlib.h>

#include "common.h"
#include "eventlog/eventlog.h"
#include "kv/require/require.h"
#include "sensor/sensor.h"

namespace aaa {

namespace {
// CRCs of the whole buffers while all four sensors show the vertical bars.
constexpr uint32_t EXPECTED_EXPOSURE_CRC = 0xEBFCE6E1;
constexpr uint32_t EXPECTED_FOCUS_CRC = 0x80CDB1F9;
constexpr uint32_t EXPECTED_WB_CRC = 0xF05EE032;
} // namespace

const kv_devops* devops()
{
    return kv_devops_of(KV_DEVCLASS_STATS_BUFFER);
}

// Undoes alloc_pbuf. The release and the unmapping come before the close, because the ioctl still
// needs the descriptor. One munmap covers the buffer and both guard pages, since the buffer was
// mapped inside that single reservation.
void free_pbuf(pbuf* buffer)
{
    (void)kv_dev_ioctl(devops(), buffer->fd, PBUF_RELEASE, nullptr);
    munmap(buffer->guarded_addr, buffer->length + 2 * PAGE_SIZE);
    buffer->addr = nullptr;
    buffer->guarded_addr = nullptr;
    kv_dev_close(devops(), buffer->fd);
    buffer->fd = -1;
}

// `function` names the calling reader in the failure message. The sync functions return 0 whatever
// happens here, so a failing ioctl shows up only through KV_REQUIRE.
void sync_pbuf(const pbuf* buffer, const char* function)
{
    KV_REQUIRE(kv_dev_ioctl(devops(), buffer->fd, PBUF_SYNC, nullptr) == 0, "false",
               "platform/platform/korvane/aaa-stats", function);
}

uint32_t crc_of(const uint8_t* data, size_t length)
{
    return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(length)));
}

// A kind's blocks sit in consecutive slots, two per sensor: sensor 2 has blocks 4 (columns 0-38)
// and 5 (columns 39-77).
k90305_block stat_block(int first_slot, int block)
{
    return iomapbus()[first_slot + block];
}

} // namespace aaa

extern "C" {

void init_3a(void)
{
    // Written before any kind is enabled. The exposure blocks take this value at 0x08, because
    // expstat_init writes 400 to their 0x04.
    for (int b = 0; b < aaa::BLOCKS; ++b) {
        iowrite32(aaa::stat_block(K90305_SLOT_EXPSTAT(0), b), 0x08, 3);
        iowrite32(aaa::stat_block(K90305_SLOT_WBSTAT(0), b), 0x04, 3);
        iowrite32(aaa::stat_block(K90305_SLOT_FOCUSSTAT(0), b), 0x04, 3);
    }
    expstat_init();
    focusstat_init();
    wbstat_init();
}

void exit_3a(void)
{
    wbstat_exit();
    focusstat_exit();
    expstat_exit();
}

void wait_for_good_3a_crcs(void)
{
    // The expected CRCs cover the data of all four sensors, so the comparison makes sense only
    // with all of them fitted.
    for (int i = 0; i < AAA_NUM_SENSORS; ++i)
        if (!has_sensor(i))
            return;
    // 100 rounds of 10 ms make the one-second limit, plus the time for the CRCs.
    for (int round = 0; round < 100; ++round) {
        sensor_sleep_us(10000);
        if (expstat_crc() == aaa::EXPECTED_EXPOSURE_CRC && focusstat_crc() == aaa::EXPECTED_FOCUS_CRC &&
            wbstat_crc() == aaa::EXPECTED_WB_CRC)
            return;
    }
    // Read afresh, because the && above stops at the first mismatch and may have left the later
    // CRCs uncomputed.
    const uint32_t e = expstat_crc();
    const uint32_t f = focusstat_crc();
    const uint32_t wb = wbstat_crc();
    eventlog("%s: ERROR: CRC mismatch. Actual CRCs: E: %#x F: %#x WB: %#x\n", "wait_for_good_3a_crcs", e, f, wb);
}

int expstat_get_grid_width(void)
{
    return AAA_GRID_WIDTH;
}
int expstat_get_grid_height(void)
{
    return AAA_GRID_HEIGHT;
}
int expstat_get_grid_cell_width(void)
{
    return 64;
}
int expstat_get_grid_cell_height(void)
{
    return 64;
}
int wbstat_get_grid_width(void)
{
    return AAA_GRID_WIDTH;
}
int wbstat_get_grid_height(void)
{
    return AAA_GRID_HEIGHT;
}
int wbstat_get_grid_cell_width(void)
{
    return 64;
}
int wbstat_get_grid_cell_height(void)
{
    return 64;
}
int focusstat_get_grid_width(void)
{
    return AAA_GRID_WIDTH;
}
int focusstat_get_grid_height(void)
{
    return AAA_GRID_HEIGHT;
}
int focusstat_get_grid_cell_width(void)
{
    return 64;
}
int focusstat_get_grid_cell_height(void)
{
    return 64;
}

// Kind::init passes these setters the physical address of one array in one block. The offsets
// follow the register layout, not the buffer order: the exposure value comes first in the buffer
// but has the last register, 0x18.
void iowrite_m00351_exposure_statistics_base_address_max_value(volatile uint32_t* b, uint32_t a)
{
    iowrite32(b, 0x0C, a);
}
void iowrite_m00351_exposure_statistics_base_address_highlight_pixels(volatile uint32_t* b, uint32_t a)
{
    iowrite32(b, 0x10, a);
}
void iowrite_m00351_exposure_statistics_base_address_saturated_pixels(volatile uint32_t* b, uint32_t a)
{
    iowrite32(b, 0x14, a);
}
void iowrite_m00351_exposure_statistics_base_address_exposure_value(volatile uint32_t* b, uint32_t a)
{
    iowrite32(b, 0x18, a);
}
void iowrite_m00350_white_balance_statistics_base_address_red(volatile uint32_t* b, uint32_t a)
{
    iowrite32(b, 0x08, a);
}
void iowrite_m00350_white_balance_statistics_base_address_green(volatile uint32_t* b, uint32_t a)
{
    iowrite32(b, 0x0C, a);
}
void iowrite_m00350_white_balance_statistics_base_address_blue(volatile uint32_t* b, uint32_t a)
{
    iowrite32(b, 0x10, a);
}
void iowrite_m00349_focus_statistics_base_address_hires_value(volatile uint32_t* b, uint32_t a)
{
    iowrite32(b, 0x08, a);
}
void iowrite_m00349_focus_statistics_base_address_lores_value(volatile uint32_t* b, uint32_t a)
{
    iowrite32(b, 0x0C, a);
}
}
