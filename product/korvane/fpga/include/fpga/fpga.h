// The main board's FPGA register bus: the 2 MB register window mapped once,
// the register-block table every FPGA driver takes its blocks from, the
// overlay framebuffer, the chip id and the clock self test.
//
// The mappings come from "/dev/mem" and "/dev/fb0" under the system root, so
// on a PC every process that maps them (the camera, the tools, the board
// simulator) shares one register space.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fpga/regio.h"

extern "C" {

// Physical layout of the board.
#define FPGA_REGBUS_PHYS 0xFF200000u
#define FPGA_REGBUS_SIZE 0x200000u
#define FPGA_OVERLAY_ADDR_PHYS 0xC0000230u
#define FPGA_MEMORY_WINDOW_PHYS 0xD0000000u
#define FPGA_MEMORY_WINDOW_SIZE 0x10000000u
// The overlay buffer's address in FPGA memory.
#define FPGA_OVERLAY_BUFFER_ADDR 0x4000000u
#define FPGA_OVERLAY_WIDTH 1924
#define FPGA_OVERLAY_HEIGHT 1084
#define FPGA_OVERLAY_BYTES (FPGA_OVERLAY_WIDTH * FPGA_OVERLAY_HEIGHT * 4)

// A block that the loaded FPGA design lacks reads back this word.
#define FPGA_ABSENT_BLOCK 0xbad90305u

// The register-block table.
#define K90305_NUM_BLOCKS 176
#define K90305_SLOT_CSR 0
#define K90305_SLOT_CLOCKS_AND_RESETS 2
// Front-end groups of sensors 0..3: nine slots each, control block first,
// then the sensor's SPI master.
#define K90305_SLOT_FRONTEND(sensor) (3 + 9 * (sensor))
#define K90305_SLOT_SPI_MASTER(sensor) (4 + 9 * (sensor))
#define K90305_SLOT_IPP(ipp) (39 + 39 * (ipp))
#define K90305_IPP_GROUP_SIZE 39
#define K90305_SLOT_EXPSTAT(n) (149 + (n))   // n = 0..7
#define K90305_SLOT_WBSTAT(n) (157 + (n))    // n = 0..7
#define K90305_SLOT_FOCUSSTAT(n) (165 + (n)) // n = 0..7
#define K90305_SLOT_SENSOR_SELECT 174

// Top-level block ("CSR").
#define CSR_SYSTEM_STATUS 0x00
#define CSR_STATUS_CHIP_ID_READY (1u << 4)
#define CSR_SYSTEM_CONTROL 0x04
#define CSR_CONTROL_SENSOR_IF_ENABLE (1u << 9)
#define CSR_CONTROL_IPP_RUNNING (1u << 10)
#define CSR_CONTROL_CHIP_ID_STROBE (1u << 11)
#define CSR_STATUS 0x1C
#define CSR_CHIP_ID_LOW 0x20
#define CSR_CHIP_ID_HIGH 0x24
#define CSR_VIDEO_INIT_2C 0x2C
#define CSR_VIDEO_INIT_30 0x30

// Sensor 0's front-end control register carries bits for the sensor driver
// and the camera LED.
#define FRONTEND_CTRL 0x00
#define FRONTEND_CTRL_CAMERA_LED (1u << 3)

// Fills all 176 slots from `bus_base` by the fixed layout.
void k90305_cpu(k90305_block* table, volatile void* bus_base);

// The table, built and the bus mapped on first use; the same table after.
k90305_block* iomapbus(void);
// The mapped bus base, shared with iomapbus.
volatile void* iomapbus_raw(void);
// The overlay framebuffer (FPGA_OVERLAY_BYTES), mapped once.
uint32_t* fpga_overlay_framebuffer(void);
// Physical FPGA memory at FPGA_MEMORY_WINDOW_PHYS, mapped once.
volatile void* fpga_memory_window(void);

// The 64-bit chip id. The ready bit normally follows the strobe within
// microseconds; when it stays clear for FPGA_CHIP_ID_WAIT_US the FPGA is
// logged as stuck and the result is 0.
#define FPGA_CHIP_ID_WAIT_US 50000
uint64_t get_fpga_chip_id(void);

// One row of the clock self test.
typedef uint32_t (*fpga_clk_reader)(k90305_block clocks_and_resets);
struct fpga_clk_test {
    const char* name;
    int enabled;       // always 1
    uint32_t measured; // Hz, written by the test
    uint32_t expected; // Hz
    int error;         // -1 before the first test and while out of tolerance
    fpga_clk_reader read;
};
#define FPGA_NUM_CLK_TESTS 12
extern struct fpga_clk_test fpga_clk_tests[FPGA_NUM_CLK_TESTS];
// Measures all clocks; 1 when every one is within 1 %, else 0.
int fpga_check_all_clocks(void);

// Raw clock counters of the clocks-and-resets block.
#define CLOCKS_COUNTER_SCALE 0x0C
uint32_t ioread_k90305_clocks_and_resets_freq_core_clk(k90305_block block);
uint32_t ioread_k90305_clocks_and_resets_freq_clk_72(k90305_block block);
uint32_t ioread_k90305_clocks_and_resets_freq_slvs_clk(k90305_block block);
uint32_t ioread_k90305_clocks_and_resets_freq_regbus_clk(k90305_block block);
uint32_t ioread_k90305_clocks_and_resets_freq_hdmi_refclk(k90305_block block);
uint32_t ioread_k90305_clocks_and_resets_freq_clk_74_25(k90305_block block);
uint32_t ioread_k90305_clocks_and_resets_freq_clk_148_5(k90305_block block);
uint32_t ioread_k90305_clocks_and_resets_freq_clk_200(k90305_block block);
uint32_t ioread_k90305_clocks_and_resets_freq_ddr4_fpga_refclk(k90305_block block);
uint32_t ioread_k90305_clocks_and_resets_freq_ddr4_hps_refclk(k90305_block block);
uint32_t ioread_k90305_clocks_and_resets_freq_clk27m(k90305_block block);
uint32_t ioread_k90305_clocks_and_resets_freq_clk_24m576(k90305_block block);

// Sensor 0's front-end control register has two writers, the sensor driver
// and the LED task; both change their bits through this call, which holds
// one lock over the read-modify-write.
void fpga_frontend_ctrl_modify(uint32_t clear_bits, uint32_t set_bits);

// Port registers: a register where every write is an event for the
// hardware (a command FIFO, a RAM address, a table's data port), so that
// the last value alone does not say what happened. Drivers write them
// through fpga_port_write; a stand-in FPGA registers an observer to see
// each write. Without one it is a plain register write.
typedef void (*fpga_port_observer)(volatile void* reg, uint32_t value, void* ctx);
void fpga_set_port_observer(fpga_port_observer observer, void* ctx);
void fpga_port_write(k90305_block block, unsigned offset, uint32_t value);

// Module-internal mappings, exposed for their tests.
// Maps `len` bytes of the physical range through "/dev/mem"; returns the
// address of `phys`.
volatile void* dev_mem_mmap(uint64_t phys, size_t len);
// Maps `len` bytes of `fd` at `offset` read-write, shared, between two
// inaccessible guard pages.
void* guarded_mmap(size_t len, int fd, uint64_t offset);
}
