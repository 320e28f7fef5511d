#include "camcore/KorvaneHdmiObserver.h"

#include <fcntl.h>

#include <cstring>
#include <string>

#include "edid/edid.h"
#include "hdmi/korvane_hdmi_tx.h"
#include "logging/logger.h"
#include "reactor/Listener.h"

namespace {

Velka::SourcePhysicalAddress address_of(int digit)
{
    if (digit >= 1 && digit <= 14)
        return {digit, 0, 0, 0};
    return {15, 15, 15, 15};
}

v4l2_event_subscription edid_subscription()
{
    v4l2_event_subscription sub{};
    sub.type = KorvaneHdmiObserver::EDID_EVENT;
    sub.id = 0;
    sub.flags = V4L2_EVENT_SUB_FL_SEND_INITIAL;
    return sub;
}

} // namespace

KorvaneHdmiObserver::KorvaneHdmiObserver(socklib::Listener& listener, logging::Logger& logger)
    : listener_(listener), logger_(logger)
{
}

KorvaneHdmiObserver::~KorvaneHdmiObserver()
{
    // The reactor outlives the observer and must not dispatch to it.
    unsubscribeFromEdidEvents(tx1_);
    unsubscribeFromEdidEvents(tx2_);
}

void KorvaneHdmiObserver::start(Callback callback)
{
    if (startLines_.admit())
        logger_.info("{}", "KorvaneHdmiObserver::start");
    callback_ = std::move(callback);
    subscribeToEdidEvents(tx1_, TX_1);
    subscribeToEdidEvents(tx2_, TX_2);
}

void KorvaneHdmiObserver::stop()
{
    if (stopLines_.admit())
        logger_.info("{}", "KorvaneHdmiObserver::stop");
    callback_ = nullptr;
    unsubscribeFromEdidEvents(tx1_);
    unsubscribeFromEdidEvents(tx2_);
    digit1_ = NO_DIGIT;
    digit2_ = NO_DIGIT;
}

void KorvaneHdmiObserver::subscribeToEdidEvents(cv4l_fd& handle, TX_ID id)
{
    const char* found = korvane_tx_devname(id);
    const std::string path = found ? found : "";
    // A descriptor still watched would be closed under the reactor, and its
    // number, once reused, would reach the old handler.
    unsubscribeFromEdidEvents(handle);
    if (path.empty() || handle.open(path.c_str(), O_RDWR | O_NONBLOCK) != 0) {
        logger_.error("KorvaneHdmiObserver: Unable to open v4l2 device TX{} '{}'", static_cast<int>(id), path);
        return;
    }
    const int fd = handle.g_fd();
    listener_.register_descriptor(fd);
    listener_.enable_in(fd, [this](int ready) { onEvent(ready); });
    v4l2_event_subscription sub = edid_subscription();
    if (handle.ioctl(VIDIOC_SUBSCRIBE_EVENT, &sub) != 0)
        logger_.error("KorvaneHdmiObserver: Could not subscribe to v4l2 TX{} edid events", static_cast<int>(id));
}

void KorvaneHdmiObserver::unsubscribeFromEdidEvents(cv4l_fd& handle)
{
    if (!handle.is_open())
        return;
    const int fd = handle.g_fd();
    listener_.disable_in(fd);
    listener_.remove(fd);
    v4l2_event_subscription sub = edid_subscription();
    (void)handle.ioctl(VIDIOC_UNSUBSCRIBE_EVENT, &sub);
    handle.close();
}

void KorvaneHdmiObserver::onEvent(int fd)
{
    cv4l_fd& handle = fd == tx1_.g_fd() ? tx1_ : tx2_;
    v4l2_event event{};
    if (const int error = handle.ioctl(VIDIOC_DQEVENT, &event); error != 0) {
        logger_.error("KorvaneHdmiObserver::onEvent error {} ({})", error, strerror(error));
        return;
    }
    if (event.type == EDID_EVENT && callback_)
        reportConnector(fd, event.u.data[0] != 0);
    // The report may have stopped the observer; only a still-watched
    // descriptor is armed again.
    if (handle.g_fd() == fd)
        listener_.enable_in(fd, [this](int ready) { onEvent(ready); });
}

int KorvaneHdmiObserver::parseEdid(const uint8_t* data, unsigned blocks)
{
    int error = 0;
    edid* base = edid_add_new_block(nullptr, data, 0, &error);
    if (!base || error != 0) {
        edid_delete(base);
        logger_.error("{}", "KorvaneHdmiObserver::parseEdid can't parse edid\n");
        return NO_DIGIT;
    }
    const int extensions = edid_number_of_extension_blocks(base);
    edid_delete(base);
    if (extensions == 0) {
        logger_.error("{}", "KorvaneHdmiObserver::parseEdid no EDID extention block available\n");
        return NO_DIGIT;
    }
    // A sink that declares an extension but gave back only its base block
    // leaves nothing to parse in the second half of the buffer.
    edid* extension = blocks >= 2 ? edid_add_new_block(nullptr, data + EDID_BLOCK_SIZE, 1, &error) : nullptr;
    if (!extension || error != 0) {
        edid_delete(extension);
        logger_.error("{}", "KorvaneHdmiObserver::parseEdid can't get EDID extension block\n");
        return NO_DIGIT;
    }
    const uint8_t* address = edid_get_source_physical_address(extension);
    const int digit = address && address[0] >= 1 && address[0] <= 14 ? address[0] : NO_DIGIT;
    edid_delete(extension);
    return digit;
}

void KorvaneHdmiObserver::readConnector(int fd, bool present)
{
    cv4l_fd& handle = fd == tx1_.g_fd() ? tx1_ : tx2_;
    int& digit = &handle == &tx1_ ? digit1_ : digit2_;
    if (!present) {
        digit = NO_DIGIT;
        return;
    }
    uint8_t buffer[2 * EDID_BLOCK_SIZE] = {};
    v4l2_edid request{};
    request.pad = 0;
    request.start_block = 0;
    request.blocks = 2;
    request.edid = buffer;
    if (handle.ioctl(VIDIOC_G_EDID, &request) != 0 || request.blocks == 0) {
        if (digit < 1 || digit > 14)
            digit = NO_DIGIT;
        return;
    }
    digit = parseEdid(buffer, request.blocks);
}

void KorvaneHdmiObserver::reportConnector(int fd, bool present)
{
    readConnector(fd, present);
    // Copied: the callback may stop the observer and drop itself.
    const Callback callback = callback_;
    callback(address_of(digit1_), address_of(digit2_));
}
