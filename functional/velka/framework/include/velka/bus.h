// One endpoint of a velka connection over a byte transport: greets the peer,
// negotiates the interfaces both sides share, cuts the stream into frames,
// dispatches calls to local skeletons and frames the calls that stubs make.
// A bus serves one connection at a time and is connected again after each
// error; it belongs to the thread that connects it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "velka/packet.h"
#include "velka/session.h"
#include "velka/transport.h"
#include "velka/type_id.h"

namespace evlog {
class LineLimiter;
class PeerLines;
} // namespace evlog

namespace velka {

class Bus : public TransportListener {
public:
    // The largest frame body a peer may announce. Software upload chunks,
    // the largest messages of the protocol, stay well below it; anything
    // larger ends the session instead of being buffered.
    static constexpr uint32_t maxFrameBody = 16u * 1024 * 1024;
    static constexpr unsigned handshakeTimeoutMs = 5000;
    // The most of the loop's time, on the bus's clock, that one turn gives a
    // peer's calls: calls that take long (a sensor power-up takes a second)
    // and come in a burst would otherwise hold the loop until the heartbeat
    // watchdog ends the program. The rest wait for the next turn, in their
    // order.
    static constexpr std::chrono::milliseconds callsPerTurn{500};

    using Clock = std::chrono::steady_clock;

    // Every peer may connect, greet, call and break the protocol as often as
    // it likes: each kind of line that its connections and calls cause, here
    // or in whatever a call reaches, is written once a window of `now` and
    // the rest counted.
    explicit Bus(Transport& transport, std::function<Clock::time_point()> now = Clock::now);
    ~Bus() override;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    void addReceiveType(const TypeId& type);
    void addTransmitType(const TypeId& type);
    // Takes ownership. Services added during a session count from the next.
    void addLocalService(const TypeId& type, internal::VelkaSkeleton* skeleton);
    void removeLocalServices();

    // An empty callback keeps the one stored by an earlier connect.
    void connect(std::function<void()> sessionUp, std::function<void()> error, std::function<void()> remoteClosed);
    // Ends the connection without calling any callback.
    void disconnect();

    bool canReceive(const TypeId& type) const;
    bool canTransmit(const TypeId& type) const;
    // The running session, through which the peer's services are reached;
    // empty while none runs.
    const std::shared_ptr<internal::Session>& getSession() const { return session; }

    void sendPacket(const internal::Packet& packet);

    void transportConnected() override;
    void transportDisconnected() override;
    void transportError() override;
    void transportReceived(const void* data, unsigned size) override;
    void transportTimerElapsed() override;

private:
    enum class State { idle, connecting, salutationReceived, session };

    size_t checkSalutation(const unsigned char* data, size_t size);
    // Handles the whole frames at the front of [data, data + size); returns
    // the bytes they took, or connectionEnded when one of them ended the
    // connection (the bytes then belong to no connection any more).
    size_t cutFrames(const unsigned char* data, size_t size);
    static constexpr size_t connectionEnded = SIZE_MAX;
    void receivePacket(internal::Packet& body);
    void negotiate(internal::Packet& body);
    void invoke(internal::Packet& body);
    void startSession(std::map<TypeId, unsigned> transmitMap, std::map<unsigned, TypeId> receiveMap);
    void logMalformed(const internal::Packet& body, const char* what) const;
    void compactBuffer();
    // Cuts the whole frames kept in the buffer, as the bytes of a read.
    void cutBufferedFrames();
    void receiveBytes(const unsigned char* bytes, size_t n);
    // A copy runs, so that a callback may replace itself by reconnecting.
    static void call(std::function<void()> callback);
    struct Limiters;
    using Kind = evlog::LineLimiter Limiters::*;
    // Whether a line of this kind is written now.
    bool admit(Kind kind) const;
    // Logs `text` as a line of `kind`, ends the connection and tells the
    // error callback.
    void handleError(const std::string& text, Kind kind);
    void disconnectSteps();

    std::function<void()> sessionUp_;
    std::function<void()> error_;
    std::function<void()> remoteClosed_;
    Transport& transport;
    State state_ = State::idle;
    bool transportConnected_ = false;
    std::shared_ptr<internal::Session> session;
    unsigned salutationProgress_ = 0;
    // Whether this connection's salutation progress is being logged.
    bool greetingLogged_ = false;
    std::vector<unsigned char> buffer_;
    size_t bufferOffset_ = 0;
    uint64_t pendingFrame_ = 0;
    unsigned pendingPrefix_ = 0;
    // The buffer of the last frame's body, for the next one.
    internal::Packet spareBody_;
    static constexpr unsigned maxSpareBody = 65536;
    // Counts connections, so that a callback which ends or restarts the
    // connection stops the processing of bytes that belonged to the old one.
    uint64_t generation_ = 0;
    // Frames wait in the buffer for the next turn, which the transport's
    // timer brings.
    bool yielded_ = false;
    std::set<TypeId> offeredReceiveTypes;
    std::set<TypeId> offeredTransmitTypes;
    std::vector<std::pair<TypeId, std::unique_ptr<internal::VelkaSkeleton>>> localServices_;
    std::thread::id sendingThreadId;
    // One per kind of line of the bus's own.
    std::unique_ptr<Limiters> limiters_;
    // The lines of the code that the peer's calls reach.
    std::unique_ptr<evlog::PeerLines> peerLines_;
};

} // namespace velka
