// The CEC adapters of the two HDMI transmitters (/dev/cec0, /dev/cec1),
// with the requests and structures of <linux/cec.h>: capabilities name the
// adapter, claiming a logical address reports a state change, a test queues
// events and received messages and reads back what was transmitted.
// As in the kernel, an adapter stays configured when its descriptors are
// closed (and so across a restart of the software on the same board): a new
// claim is refused with EBUSY until the old one is cleared with no logical
// addresses, which reports a state change of its own.
// Descriptors are real, and readable while an event or a message waits, so
// a reactor can watch them.
// Seam: device-operations backend.
#pragma once

#include <linux/cec.h>
#include <sys/ioctl.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "board/device_backend.h"
#include "board/model.h"
#include "board/ready_descriptors.h"

namespace board {

struct CecAdapter {
    std::string name;
    uint32_t mode = 0;
    bool configured = false;
    cec_log_addrs log_addrs{};
    // The logical address the framework claims on configuration.
    uint8_t claims = 4; // playback device 1
    // The physical address the sink gives at configuration.
    uint16_t sink_address = 0x1000;
    std::deque<cec_event> events;
    std::deque<cec_msg> received;
    std::vector<cec_msg> transmitted;
    // Transmit status of every transmission (acknowledged by default).
    uint8_t tx_status = CEC_TX_STATUS_OK;
    std::map<unsigned long, int> fail;
    // The errno of every open of the node; 0 opens it.
    int open_error = 0;
};

class CecAdapters : public Model, public DeviceBackend {
public:
    CecAdapters();
    void step(SimTime) override {}

    // The adapter of transmitter `index` (0: TX 1 on /dev/cec1, 1: TX 2 on /dev/cec0).
    CecAdapter& adapter(int index) { return adapters_.at(path_of(index)); }
    // Queues a message from `initiator` to `destination` as the adapter
    // received it.
    void receive(int index, std::vector<uint8_t> bytes, uint8_t rx_status = CEC_RX_STATUS_OK);
    void state_change(int index, uint16_t phys_addr);

private:
    static const std::string& path_of(int index);
    bool has_node(const std::string& path) const override { return adapters_.count(path) != 0; }
    int new_descriptor(const std::string& path, int flags) override;
    void opened(int fd, const std::string& path, int flags) override;
    void closed(int fd) override;
    int request(int fd, const std::string& path, unsigned long request, void* arg) override;
    int handle(CecAdapter& adapter, unsigned long request, void* arg);
    // Queues the state change of a claim or of its clearing.
    static void post_state(CecAdapter& adapter);
    // Every descriptor of the adapter is readable while it has something queued.
    void signal(const std::string& path);

    std::map<std::string, CecAdapter> adapters_;
    std::map<int, std::string> open_;
    ReadyDescriptors ready_;
};

} // namespace board
