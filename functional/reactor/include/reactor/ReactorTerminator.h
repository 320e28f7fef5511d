// Ends the event loop: when its eventfd becomes readable it clears the
// loop's run flag. The SIGTERM and SIGINT handler writes that eventfd.
#pragma once

#include "reactor/Listener.h"
#include "reactor/RegisteredDescriptor.h"

class ReactorTerminator {
public:
    // `fd` stays owned by the caller; `run` is read and written on the
    // reactor thread only.
    ReactorTerminator(socklib::Listener& l, int fd, bool& run);
    ~ReactorTerminator();
    ReactorTerminator(const ReactorTerminator&) = delete;
    ReactorTerminator& operator=(const ReactorTerminator&) = delete;

private:
    void action();

    velka::RegisteredDescriptor fd_;
    bool& run_;
};
