// A transport without sockets, for tests and benchmarks. The test drives it:
// it reports the connection, feeds received bytes in whatever chunks it
// likes, fires the timer by hand and reads what the bus sent. Two of them
// joined by a MemoryLink carry a whole conversation between two buses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "velka/transport.h"

namespace velka {

class MemoryTransport : public Transport {
public:
    void connect(TransportListener* listener) override;
    void send(const void* data, unsigned size) override;
    void disconnect() override;
    void setTimer(unsigned ms) override { timer_ = ms; }

    // Reports to the listener, as a socket transport would.
    void reportConnected();
    void reportReceived(const void* data, size_t size);
    void reportReceived(const std::vector<unsigned char>& bytes) { reportReceived(bytes.data(), bytes.size()); }
    void reportDisconnected();
    void reportError();
    // Fires the armed timer; false when none was armed or nobody listens.
    bool fireTimer();

    bool listening() const { return listener_ != nullptr; }
    std::optional<unsigned> armedTimer() const { return timer_; }
    // Everything sent since the last call.
    std::vector<unsigned char> takeSent();
    size_t sendCalls() const { return sendCalls_; }
    unsigned disconnects() const { return disconnects_; }

private:
    friend class MemoryLink;

    TransportListener* listener_ = nullptr;
    std::vector<unsigned char> sent_;
    size_t sendCalls_ = 0;
    unsigned disconnects_ = 0;
    bool closedByOwner_ = false;
    std::optional<unsigned> timer_;
};

// Carries bytes between two transports. Nothing moves until pump() runs, so
// a test chooses the chunking and never re-enters a bus from inside a send.
class MemoryLink {
public:
    // Given the bytes still to deliver, the size of the next chunk (>= 1).
    using Chunker = std::function<size_t(size_t remaining)>;
    static Chunker whole();
    static Chunker fixed(size_t size);
    static Chunker random(uint32_t seed, size_t maxChunk);

    MemoryLink(MemoryTransport& a, MemoryTransport& b) : a_(a), b_(b) {}

    // Reports the connection to both sides.
    void start();
    // Delivers in both directions until neither side has anything left, and
    // tells a side that the other has disconnected. Returns the bytes moved.
    size_t pump(const Chunker& chunker = whole());

private:
    size_t carry(MemoryTransport& from, MemoryTransport& to, const Chunker& chunker);

    MemoryTransport& a_;
    MemoryTransport& b_;
};

} // namespace velka
