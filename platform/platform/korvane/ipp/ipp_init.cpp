// Pipeline start-up and the noise filters' set-up.
#include "eventlog/eventlog.h"
#include "ipp/ipp.h"
#include "ipp_internal.h"
#include "kvos/kvos_time.h"

extern "C" {

namespace {

// Brings one pipeline from reset to a running framebuffer and sets up the noise filters of its
// west and east halves. init_ipp writes geometry, buffer addresses, input window and colour in a
// fixed order, and calls init_nf twice: first to force the filters off, then to turn them on once
// the rest is programmed. The frame writer and reader of each half share one buffer address, and
// their CRCs are compared with fixed values before the framebuffer gets its running control value.
// A CRC mismatch is only logged, so start-up continues either way. Both entry points take the
// recursive register lock, which lets init_ipp call init_nf while holding it.
constexpr uint32_t FB_CONTROL_SETUP = 0x3FC;
constexpr uint32_t FB_CONTROL_RUNNING = 0x5FF;
// Offsets from the same base must not overlap. Two buffers 0xA33380 apart end at 0x1466700 if each
// fills that spacing, which is below TF_WEST_FRAME at 0x1500000.
constexpr uint32_t FB_SECOND_BUFFER = 0xA33380;
constexpr uint32_t TF_WEST_FRAME = 0x1500000;
constexpr uint32_t TF_EAST_FRAME = 0x2500000;
constexpr uint32_t CRC_WEST = 0x1E0A;
constexpr uint32_t CRC_EAST = 0xEAB5;
constexpr int CRC_TRIES = 100;
constexpr unsigned CRC_POLL_MS = 10;
constexpr unsigned FRAME_PATH_SETTLE_MS = 200;

// Fills four consecutive 32-bit registers: `first` 0x08 reaches 0x08, 0x0C, 0x10 and 0x14. The
// filters keep one register per tile position (G, R, B, G), so this gives every colour the same
// value.
void write_four(k90305_block block, unsigned first, uint32_t value)
{
    for (unsigned i = 0; i < 4; ++i)
        iowrite32(block, first + 4 * i, value);
}

// Runs before init_nf enables the frame path. The reader must get the same address as the writer,
// or it would not fetch the frames that the writer stores.
void init_nf_matf(k90305_block* group, int half, uint32_t address)
{
    k90305_block temporal = ipp_half(group, half, IPP_HALF_TEMPORAL);
    // Writes back what was read, so the bypass bit keeps its state until init_nf changes it.
    iowrite32(temporal, 0x00, ioread32(temporal, 0x00));
    iowrite32(ipp_half(group, half, IPP_HALF_TF_READER), TF_FRAME_ADDRESS, address);
    iowrite32(ipp_half(group, half, IPP_HALF_TF_WRITER), TF_FRAME_ADDRESS, address);
    iowrite32(temporal, 0x04, 3);
    iowrite32(temporal, 0x28, 6);
    write_four(temporal, 0x08, 67);
    write_four(temporal, 0x18, 128);
    // A raw register value: unlike ipp_tfilter_set_mstat_threshold, this does not scale by the
    // digital gain.
    write_four(temporal, 0x2C, 74);
}

// `block` is the frame writer or reader within a half. Only the enable bit changes, in both
// halves; the caller holds the register lock.
void set_frame_path(k90305_block* group, int block, bool on)
{
    for (int half = 0; half < 2; ++half) {
        if (on)
            ioset32(ipp_half(group, half, block), 0x00, TF_FRAME_ENABLE);
        else
            ioclear32(ipp_half(group, half, block), 0x00, TF_FRAME_ENABLE);
    }
}

// Sleeps before each reading, so the first check comes after 10 ms and giving up takes at least
// 100 * 10 ms, one second. init_ipp holds the register lock throughout, so other threads' writes
// wait that long too. The caller gets no result.
void wait_for_good_nf_crc(k90305_block* group)
{
    uint32_t crc[4] = {};
    for (int attempt = 0; attempt < CRC_TRIES; ++attempt) {
        KVOS_msleep(CRC_POLL_MS);
        crc[0] = ioread32(ipp_half(group, 0, IPP_HALF_TF_WRITER), TF_WRITER_CRC);
        crc[1] = ioread32(ipp_half(group, 1, IPP_HALF_TF_WRITER), TF_WRITER_CRC);
        crc[2] = ioread32(ipp_half(group, 0, IPP_HALF_TF_READER), TF_READER_CRC);
        crc[3] = ioread32(ipp_half(group, 1, IPP_HALF_TF_READER), TF_READER_CRC);
        // All four must match in the same round; a match seen in an earlier round does not count.
        if (crc[0] == CRC_WEST && crc[1] == CRC_EAST && crc[2] == CRC_WEST && crc[3] == CRC_EAST)
            return;
    }
    eventlog("%s: ERROR: CRC mismatch. Actual CRCs: wr: (W: %#x E: %#x) rd: (W: %#x E: %#x)\n", "wait_for_good_nf_crc",
             crc[0], crc[1], crc[2], crc[3]);
}

// Signed, to suit the %d in the log lines.
int register_of(k90305_block block, unsigned offset)
{
    return static_cast<int>(ioread32(block, offset));
}

} // namespace

// Writes the estimator and temporal parameters whichever way `enable` goes, then switches the
// frame path and the temporal bypass in opposite orders for on and off. `base` plus the east
// offset must fit in 32 bits, so it can be at most 0xDAFFFFFF.
void init_nf(k90305_block* group, uint32_t base, int enable)
{
    IPP_LOCKED();
    for (int half = 0; half < 2; ++half) {
        k90305_block bilateral = ipp_half(group, half, IPP_HALF_BILATERAL);
        if (enable) {
            ioclear32(bilateral, 0x00, TFILTER_BYPASS);
            iowrite32(bilateral, 0x04, 3);
            write_four(bilateral, 0x08, 4);
        } else {
            ioset32(bilateral, 0x00, TFILTER_BYPASS);
        }
    }
    for (int half = 0; half < 2; ++half) {
        k90305_block estimator = ipp_half(group, half, IPP_HALF_NOISE_ESTIMATOR);
        iowrite32(estimator, 0x28, 3);
        write_four(estimator, 0x00, 128);
        // Conversion gain in sixteenths: a raw 2 stands for 0.125.
        write_four(estimator, 0x10, 2);
        iowrite32(estimator, 0x20, 5);
        iowrite32(estimator, 0x24, 0);
    }
    init_nf_matf(group, 0, base + TF_WEST_FRAME);
    init_nf_matf(group, 1, base + TF_EAST_FRAME);
    if (enable) {
        set_frame_path(group, IPP_HALF_TF_WRITER, true);
        set_frame_path(group, IPP_HALF_TF_READER, true);
        // The temporal filter stays bypassed while the frame path starts, and joins in only after
        // this wait.
        KVOS_msleep(FRAME_PATH_SETTLE_MS);
        for (int half = 0; half < 2; ++half)
            ioclear32(ipp_half(group, half, IPP_HALF_TEMPORAL), 0x00, TFILTER_BYPASS);
    } else {
        // The reader stops first, while the writer is still running, so it is not left reading a
        // buffer that is no longer refreshed.
        set_frame_path(group, IPP_HALF_TF_READER, false);
        KVOS_msleep(FRAME_PATH_SETTLE_MS);
        set_frame_path(group, IPP_HALF_TF_WRITER, false);
        for (int half = 0; half < 2; ++half)
            ioset32(ipp_half(group, half, IPP_HALF_TEMPORAL), 0x00, TFILTER_BYPASS);
        // The enabling branch does not restore these thresholds, so after init_ipp they stay at 0
        // until someone sets them.
        for (int channel = 0; channel < 3; ++channel)
            ipp_rtfilter_set_threshold_internal(group, channel, 0);
    }
}

void init_ipp(k90305_block* group, uint32_t base)
{
    IPP_LOCKED();
    // An absent pipeline is skipped silently, before any register is written.
    if (!ipp_group_present(group))
        return;
    k90305_block control = group[IPP_CONTROL];
    ioset32(control, IPP_CONTROL_SHADOW, IPP_SHADOW_ON);
    // These gains hold while the pipeline is being programmed; default_digital_gains replace them
    // just before the filters come on.
    ipp_set_digital_gains_internal(group, zero_digital_gains);
    ipp_pulse_update(group);

    for (int half = 0; half < 2; ++half)
        ioclear32(ipp_half(group, half, IPP_HALF_INPUT_STAGE), 0x00, 3u);

    init_dzoom_and_roll(group);
    ipp_pulse_update(group);

    k90305_block fb = group[IPP_FRAMEBUFFER];
    iowrite32(fb, FB_CONTROL, FB_CONTROL_SETUP);
    iowrite32(fb, FB_BASE0, base);
    iowrite32(fb, FB_BASE1, base + FB_SECOND_BUFFER);
    iowrite32(fb, FB_08, 1840);

    k90305_block window = group[IPP_INPUT_WINDOW];
    // Last indices, not sizes: 1923 and 1083 give 1924 columns and 1084 rows.
    iowrite32(window, IPP_INPUT_LAST_COLUMN, 1923);
    iowrite32(window, IPP_INPUT_LAST_ROW, 1083);
    ioclear32(window, 0x00, 1u);
    ioclear32(control, IPP_CONTROL_MODE, 1u);

    // Starts from a known state, with filters bypassed and frame paths off, whatever an earlier
    // run left behind.
    init_nf(group, base, 0);

    ioset32(group[IPP_DZOOM], DZOOM_CONTROL, DZOOM_ENABLE);
    for (int half = 0; half < 2; ++half) {
        iowrite32(ipp_half(group, half, IPP_HALF_DIGITAL_GAIN), 0x0C, 3);
        iowrite32(ipp_half(group, half, IPP_HALF_INPUT_STAGE), 0x08, 3);
    }

    iowrite32(group[IPP_OUTPUT_STAGE1], 0x00, 0);
    iowrite32(group[IPP_OUTPUT_STAGE2], 0x00, 32);
    ioclear32(group[IPP_OUTPUT_STAGE3], 0x00, 1u);
    k90305_block black = group[IPP_BLACK_LEVEL];
    // Red, green and blue in that order, written directly and so not passing the setters' cap of
    // 4095.
    iowrite32(black, 0x00, 224);
    iowrite32(black, 0x04, 73);
    iowrite32(black, 0x08, 1235);

    ipp_set_cc_coeff_internal(group, default_matrix);
    ipp_set_digital_gains_internal(group, default_digital_gains);

    init_nf(group, base, 1);
    ipp_pulse_update(group);

    wait_for_good_nf_crc(group);

    iowrite32(fb, FB_CONTROL, FB_CONTROL_RUNNING);
    // These lines log what the registers read back, not the values written above.
    eventlog("INFO: %s: framebuffer active_height: %d\n", "init_ipp", register_of(fb, FB_ACTIVE_HEIGHT));
    eventlog("INFO: %s: framebuffer active_width:  %d\n", "init_ipp", register_of(fb, FB_ACTIVE_WIDTH));
    eventlog("INFO: %s: framebuffer control:  %#x\n", "init_ipp", ioread32(fb, FB_CONTROL));
    eventlog("INFO: %s: framebuffer status:  %#x\n", "init_ipp", ioread32(fb, FB_STATUS));
    eventlog("INFO: %s: framebuffer base_address_0:  %#x\n", "init_ipp", ioread32(fb, FB_BASE0));
    eventlog("INFO: %s: framebuffer base_address_1:  %#x\n", "init_ipp", ioread32(fb, FB_BASE1));
}

} // extern "C"
