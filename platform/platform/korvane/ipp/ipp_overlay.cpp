// The on-screen-display overlay of IPP 0.
#include <cstring>

#include "hwmon_sysfs/boot_progress.h"
#include "ipp/ipp.h"
#include "ipp_internal.h"

extern "C" {

namespace {

// The overlay pointer is kept twice, once plainly and once XORed with a
// constant, so that a stray write over either shows before the overlay is
// cleared through a damaged pointer.
constexpr uintptr_t GUARD = 0x5A3C96E1u;
// Invariant: the plain pointer equals the guarded one XOR GUARD. Null paired with GUARD satisfies
// it before the first clear.
uint32_t* initial_ptr_plain = nullptr;
uintptr_t initial_ptr_guarded = GUARD;

k90305_block overlay_block(int slot)
{
    return get_ipp(0)[slot];
}

} // namespace

// Checks the stored pair before using it, records the buffer address on the first call, and
// requires every later call to get that same address before it clears the memory.
void clear_overlay(void)
{
    IPP_LOCKED();
    IPP_REQUIRE(reinterpret_cast<uintptr_t>(initial_ptr_plain) == (initial_ptr_guarded ^ GUARD));
    debug_log_progress(112);
    uint32_t* ptr = fpga_overlay_framebuffer();
    debug_log_progress(113);
    if (!initial_ptr_plain) {
        initial_ptr_guarded = reinterpret_cast<uintptr_t>(ptr) ^ GUARD;
        initial_ptr_plain = ptr;
        // Reported only on the first call, so the codes then run 112, 113, 123, 114.
        debug_log_progress(123);
    }
    IPP_REQUIRE(ptr == (void*)initial_ptr_plain);
    std::memset(ptr, 0, FPGA_OVERLAY_BYTES);
    debug_log_progress(114);
}

// Clears the buffer and sets the reader's address before enabling anything, so stale memory is not
// displayed. A progress code follows each register access, so the last code seen tells how far the
// sequence got.
void init_overlay(void)
{
    IPP_LOCKED();
    clear_overlay();
    debug_log_progress(115);
    iowrite32(overlay_block(IPP_OVERLAY_READER), OVERLAY_READER_ADDRESS, FPGA_OVERLAY_BUFFER_ADDR);
    debug_log_progress(116);
    k90305_block display = overlay_block(IPP_DISPLAY_OVERLAY);
    debug_log_progress(117);
    const uint32_t display_value = ioread32(display, 0x00);
    debug_log_progress(118);
    iowrite32(display, 0x00, display_value | OVERLAY_ENABLE);
    debug_log_progress(119);
    k90305_block reader = overlay_block(IPP_OVERLAY_READER);
    debug_log_progress(120);
    const uint32_t reader_value = ioread32(reader, 0x00);
    debug_log_progress(121);
    iowrite32(reader, 0x00, reader_value | OVERLAY_ENABLE);
    debug_log_progress(122);
}

// Any nonzero mode shows the overlay, so setting 2 reads back as 1. The other bits of the register
// are kept.
void set_overlay_mode(int mode)
{
    IPP_LOCKED();
    k90305_block display = overlay_block(IPP_DISPLAY_OVERLAY);
    const uint32_t value = ioread32(display, 0x00) & ~OVERLAY_SHOWN;
    iowrite32(display, 0x00, value | (mode ? OVERLAY_SHOWN : 0));
}

// A single read with no update, so it does not take the lock.
int get_overlay_mode(void)
{
    return (ioread32(overlay_block(IPP_DISPLAY_OVERLAY), 0x00) & OVERLAY_SHOWN) ? 1 : 0;
}

} // extern "C"
