#include "velka/memory_transport.h"

#include <algorithm>
#include <memory>
#include <random>
#include <utility>

namespace velka {

void MemoryTransport::connect(TransportListener* listener)
{
    listener_ = listener;
    closedByOwner_ = false;
}

void MemoryTransport::send(const void* data, unsigned size)
{
    auto* p = static_cast<const unsigned char*>(data);
    sent_.insert(sent_.end(), p, p + size);
    ++sendCalls_;
}

void MemoryTransport::disconnect()
{
    if (listener_)
        closedByOwner_ = true;
    listener_ = nullptr;
    timer_.reset();
    ++disconnects_;
}

void MemoryTransport::reportConnected()
{
    if (listener_)
        listener_->transportConnected();
}

void MemoryTransport::reportReceived(const void* data, size_t size)
{
    if (listener_)
        listener_->transportReceived(data, static_cast<unsigned>(size));
}

void MemoryTransport::reportDisconnected()
{
    if (auto* l = std::exchange(listener_, nullptr))
        l->transportDisconnected();
}

void MemoryTransport::reportError()
{
    if (auto* l = std::exchange(listener_, nullptr))
        l->transportError();
}

bool MemoryTransport::fireTimer()
{
    if (!timer_ || !listener_)
        return false;
    timer_.reset();
    listener_->transportTimerElapsed();
    return true;
}

std::vector<unsigned char> MemoryTransport::takeSent()
{
    return std::exchange(sent_, {});
}

MemoryLink::Chunker MemoryLink::whole()
{
    return [](size_t remaining) { return remaining; };
}

MemoryLink::Chunker MemoryLink::fixed(size_t size)
{
    return [size](size_t remaining) { return std::min(size, remaining); };
}

MemoryLink::Chunker MemoryLink::random(uint32_t seed, size_t maxChunk)
{
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine, maxChunk](size_t remaining) {
        std::uniform_int_distribution<size_t> pick(1, std::max<size_t>(1, std::min(maxChunk, remaining)));
        return pick(*engine);
    };
}

void MemoryLink::start()
{
    a_.reportConnected();
    b_.reportConnected();
}

size_t MemoryLink::carry(MemoryTransport& from, MemoryTransport& to, const Chunker& chunker)
{
    std::vector<unsigned char> bytes = from.takeSent();
    size_t done = 0;
    // A closed side's last bytes still travel, as they would through a
    // socket, but nobody hears them once the receiver has gone.
    while (done < bytes.size() && to.listening()) {
        const size_t n = std::clamp<size_t>(chunker(bytes.size() - done), 1, bytes.size() - done);
        to.reportReceived(bytes.data() + done, n);
        done += n;
    }
    if (from.closedByOwner_) {
        from.closedByOwner_ = false;
        to.reportDisconnected();
    }
    return done;
}

size_t MemoryLink::pump(const Chunker& chunker)
{
    size_t total = 0;
    for (;;) {
        size_t moved = carry(a_, b_, chunker) + carry(b_, a_, chunker);
        // A timer of no time fires at once, as on the reactor's next turn.
        for (MemoryTransport* end : {&a_, &b_})
            if (end->timer_ == 0u && end->fireTimer())
                ++moved;
        total += moved;
        if (moved == 0 && a_.sent_.empty() && b_.sent_.empty() && !a_.closedByOwner_ && !b_.closedByOwner_)
            return total;
    }
}

} // namespace velka
