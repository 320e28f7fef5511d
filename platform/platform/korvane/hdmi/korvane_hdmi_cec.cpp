#include "hdmi/korvane_hdmi_cec.h"

#include <fcntl.h>
#include <linux/cec.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "devops/devops.h"

#ifndef KORVANE_CEC_VENDOR_ID
#define KORVANE_CEC_VENDOR_ID CEC_VENDOR_ID_NONE
#endif

namespace {

constexpr int NOT_OPEN = -2;
constexpr uint16_t NO_ADDRESS = 0xFFFF;

constexpr uint8_t OP_FEATURE_ABORT = 0x00;
constexpr uint8_t OP_STANDBY = 0x36;
constexpr uint8_t OP_USER_CONTROL_PRESSED = 0x44;
constexpr uint8_t OP_USER_CONTROL_RELEASED = 0x45;
constexpr uint8_t OP_ACTIVE_SOURCE = 0x82;
constexpr uint8_t OP_SET_STREAM_PATH = 0x86;
constexpr uint8_t OP_GIVE_DEVICE_POWER_STATUS = 0x8F;
constexpr uint8_t OP_REPORT_POWER_STATUS = 0x90;
constexpr uint8_t OP_INITIATE_ARC = 0xC0;
constexpr uint8_t OP_REPORT_ARC_INITIATED = 0xC1;
constexpr uint8_t OP_REPORT_ARC_TERMINATED = 0xC2;
constexpr uint8_t OP_REQUEST_ARC_INITIATION = 0xC3;
constexpr uint8_t OP_REQUEST_ARC_TERMINATION = 0xC4;
constexpr uint8_t OP_TERMINATE_ARC = 0xC5;

constexpr uint8_t ABORT_UNRECOGNIZED = 0;
constexpr uint8_t ABORT_WRONG_MODE = 1;
constexpr uint8_t ABORT_REFUSED = 4;

struct Cec {
    int fd[2] = {NOT_OPEN, NOT_OPEN};
    korvane_hdmi_cec_arc_listener listener[2] = {nullptr, nullptr};
} cec;

uint16_t phys_addr[2] = {NO_ADDRESS, NO_ADDRESS};

const kv_devops* devops()
{
    return kv_devops_of(KV_DEVCLASS_CEC);
}

int osd_name(size_t index, char* name, size_t size)
{
    const int n = snprintf(name, size, "Orvel Camera-%zu", index + 1);
    return n < 0 || n > 14 ? -ENOMEM : 0;
}

// The kernel numbers the adapters in probe order, so a node that cannot be
// opened or asked may be the other transmitter's: every node is tried. When
// none is this transmitter's, the first failure is the reason, or -ENOENT
// when every node answered.
int find_adapter(size_t index, int flags)
{
    char name[32];
    if (osd_name(index, name, sizeof name) < 0)
        return -ENOMEM;
    int failure = 0;
    for (size_t n = 0; n < 2; ++n) {
        char path[32];
        snprintf(path, sizeof path, "/dev/cec%zu", n);
        const int fd = kv_dev_open(devops(), path, O_RDWR | flags);
        if (fd < 0) {
            failure = failure ? failure : -ENXIO;
            continue;
        }
        cec_caps caps{};
        if (kv_dev_ioctl(devops(), fd, CEC_ADAP_G_CAPS, &caps) < 0) {
            const int error = errno;
            kv_dev_close(devops(), fd);
            failure = failure ? failure : -error;
            continue;
        }
        if (strncmp(caps.name, name, 15) == 0)
            return fd;
        kv_dev_close(devops(), fd);
    }
    return failure ? failure : -ENOENT;
}

int index_of(int fd)
{
    for (int i = 0; i < 2; ++i)
        if (cec.fd[i] == fd && fd >= 0)
            return i;
    return -1;
}

void feature_abort(cec_msg& msg, uint8_t opcode, uint8_t reason)
{
    msg.len = 4;
    msg.msg[1] = OP_FEATURE_ABORT;
    msg.msg[2] = opcode;
    msg.msg[3] = reason;
}

// Fills the answer in `msg`; false when nothing is to be sent.
bool answer(int index, uint8_t own, cec_msg& msg)
{
    const uint8_t initiator = msg.msg[0] >> 4;
    const uint8_t destination = msg.msg[0] & 0x0F;
    const uint8_t opcode = msg.len > 1 ? msg.msg[1] : 0;

    if (destination == CEC_LOG_ADDR_BROADCAST && msg.len > 1 && opcode == OP_SET_STREAM_PATH) {
        // The address operand must be there before it is read.
        if (msg.len < 4)
            return false;
        const uint16_t address = static_cast<uint16_t>(msg.msg[2] << 8 | msg.msg[3]);
        if (address != phys_addr[index])
            return false;
        msg.msg[0] = static_cast<uint8_t>(own << 4 | CEC_LOG_ADDR_BROADCAST);
        msg.msg[1] = OP_ACTIVE_SOURCE;
        msg.msg[2] = static_cast<uint8_t>(phys_addr[index] >> 8);
        msg.msg[3] = static_cast<uint8_t>(phys_addr[index] & 0xFF);
        msg.len = 4;
        return true;
    }
    if (destination != own)
        return false;

    msg.msg[0] = static_cast<uint8_t>(destination << 4 | initiator);
    msg.timeout = 0;
    msg.reply = 0;
    if (msg.len < 2) {
        feature_abort(msg, OP_FEATURE_ABORT, ABORT_UNRECOGNIZED);
        return true;
    }
    const korvane_hdmi_cec_arc_listener listener = cec.listener[index];
    switch (opcode) {
    case OP_STANDBY:
    case OP_USER_CONTROL_RELEASED: return false;
    case OP_USER_CONTROL_PRESSED: feature_abort(msg, opcode, ABORT_REFUSED); return true;
    case OP_GIVE_DEVICE_POWER_STATUS:
        msg.len = 3;
        msg.msg[1] = OP_REPORT_POWER_STATUS;
        msg.msg[2] = 0;
        return true;
    case OP_REPORT_ARC_INITIATED: return false;
    case OP_REPORT_ARC_TERMINATED:
        if (listener)
            listener(index, 0);
        return false;
    case OP_REQUEST_ARC_INITIATION:
        if (!listener) {
            feature_abort(msg, opcode, ABORT_WRONG_MODE);
        } else if (listener(index, 1) == 0) {
            msg.len = 2;
            msg.msg[1] = OP_INITIATE_ARC;
            msg.reply = OP_REPORT_ARC_INITIATED;
        } else {
            feature_abort(msg, opcode, ABORT_REFUSED);
        }
        return true;
    case OP_REQUEST_ARC_TERMINATION:
        if (!listener) {
            feature_abort(msg, opcode, ABORT_WRONG_MODE);
        } else {
            msg.len = 2;
            msg.msg[1] = OP_TERMINATE_ARC;
            msg.reply = OP_REPORT_ARC_TERMINATED;
        }
        return true;
    default: feature_abort(msg, opcode, ABORT_UNRECOGNIZED); return true;
    }
}

cec_log_addrs claim_request(size_t index)
{
    cec_log_addrs addrs{};
    addrs.cec_version = CEC_OP_CEC_VERSION_2_0;
    addrs.num_log_addrs = 1;
    addrs.vendor_id = KORVANE_CEC_VENDOR_ID;
    addrs.flags = 0;
    osd_name(index, addrs.osd_name, sizeof addrs.osd_name);
    addrs.primary_device_type[0] = CEC_OP_PRIM_DEVTYPE_PLAYBACK;
    addrs.log_addr_type[0] = CEC_LOG_ADDR_TYPE_PLAYBACK;
    addrs.all_device_types[0] = CEC_OP_ALL_DEVTYPE_PLAYBACK;
    addrs.features[0][0] = 0;                                 // remote-control profile
    addrs.features[0][1] = CEC_OP_FEAT_DEV_SOURCE_HAS_ARC_RX; // device features
    return addrs;
}

int clear_claim(int fd)
{
    cec_log_addrs none{};
    return kv_dev_ioctl(devops(), fd, CEC_ADAP_S_LOG_ADDRS, &none) < 0 ? -errno : 0;
}

// The framework keeps an adapter's logical addresses when the descriptor
// that claimed them is closed, so after a restart of the application (not a
// reboot) the adapter is still configured, and the kernel refuses a new claim
// with EBUSY until the old one is cleared.
int claim(int fd, size_t index)
{
    cec_log_addrs addrs = claim_request(index);
    if (kv_dev_ioctl(devops(), fd, CEC_ADAP_S_LOG_ADDRS, &addrs) == 0)
        return 0;
    if (errno != EBUSY)
        return -errno;
    if (const int error = clear_claim(fd); error < 0)
        return error;
    addrs = claim_request(index);
    return kv_dev_ioctl(devops(), fd, CEC_ADAP_S_LOG_ADDRS, &addrs) < 0 ? -errno : 0;
}

// Finds, sets up and claims transmitter `index`'s adapter. The descriptor is
// kept, also when a later step fails.
int open_adapter(size_t index)
{
    const int fd = find_adapter(index, O_NONBLOCK);
    cec.fd[index] = fd;
    if (fd < 0)
        return fd;
    phys_addr[index] = NO_ADDRESS;
    uint32_t mode = CEC_MODE_INITIATOR | CEC_MODE_FOLLOWER;
    if (kv_dev_ioctl(devops(), fd, CEC_S_MODE, &mode) < 0)
        return -errno;
    return claim(fd, index);
}

bool none_open()
{
    return cec.fd[0] < 0 && cec.fd[1] < 0;
}

} // namespace

