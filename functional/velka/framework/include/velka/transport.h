// The two small interfaces between a bus and the byte stream under it. The
// socket transports implement Transport; tests use the in-memory pair.
#pragma once

namespace velka {

class TransportListener {
public:
    virtual ~TransportListener() = default;
    virtual void transportConnected() = 0;
    virtual void transportDisconnected() = 0;
    // The transport has already logged why.
    virtual void transportError() = 0;
    virtual void transportReceived(const void* data, unsigned size) = 0;
    virtual void transportTimerElapsed() = 0;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Start connecting or listening; reports go to `listener` from now on.
    virtual void connect(TransportListener* listener) = 0;
    virtual void send(const void* data, unsigned size) = 0;
    // After this no further report reaches the listener.
    virtual void disconnect() = 0;
    virtual bool canSend() const { return true; }
    virtual bool canReceive() const { return true; }
    // One-shot; a later call replaces an earlier one.
    virtual void setTimer(unsigned ms) { (void)ms; }
};

} // namespace velka
