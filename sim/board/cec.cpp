/*
 * Plays two CEC adapters behind the descriptor interface. Each adapter, keyed by its path, has one
 * queue of events and one of received messages: receive and state_change fill them, and handle
 * empties them as requests come in. signal then recomputes readiness for the descriptors open on
 * that path, so it has to follow a change to either queue.
 */
#include "board/cec.h"

#include <cerrno>
#include <cstring>

namespace board {

namespace {

// What the framework reports of an adapter without logical addresses.
cec_log_addrs unconfigured()
{
    cec_log_addrs addrs{};
    addrs.cec_version = CEC_OP_CEC_VERSION_2_0;
    addrs.vendor_id = CEC_VENDOR_ID_NONE;
    // Zero is a real logical address, that of the TV, so zeroed entries would look like claims.
    memset(addrs.log_addr, CEC_LOG_ADDR_INVALID, sizeof addrs.log_addr);
    return addrs;
}

} // namespace

// The numbering is crossed: index 0 is /dev/cec1, and other values give /dev/cec0. The strings are
// static, so the returned reference stays valid.
const std::string& CecAdapters::path_of(int index)
{
    static const std::string tx1 = "/dev/cec1";
    static const std::string tx2 = "/dev/cec0";
    return index == 0 ? tx1 : tx2;
}

CecAdapters::CecAdapters() : DeviceBackend(2000)
{
    // The kernel numbers the adapters in probe order, not by transmitter.
    adapters_["/dev/cec0"].name = "Orvel Camera-2";
    adapters_["/dev/cec1"].name = "Orvel Camera-1";
    for (auto& [path, adapter] : adapters_)
        adapter.log_addrs = unconfigured();
}

void CecAdapters::receive(int index, std::vector<uint8_t> bytes, uint8_t rx_status)
{
    cec_msg msg{};
    msg.len = static_cast<uint32_t>(bytes.size());
    // The copy stops at the size of msg.msg, while len keeps the full count: 20 bytes arrive as
    // len 20 with the first 16 stored.
    memcpy(msg.msg, bytes.data(), bytes.size() < CEC_MAX_MSG_SIZE ? bytes.size() : CEC_MAX_MSG_SIZE);
    msg.rx_status = rx_status;
    adapter(index).received.push_back(msg);
    signal(path_of(index));
}

void CecAdapters::state_change(int index, uint16_t phys_addr)
{
    cec_event event{};
    event.event = CEC_EVENT_STATE_CHANGE;
    event.state_change.phys_addr = phys_addr;
    // The mask has one bit per logical address, so a claim of 4 is reported as 0x10.
    event.state_change.log_addr_mask = static_cast<uint16_t>(1u << adapter(index).claims);
    adapter(index).events.push_back(event);
    signal(path_of(index));
}

int CecAdapters::new_descriptor(const std::string& path, int)
{
    // A nonzero open_error becomes the errno of the failed open. This runs before the descriptor
    // is recorded, so there is nothing to undo.
    if (const int error = adapters_.at(path).open_error) {
        errno = error;
        return -1;
    }
    return ready_.make();
}

void CecAdapters::opened(int fd, const std::string& path, int)
{
    open_[fd] = path;
    // The adapter may have queued events or messages before this open, so the new descriptor must
    // get its readiness now.
    signal(path);
}

void CecAdapters::closed(int fd)
{
    open_.erase(fd);
    ready_.release(fd);
}

void CecAdapters::signal(const std::string& path)
{
    const CecAdapter& adapter = adapters_.at(path);
    // The queues belong to the adapter, not to a descriptor. When one reader takes the last entry,
    // readiness drops for the other descriptors on the node too.
    const bool pending = !adapter.events.empty() || !adapter.received.empty();
    for (const auto& [fd, node] : open_)
        if (node == path)
            ready_.set(fd, pending);
}

int CecAdapters::request(int, const std::string& path, unsigned long request, void* arg)
{
    CecAdapter& adapter = adapters_.at(path);
    // Failures are keyed by request number, and a stored 0 means no failure. A failed request
    // returns before handle, so it leaves the adapter as it was.
    if (const auto f = adapter.fail.find(request); f != adapter.fail.end() && f->second) {
        errno = f->second;
        return -1;
    }
    const int result = handle(adapter, request, arg);
    // The request may have taken the last entry or, when setting addresses, queued a new event;
    // readiness is therefore refreshed whatever the result.
    signal(path);
    return result;
}

void CecAdapters::post_state(CecAdapter& adapter)
{
    cec_event event{};
    event.event = CEC_EVENT_STATE_CHANGE;
    event.state_change.phys_addr = adapter.sink_address;
    // The stored mask counts only while configured. state_change differs: it reports the given
    // physical address and the bit of claims without looking at configured.
    event.state_change.log_addr_mask = adapter.configured ? adapter.log_addrs.log_addr_mask : 0;
    adapter.events.push_back(event);
}

int CecAdapters::handle(CecAdapter& adapter, unsigned long request, void* arg)
{
    switch (request) {
    case CEC_ADAP_G_CAPS: {
        auto* caps = static_cast<cec_caps*>(arg);
        *caps = cec_caps{};
        // The struct was zeroed and the copy leaves out the last byte, so an overlong name is cut
        // but still terminated.
        strncpy(caps->driver, "boardsim", sizeof caps->driver - 1);
        strncpy(caps->name, adapter.name.c_str(), sizeof caps->name - 1);
        caps->available_log_addrs = 1;
        caps->capabilities = CEC_CAP_LOG_ADDRS | CEC_CAP_TRANSMIT;
        return 0;
    }
    case CEC_S_MODE: adapter.mode = *static_cast<uint32_t*>(arg); return 0;
    case CEC_ADAP_S_LOG_ADDRS: {
        auto* requested = static_cast<cec_log_addrs*>(arg);
        // A count of zero is the request to give up the claim, and it succeeds even if nothing was
        // claimed.
        if (requested->num_log_addrs == 0) {
            // Back to unconfigured, with the framework's defaults.
            const bool was_configured = adapter.configured;
            adapter.log_addrs = unconfigured();
            adapter.configured = false;
            // Clearing an adapter that is already unconfigured changes nothing, so it posts no
            // event.
            if (was_configured)
                post_state(adapter);
            *requested = adapter.log_addrs;
            return 0;
        }
        // The claim outlives the descriptor that made it: a new set needs
        // the old one cleared first.
        if (adapter.configured) {
            errno = EBUSY;
            return -1;
        }
        adapter.log_addrs = *requested;
        // The adapter hands out its own claims value in the first slot whatever the caller asked
        // for. The caller learns the outcome because the struct is copied back below.
        adapter.log_addrs.log_addr[0] = adapter.claims;
        adapter.log_addrs.log_addr_mask = static_cast<uint16_t>(1u << adapter.claims);
        adapter.configured = true;
        post_state(adapter);
        *requested = adapter.log_addrs;
        return 0;
    }
    case CEC_ADAP_G_LOG_ADDRS: *static_cast<cec_log_addrs*>(arg) = adapter.log_addrs; return 0;
    case CEC_DQEVENT:
        // An empty queue fails at once with EAGAIN instead of waiting; CEC_RECEIVE does the same.
        if (adapter.events.empty()) {
            errno = EAGAIN;
            return -1;
        }
        *static_cast<cec_event*>(arg) = adapter.events.front();
        adapter.events.pop_front();
        return 0;
    case CEC_RECEIVE:
        if (adapter.received.empty()) {
            errno = EAGAIN;
            return -1;
        }
        *static_cast<cec_msg*>(arg) = adapter.received.front();
        adapter.received.pop_front();
        return 0;
    case CEC_TRANSMIT: {
        auto* msg = static_cast<cec_msg*>(arg);
        if (msg->len < 1 || msg->len > CEC_MAX_MSG_SIZE) {
            errno = EINVAL;
            return -1;
        }
        adapter.transmitted.push_back(*msg);
        // A bus failure is reported through tx_status while the request itself returns 0. The
        // logged copy was taken before this line, so it keeps the status the caller passed in.
        msg->tx_status = adapter.tx_status;
        return 0;
    }
    default: errno = ENOTTY; return -1;
    }
}

} // namespace board