int korvane_hdmi_cec_open(void)
{
    // Each transmitter on its own: one that fails leaves the other working.
    int result = 0;
    for (size_t i = 0; i < 2; ++i)
        if (const int error = open_adapter(i); error < 0 && result == 0)
            result = error;
    return result;
}

int korvane_hdmi_cec_close(void)
{
    const bool first_open = cec.fd[0] >= 0;
    int result = 0;
    for (int i = 0; i < 2; ++i) {
        if (cec.fd[i] >= 0 && kv_dev_close(devops(), cec.fd[i]) < 0)
            result = -errno;
        cec.fd[i] = NOT_OPEN;
    }
    return first_open ? result : -ENOENT;
}

int korvane_hdmi_cec_get_fd(int index)
{
    return index == 0 || index == 1 ? cec.fd[index] : -EINVAL;
}

int korvane_hdmi_cec_add_arc_listener(int fd, korvane_hdmi_cec_arc_listener listener)
{
    if (none_open())
        return -ENOENT;
    const int index = index_of(fd);
    if (index < 0)
        return -EINVAL;
    if (cec.listener[index])
        return -EBUSY;
    cec.listener[index] = listener;
    return 0;
}

int korvane_hdmi_cec_remove_arc_listener(int fd)
{
    if (none_open())
        return -ENOENT;
    const int index = index_of(fd);
    if (index < 0)
        return -EINVAL;
    cec.listener[index] = nullptr;
    return 0;
}

