// Watches the two HDMI transmitters for sinks coming and going and reports,
// for each, the first digit of the source physical address that the sink's
// EDID gives it: which input of the display or codec the cable is in.
#pragma once

#include <functional>

#include "camcore/cv4l_fd.h"
#include "eventlog/line_limiter.h"
#include "velka_interfaces/records.h"

namespace logging {
class Logger;
}
namespace socklib {
class Listener;
}

enum TX_ID {
    TX_1 = 1,
    TX_2 = 2,
};

class KorvaneHdmiObserver {
public:
    // The addresses of TX 1 and TX 2, in that order.
    using Callback = std::function<void(Velka::SourcePhysicalAddress, Velka::SourcePhysicalAddress)>;

    // The driver's private event that tells a sink was connected or lost.
    static constexpr uint32_t EDID_EVENT = V4L2_EVENT_PRIVATE_START + 1;
    // The digit of a transmitter without a valid address.
    static constexpr int NO_DIGIT = 15;

    KorvaneHdmiObserver(socklib::Listener& listener, logging::Logger& logger);
    ~KorvaneHdmiObserver();
    KorvaneHdmiObserver(const KorvaneHdmiObserver&) = delete;
    KorvaneHdmiObserver& operator=(const KorvaneHdmiObserver&) = delete;

    // Opens and watches both transmitters; each reports its current state
    // at once. A start while watching opens them again.
    void start(Callback callback);
    // Stops watching without a report.
    void stop();

private:
    void subscribeToEdidEvents(cv4l_fd& handle, TX_ID id);
    void unsubscribeFromEdidEvents(cv4l_fd& handle);
    void onEvent(int fd);
    void readConnector(int fd, bool present);
    void reportConnector(int fd, bool present);
    int parseEdid(const uint8_t* data, unsigned blocks);

    socklib::Listener& listener_;
    logging::Logger& logger_;
    Callback callback_;
    cv4l_fd tx1_;
    cv4l_fd tx2_;
    int digit1_ = NO_DIGIT;
    int digit2_ = NO_DIGIT;
    // Each codec subscription starts the observer and each session's end
    // stops it.
    evlog::LineLimiter startLines_{"KorvaneHdmiObserver::start"};
    evlog::LineLimiter stopLines_{"KorvaneHdmiObserver::stop"};
};
