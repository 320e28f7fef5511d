// The FPGA register bus: lazily made, process-wide mappings and the table.
//
// The first call of each getter happens on the main thread during video
// initialisation, before any other thread touches the FPGA; afterwards the
// statics are only read.
#include "fpga/fpga.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "eventlog/eventlog.h"
#include "fpga_assert.h"
#include "kvos/kvos_mutex.h"
#include "kvos/kvos_time.h"
#include "kvpath/sysroot.h"

namespace {

volatile void* regbus = nullptr;
k90305_block* k90305_cpu_ptr = nullptr;
volatile uint32_t* overlay_address_register = nullptr;
uint32_t* overlay_framebuffer = nullptr;
volatile void* memory_window = nullptr;

KVOS_mutex frontend_ctrl_lock = nullptr;
pthread_once_t frontend_ctrl_once = PTHREAD_ONCE_INIT;

void make_frontend_ctrl_lock()
{
    KVOS_mutexCreate(&frontend_ctrl_lock, "FPGA frontend");
}

constexpr unsigned CHIP_ID_POLL_US = 5;

} // namespace

extern "C" {

volatile void* iomapbus_raw(void)
{
    if (!regbus)
        regbus = dev_mem_mmap(FPGA_REGBUS_PHYS, FPGA_REGBUS_SIZE);
    return regbus;
}

k90305_block* iomapbus(void)
{
    if (k90305_cpu_ptr)
        return k90305_cpu_ptr;
    auto* table = static_cast<k90305_block*>(malloc(K90305_NUM_BLOCKS * sizeof(k90305_block)));
    FPGA_REQUIRE(table);
    k90305_cpu(table, iomapbus_raw());
    k90305_cpu_ptr = table;
    return k90305_cpu_ptr;
}

uint32_t* fpga_overlay_framebuffer(void)
{
    if (overlay_framebuffer)
        return overlay_framebuffer;
    if (!overlay_address_register)
        overlay_address_register = static_cast<volatile uint32_t*>(dev_mem_mmap(FPGA_OVERLAY_ADDR_PHYS, 16));
    overlay_address_register[0] = FPGA_OVERLAY_BUFFER_ADDR;
    const std::string path = kvpath::sysroot_path("/dev/fb0");
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    FPGA_REQUIRE(fd >= 0);
    overlay_framebuffer = static_cast<uint32_t*>(guarded_mmap(FPGA_OVERLAY_BYTES, fd, 0));
    close(fd);
    return overlay_framebuffer;
}

volatile void* fpga_memory_window(void)
{
    if (!memory_window)
        memory_window = dev_mem_mmap(FPGA_MEMORY_WINDOW_PHYS, FPGA_MEMORY_WINDOW_SIZE);
    return memory_window;
}

uint64_t get_fpga_chip_id(void)
{
    k90305_block csr = iomapbus()[K90305_SLOT_CSR];
    uint32_t control = ioread32(csr, CSR_SYSTEM_CONTROL) & ~CSR_CONTROL_CHIP_ID_STROBE;
    // The strobe is an event for the FPGA, not a level: port writes.
    fpga_port_write(csr, CSR_SYSTEM_CONTROL, control | CSR_CONTROL_CHIP_ID_STROBE);
    fpga_port_write(csr, CSR_SYSTEM_CONTROL, control);
    // Bounded, so that an FPGA that never answers stops start-up with a log
    // line instead of hanging the main thread.
    const int64_t deadline = KVOS_now64() + FPGA_CHIP_ID_WAIT_US;
    while (!(ioread32(csr, CSR_SYSTEM_STATUS) & CSR_STATUS_CHIP_ID_READY)) {
        if (KVOS_now64() >= deadline) {
            eventlog("%s: ERROR: chip id not ready after %d us\n", "get_fpga_chip_id", FPGA_CHIP_ID_WAIT_US);
            return 0;
        }
        usleep(CHIP_ID_POLL_US);
    }
    return (uint64_t{ioread32(csr, CSR_CHIP_ID_HIGH)} << 32) | ioread32(csr, CSR_CHIP_ID_LOW);
}

#define CLOCK_READER(name, offset)                                                                                     \
    uint32_t ioread_k90305_clocks_and_resets_freq_##name(k90305_block block)                                           \
    {                                                                                                                  \
        return ioread32(block, offset);                                                                                \
    }
CLOCK_READER(core_clk, 0x14)
CLOCK_READER(clk_72, 0x20)
CLOCK_READER(slvs_clk, 0x24)
CLOCK_READER(regbus_clk, 0x28)
CLOCK_READER(hdmi_refclk, 0x2C)
CLOCK_READER(clk_74_25, 0x30)
CLOCK_READER(clk_148_5, 0x34)
CLOCK_READER(clk_200, 0x38)
CLOCK_READER(ddr4_fpga_refclk, 0x3C)
CLOCK_READER(ddr4_hps_refclk, 0x40)
CLOCK_READER(clk27m, 0x44)
CLOCK_READER(clk_24m576, 0x48)
#undef CLOCK_READER

struct fpga_clk_test fpga_clk_tests[FPGA_NUM_CLK_TESTS] = {
    {"clk_27", 1, 0, 27000000, -1, ioread_k90305_clocks_and_resets_freq_clk27m},
    {"clk_74_25", 1, 0, 74250000, -1, ioread_k90305_clocks_and_resets_freq_clk_74_25},
    {"clk_148_5", 1, 0, 148500000, -1, ioread_k90305_clocks_and_resets_freq_clk_148_5},
    {"clk_200", 1, 0, 200000000, -1, ioread_k90305_clocks_and_resets_freq_clk_200},
    {"clk_hdmi_ref", 1, 0, 100000000, -1, ioread_k90305_clocks_and_resets_freq_hdmi_refclk},
    {"clk_regbus", 1, 0, 100000000, -1, ioread_k90305_clocks_and_resets_freq_regbus_clk},
    {"clk_mb_24m576", 1, 0, 24576000, -1, ioread_k90305_clocks_and_resets_freq_clk_24m576},
    {"clk_mb_video", 1, 0, 460800000, -1, ioread_k90305_clocks_and_resets_freq_core_clk},
    {"clk_mb_DDR4_fpga", 1, 0, 50000000, -1, ioread_k90305_clocks_and_resets_freq_ddr4_fpga_refclk},
    {"clk_mb_ddr4_hps", 1, 0, 50000000, -1, ioread_k90305_clocks_and_resets_freq_ddr4_hps_refclk},
    {"clk_mb_sensor", 1, 0, 72000000, -1, ioread_k90305_clocks_and_resets_freq_clk_72},
    {"clk_mb_slvs", 1, 0, 230400000, -1, ioread_k90305_clocks_and_resets_freq_slvs_clk},
};

int fpga_check_all_clocks(void)
{
    k90305_block block = iomapbus()[K90305_SLOT_CLOCKS_AND_RESETS];
    const uint32_t scale = ioread32(block, CLOCKS_COUNTER_SCALE);
    int all_good = 1;
    for (fpga_clk_test& row : fpga_clk_tests) {
        row.measured = row.read(block) * scale;
        const float difference = row.measured > row.expected ? static_cast<float>(row.measured - row.expected)
                                                             : static_cast<float>(row.expected - row.measured);
        const float deviation = difference / static_cast<float>(row.expected) * 100.0f;
        row.error = deviation <= 1.0f ? 0 : -1;
        if (row.error)
            all_good = 0;
    }
    return all_good;
}

namespace {
std::atomic<fpga_port_observer> port_observer{nullptr};
std::atomic<void*> port_observer_ctx{nullptr};
} // namespace

void fpga_set_port_observer(fpga_port_observer observer, void* ctx)
{
    port_observer_ctx = ctx;
    port_observer = observer;
}

void fpga_port_write(k90305_block block, unsigned offset, uint32_t value)
{
    iowrite32(block, offset, value);
    if (fpga_port_observer observer = port_observer)
        observer(block + offset / 4, value, port_observer_ctx);
}

void fpga_frontend_ctrl_modify(uint32_t clear_bits, uint32_t set_bits)
{
    pthread_once(&frontend_ctrl_once, make_frontend_ctrl_lock);
    k90305_block frontend = iomapbus()[K90305_SLOT_FRONTEND(0)];
    KVOS_mutexLock(&frontend_ctrl_lock);
    iowrite32(frontend, FRONTEND_CTRL, (ioread32(frontend, FRONTEND_CTRL) & ~clear_bits) | set_bits);
    KVOS_mutexUnlock(&frontend_ctrl_lock);
}

} // extern "C"