int korvane_hdmi_cec_process_event(int fd)
{
    cec_log_addrs addrs{};
    if (kv_dev_ioctl(devops(), fd, CEC_ADAP_G_LOG_ADDRS, &addrs) < 0)
        return -ENOENT;
    const uint8_t own = addrs.log_addr[0];
    const int index = index_of(fd);
    if (index < 0)
        return -EINVAL;

    cec_event event{};
    if (kv_dev_ioctl(devops(), fd, CEC_DQEVENT, &event) == 0) {
        if (event.event == CEC_EVENT_STATE_CHANGE) {
            phys_addr[index] = event.state_change.phys_addr;
            if (phys_addr[index] == NO_ADDRESS && cec.listener[index])
                cec.listener[index](index, 0);
        }
        return 0;
    }
    if (errno != EAGAIN)
        return -errno;
    cec_msg msg{};
    if (kv_dev_ioctl(devops(), fd, CEC_RECEIVE, &msg) < 0)
        return errno == EAGAIN ? 0 : -errno;

    const bool tx_bad = msg.tx_status && !(msg.tx_status & CEC_TX_STATUS_OK);
    const bool rx_bad = msg.rx_status && !(msg.rx_status & CEC_RX_STATUS_OK);
    if (tx_bad || rx_bad || (!msg.tx_status && !msg.rx_status) || (msg.rx_status & CEC_RX_STATUS_FEATURE_ABORT))
        return -ENOMSG;
    if (msg.len < 1 || msg.len > CEC_MAX_MSG_SIZE)
        return -ENOMSG;

    if (!answer(index, own, msg))
        return 0;
    msg.timeout = 0;
    msg.tx_status = 0;
    msg.rx_status = 0;
    if (kv_dev_ioctl(devops(), fd, CEC_TRANSMIT, &msg) < 0)
        return -errno;
    return 0;
}

int korvane_hdmi_cec_ping_tv(int index)
{
    if (index < 0 || index > 2)
        return -EINVAL;
    const int fd = find_adapter(static_cast<size_t>(index), 0);
    if (fd < 0)
        return fd;
    uint32_t mode = CEC_MODE_EXCL_INITIATOR | CEC_MODE_EXCL_FOLLOWER;
    if (kv_dev_ioctl(devops(), fd, CEC_S_MODE, &mode) < 0) {
        kv_dev_close(devops(), fd);
        return -EBUSY;
    }
    cec_msg poll{};
    poll.len = 1;
    poll.msg[0] = 0xF0;
    kv_dev_ioctl(devops(), fd, CEC_TRANSMIT, &poll);
    cec_msg second{};
    second.len = 1;
    second.msg[0] = 0xF0;
    int result = 0;
    if (kv_dev_ioctl(devops(), fd, CEC_TRANSMIT, &second) < 0)
        result = -ENONET;
    else
        result = (second.tx_status & CEC_TX_STATUS_OK) ? 0 : -EIO;
    kv_dev_close(devops(), fd);
    return result;
}
