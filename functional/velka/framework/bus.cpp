/*
 * Runs one connection of a message bus over a Transport, which reports back through the
 * transport... methods. On a two-way transport both sides send a fixed salutation and an
 * introduction listing their types; the types common to both become the session, while a one-way
 * transport starts its session at once. After that the byte stream is cut into length-prefixed
 * frames, and each one is dispatched to a local skeleton. state_ moves from idle through
 * connecting and salutationReceived to session. Errors and disconnects go back to idle through
 * disconnectSteps, which also changes generation_, so that code further up the stack can tell that
 * its connection is gone.
 */
#include "velka/bus.h"

#include <algorithm>
#include <cassert>

#include "eventlog/line_limiter.h"
#include "eventlog/peer_lines.h"
#include "log.h"
#include "velka/privacy.h"

namespace velka {

namespace {

constexpr unsigned char salutation[] = {0x56, 0x45, 0x4C, 0x4B, 0x41, 0x0A, 0x1B};
constexpr unsigned salutationSize = sizeof salutation;
// A well-formed length prefix (32 bits in groups of seven) never needs more.
constexpr unsigned maxPrefixBytes = 5;
// Bytes of a broken message that may reach the log when privacy allows.
constexpr unsigned excerptBytes = 16;

// Two hex digits per byte: a 20-byte body gives 32 digits for its first 16 bytes, then "...".
std::string hexExcerpt(const internal::Packet& body)
{
    std::string text;
    const unsigned n = std::min(body.size(), excerptBytes);
    for (unsigned i = 0; i < n; ++i)
        text += fmt::format("{:02x}", body.data()[i]);
    if (body.size() > n)
        text += "...";
    return text;
}

// "type=.. instance=.. method=.." with as many of the call's three leading
// numbers as the body holds.
std::string describeCall(const internal::Packet& body)
{
    // The three numbers take at most this many bytes; the rest of a large
    // body need not be copied.
    internal::Packet copy(body.data(), std::min<unsigned>(body.size(), 3 * maxPrefixBytes));
    static const char* const names[] = {"type", "instance", "method"};
    std::string text;
    // Running out of data just ends the list: a body holding only the numbers 5 and 1, a byte
    // each, gives "type=5 instance=1 length=2".
    for (const char* name : names) {
        try {
            const unsigned value = copy.deserialize_unsigned();
            text += fmt::format("{}={} ", name, value);
        } catch (const internal::IncompleteData&) {
            break;
        }
    }
    return text + fmt::format("length={}", body.size());
}

} // namespace

// One limiter per kind of line, so that a frequent message does not use up the allowance of
// another. now is declared first because members are initialized in order and each limiter below
// takes it.
struct Bus::Limiters {
    explicit Limiters(const std::function<Clock::time_point()>& now) : now(now) {}
    std::function<Clock::time_point()> now;
    evlog::LineLimiter introduced{"velka: Introduction sent", now};
    evlog::LineLimiter greeted{"velka: Salutation received", now};
    evlog::LineLimiter greeting{"velka: Received bytes of salutation", now};
    evlog::LineLimiter negotiated{"velka: Negotiation complete", now};
    evlog::LineLimiter longPrefix{"velka: Frame length prefix too long", now};
    evlog::LineLimiter largeFrame{"velka: Frame exceeds the limit", now};
    evlog::LineLimiter malformed{"velka: Malformed", now};
    evlog::LineLimiter droppedCall{"velka: Dropped call", now};
    evlog::LineLimiter remoteClosed{"Remote closed connection", now};
    evlog::LineLimiter transportError{"Transport error", now};
    evlog::LineLimiter handshakeTimeout{"Velka:Handshake timeout", now};
    evlog::LineLimiter invalidSalutation{"Invalid salutation", now};
    evlog::LineLimiter malformedData{"Malformed data", now};
    evlog::LineLimiter frameTooLarge{"Frame too large", now};
    evlog::LineLimiter notReady{"Not ready for packet", now};
    evlog::LineLimiter unknownInstance{"Received request for an unknown instance", now};
};

Bus::Bus(Transport& t, std::function<Clock::time_point()> now)
    : transport(t), limiters_(std::make_unique<Limiters>(now)),
      peerLines_(std::make_unique<evlog::PeerLines>(evlog::LineLimiter::kDefaultInterval, now))
{
}

// Kind selects a member of Limiters. The result decides only whether a line is logged; callers
// carry on with their work either way.
bool Bus::admit(Kind kind) const
{
    return (limiters_.get()->*kind).admit();
}

// Ends the connection without telling the owner: neither the error nor the closed callback runs
// from here.
Bus::~Bus()
{
    transport.disconnect();
    if (session) {
        auto s = std::move(session);
        s->endSession();
    }
}

// Takes the callback by value, so a handler that calls connect and thereby replaces the stored
// function does not destroy the one that is running.
void Bus::call(std::function<void()> callback)
{
    if (callback)
        callback();
}

void Bus::addReceiveType(const TypeId& type)
{
    assert(transport.canReceive());
    offeredReceiveTypes.insert(type);
}

void Bus::addTransmitType(const TypeId& type)
{
    assert(transport.canSend());
    offeredTransmitTypes.insert(type);
}

// Takes ownership of the skeleton at once. Its type must already have been offered for receiving.
// A running session is not told about it: startSession collects the services, so a late one waits
// for the next session.
void Bus::addLocalService(const TypeId& type, internal::VelkaSkeleton* skeleton)
{
    std::unique_ptr<internal::VelkaSkeleton> owned(skeleton);
    assert(offeredReceiveTypes.find(type) != offeredReceiveTypes.end());
    localServices_.emplace_back(type, std::move(owned));
}

void Bus::removeLocalServices()
{
    // The session was given bare pointers to these skeletons, so they may be destroyed only when
    // there is none.
    assert(!session);
    localServices_.clear();
}

void Bus::connect(std::function<void()> sessionUp, std::function<void()> error, std::function<void()> remoteClosed)
{
    // An empty argument keeps the callback of an earlier connect, so a reconnect may pass none at
    // all.
    if (sessionUp)
        sessionUp_ = std::move(sessionUp);
    if (error)
        error_ = std::move(error);
    if (remoteClosed)
        remoteClosed_ = std::move(remoteClosed);
    if (state_ != State::idle)
        disconnectSteps();
    ++generation_;
    state_ = State::connecting;
    // The state and the thread are set before the transport is started, since it may report the
    // connection from within connect, and sendPacket then checks the thread.
    sendingThreadId = std::this_thread::get_id();
    transport.connect(this);
}

void Bus::disconnect()
{
    if (state_ != State::idle)
        disconnectSteps();
}

bool Bus::canReceive(const TypeId& type) const
{
    return session && session->canReceive(type);
}

bool Bus::canTransmit(const TypeId& type) const
{
    return session && session->canTransmit(type);
}

void Bus::sendPacket(const internal::Packet& packet)
{
    // Prefix and body go out as two sends. Keeping to the connecting thread prevents another frame
    // from slipping in between them.
    assert(sendingThreadId == std::this_thread::get_id());
    // The prefix is a few bytes on the stack: a packet of its own would cost
    // a buffer from the heap for every message.
    unsigned char prefix[internal::Packet::maxUnsignedSize];
    const unsigned char* const end = internal::Packet::putUnsigned(prefix, packet.size());
    transport.send(prefix, static_cast<unsigned>(end - prefix));
    transport.send(packet.data(), packet.size());
}

void Bus::transportConnected()
{
    evlog::PeerCall peerCall(*peerLines_);
    if (transport.canSend() && transport.canReceive()) {
        // The timer covers the whole handshake and is not stopped afterwards;
        // transportTimerElapsed ignores it once the session is up.
        transport.setTimer(handshakeTimeoutMs);
        transport.send(salutation, salutationSize);
        internal::Packet introduction;
        // What we transmit goes first, then what we receive; negotiate reads the peer's two sets
        // in the same order.
        introduction.serialize_stringset(offeredTransmitTypes);
        introduction.serialize_stringset(offeredReceiveTypes);
        sendPacket(introduction);
        if (admit(&Limiters::introduced))
            internal::log("Introduction sent\n");
        transportConnected_ = true;
        return;
    }
    // A one-way transport has nobody to negotiate with: everything offered
    // is taken as agreed.
    transportConnected_ = true;
    std::map<TypeId, unsigned> transmitMap;
    // The size before insertion is the index, so types are numbered 0, 1, 2 in the order of the
    // set. The other end has to arrive at the same numbers by itself, as nothing is exchanged
    // here.
    for (const auto& type : offeredTransmitTypes)
        transmitMap.emplace(type, static_cast<unsigned>(transmitMap.size()));
    std::map<unsigned, TypeId> receiveMap;
    for (const auto& type : offeredReceiveTypes)
        receiveMap.emplace(static_cast<unsigned>(receiveMap.size()), type);
    startSession(std::move(transmitMap), std::move(receiveMap));
}

void Bus::transportDisconnected()
{
    evlog::PeerCall peerCall(*peerLines_);
    if (admit(&Limiters::remoteClosed))
        internal::logBare("Remote closed connection\n");
    if (state_ != State::idle)
        disconnectSteps();
    // The callback comes after the teardown, so it finds the bus idle and may connect again.
    // Without a handler for remote closing, the error handler is told.
    call(remoteClosed_ ? remoteClosed_ : error_);
}

void Bus::transportError()
{
    evlog::PeerCall peerCall(*peerLines_);
    handleError("Transport error", &Limiters::transportError);
}

void Bus::transportTimerElapsed()
{
    evlog::PeerCall peerCall(*peerLines_);
    // One timer serves two purposes, told apart by the state: before the session it is the
    // handshake limit, within it the resumption of a turn that cutFrames broke off.
    if (state_ == State::connecting || state_ == State::salutationReceived)
        handleError("Velka:Handshake timeout", &Limiters::handshakeTimeout);
    else if (state_ == State::session && yielded_)
        cutBufferedFrames();
}

// Returns how many bytes were consumed. Progress is kept between reads, so the seven bytes may
// come as 3 and then 4. On a mismatch the connection is already torn down, which the caller
// recognizes by the state and not by the count.
size_t Bus::checkSalutation(const unsigned char* data, size_t size)
{
    const unsigned progressBefore = salutationProgress_;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != salutation[salutationProgress_]) {
            handleError("Invalid salutation", &Limiters::invalidSalutation);
            return size;
        }
        if (++salutationProgress_ == salutationSize) {
            if (admit(&Limiters::greeted))
                internal::log("Salutation received\n");
            state_ = State::salutationReceived;
            return i + 1;
        }
    }
    // A connection's salutation is told read by read, or not at all.
    if (progressBefore == 0)
        greetingLogged_ = admit(&Limiters::greeting);
    if (greetingLogged_)
        internal::log("Received {} bytes of salutation\n", salutationProgress_);
    return size;
}

void Bus::transportReceived(const void* data, unsigned size)
{
    // Byte-sized reads mostly add to a frame that is still short: keep the
    // bytes and stop there. This path stays free of calls, so that the cost
    // per byte does not depend on the size of the reads.
    if (state_ != State::connecting && pendingFrame_ != 0 && bufferOffset_ == 0 && size == 1 &&
        buffer_.size() + 1 < pendingFrame_ && buffer_.size() < buffer_.capacity()) {
        buffer_.push_back(*static_cast<const unsigned char*>(data));
        return;
    }
    receiveBytes(static_cast<const unsigned char*>(data), size);
}

void Bus::receiveBytes(const unsigned char* bytes, size_t n)
{
    evlog::PeerCall peerCall(*peerLines_);
    if (state_ == State::connecting) {
        const size_t used = checkSalutation(bytes, n);
        // Whatever follows the salutation in the same read is the start of the introduction and
        // goes on to the frame cutter.
        if (state_ != State::salutationReceived || used == n)
            return;
        bytes += used;
        n -= used;
    }
    compactBuffer();
    if (buffer_.empty()) {
        // Nothing kept from earlier reads, the usual case: the whole frames
        // of this read are cut from it as it is, and only a frame that is
        // still short is kept.
        const size_t used = cutFrames(bytes, n);
        // After the connection has ended, the buffer belongs to no connection or already to a new
        // one, so the rest of this read must not be added.
        if (used != connectionEnded)
            buffer_.insert(buffer_.end(), bytes + used, bytes + n);
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    cutBufferedFrames();
}

void Bus::cutBufferedFrames()
{
    // New bytes can arrive before the timer of a broken-off turn. They resume the cutting here,
    // and the timer then finds nothing left to do unless this pass yields again.
    yielded_ = false;
    compactBuffer();
    // A frame that is still short needs no pass of the cutter.
    const size_t buffered = buffer_.size();
    if (pendingFrame_ != 0 ? buffered < pendingFrame_ : buffered < 3)
        return;
    const size_t used = cutFrames(buffer_.data(), buffered);
    if (used == connectionEnded)
        return;
    // Frames are removed once per pass and not one by one, so the remaining bytes move at most
    // once however many frames were cut.
    bufferOffset_ = used;
    compactBuffer();
}

void Bus::compactBuffer()
{
    if (bufferOffset_ == 0)
        return;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(bufferOffset_));
    bufferOffset_ = 0;
}

// Handles the complete frames in data and returns the number of bytes used, or connectionEnded.
// The caller keeps the unused tail and offers it again with more bytes. In the meantime
// pendingFrame_ remembers a length already read, counting prefix and body.
size_t Bus::cutFrames(const unsigned char* data, size_t size)
{
    // A handler may disconnect, or even connect anew, while a frame is processed. The state alone
    // could look unchanged afterwards; the generation cannot.
    const uint64_t generation = generation_;
    const auto turnEnds = limiters_->now() + callsPerTurn;
    size_t used = 0;
    for (;;) {
        const unsigned char* const p = data + used;
        const size_t left = size - used;
        if (pendingFrame_ == 0) {
            if (left < 3)
                return used;
            uint64_t length = 0;
            unsigned prefix = 0;
            bool complete = false;
            // Groups of seven bits, highest first, with the top bit set on all but the last byte:
            // 0x82 0x2C is 2 * 128 + 44 = 300, so pendingFrame_ becomes 302. Five groups are 35
            // bits, which a 64-bit length holds without overflow.
            while (prefix < left && prefix < maxPrefixBytes) {
                const unsigned char b = p[prefix++];
                length = length * 128 + (b & 0x7F);
                if (!(b & 0x80)) {
                    complete = true;
                    break;
                }
            }
            if (!complete) {
                // The prefix itself is cut off. Nothing is remembered, and it is read again from
                // its first byte when more data is there.
                if (prefix < maxPrefixBytes)
                    return used;
                if (admit(&Limiters::longPrefix))
                    internal::log("Frame length prefix longer than {} bytes\n", maxPrefixBytes);
                handleError("Malformed data", &Limiters::malformedData);
                return connectionEnded;
            }
            if (length > maxFrameBody) {
                if (admit(&Limiters::largeFrame))
                    internal::log("Frame of {} bytes exceeds the limit of {} bytes\n", length, maxFrameBody);
                handleError("Frame too large", &Limiters::frameTooLarge);
                return connectionEnded;
            }
            pendingPrefix_ = prefix;
            pendingFrame_ = length + prefix;
        }
        if (left < pendingFrame_)
            return used;
        // The body goes into the spare packet's buffer, kept from the last
        // frame, instead of a new one from the heap per frame. Taken out
        // while in use, so that a frame handled inside the handler gets a
        // packet of its own.
        internal::Packet body = std::move(spareBody_);
        body.reset(p + pendingPrefix_, static_cast<unsigned>(pendingFrame_ - pendingPrefix_));
        used += pendingFrame_;
        // Cleared before the handler runs, so that the stream already stands at a frame boundary.
        // used is advanced first because it needs the old value.
        pendingFrame_ = 0;
        pendingPrefix_ = 0;
        receivePacket(body);
        if (generation_ != generation)
            return connectionEnded;
        // A rare large frame does not pin its buffer for the connection's life.
        if (body.size() <= maxSpareBody)
            spareBody_ = std::move(body);
        // A long run of frames hands control back to the transport, and a timer of zero brings it
        // back for the rest. This happens only in a session: during the handshake the same timer
        // would be taken for a timeout.
        if (state_ == State::session && used < size && limiters_->now() >= turnEnds) {
            yielded_ = true;
            transport.setTimer(0);
            return used;
        }
    }
}

void Bus::receivePacket(internal::Packet& body)
{
    try {
        if (state_ == State::salutationReceived)
            negotiate(body);
        else if (state_ == State::session)
            invoke(body);
        else
            handleError("Not ready for packet", &Limiters::notReady);
    } catch (const internal::IncompleteData&) {
        // Logged before handleError, which sets the state to idle, while both the wording here and
        // the details in logMalformed depend on it.
        logMalformed(body, state_ == State::salutationReceived ? "introduction" : "call");
        handleError("Malformed data", &Limiters::malformedData);
    } catch (const internal::InvalidValue& e) {
        // Only an introduction gets here (calls drop themselves): without
        // it there is no session to keep.
        if (admit(&Limiters::malformed))
            internal::log("Malformed introduction: {}\n", e.what());
        handleError("Malformed data", &Limiters::malformedData);
    }
}

void Bus::logMalformed(const internal::Packet& body, const char* what) const
{
    if (!admit(&Limiters::malformed))
        return;
    const std::string where = state_ == State::session ? describeCall(body) : fmt::format("length={}", body.size());
    // The message bytes are logged only in privacy mode 0; otherwise the line has just the length
    // and, in a session, the leading numbers.
    if (privacyMode() == 0)
        internal::log("Malformed {}: {} data={}\n", what, where, hexExcerpt(body));
    else
        internal::log("Malformed {}: {}\n", what, where);
}

void Bus::negotiate(internal::Packet& body)
{
    // Both sets are read before anything else happens, so a short introduction throws without
    // leaving a half-made session.
    const auto peerTransmit = body.deserialize_stringset();
    const auto peerReceive = body.deserialize_stringset();
    if (admit(&Limiters::negotiated))
        internal::log("Negotiation complete\n");
    std::map<TypeId, unsigned> transmitMap;
    // Each side numbers the common types by itself, in set order. If we transmit A, B, C and the
    // peer receives B and C, we get B=0 and C=1, and the peer's receive map gives 0=B and 1=C.
    // This holds as long as both sides sort alike.
    for (const auto& type : offeredTransmitTypes)
        if (peerReceive.count(type))
            transmitMap.emplace(type, static_cast<unsigned>(transmitMap.size()));
    std::map<unsigned, TypeId> receiveMap;
    for (const auto& type : offeredReceiveTypes)
        if (peerTransmit.count(type))
            receiveMap.emplace(static_cast<unsigned>(receiveMap.size()), type);
    startSession(std::move(transmitMap), std::move(receiveMap));
}

void Bus::startSession(std::map<TypeId, unsigned> transmitMap, std::map<unsigned, TypeId> receiveMap)
{
    internal::Session::Services services;
    for (const auto& [type, skeleton] : localServices_)
        services.emplace_back(type, skeleton.get());
    session = internal::Session::create([this](const internal::Packet& packet) { sendPacket(packet); },
                                        std::move(transmitMap), std::move(receiveMap), services);
    // The state is set before the callback, so sessionUp_ finds a session it can use, or may
    // disconnect again.
    state_ = State::session;
    if (transportConnected_)
        call(sessionUp_);
}

void Bus::invoke(internal::Packet& body)
{
    // Only type and instance are read here; the method number stays in the body for dispatch. If
    // either is missing, the exception goes to receivePacket and ends the connection.
    const unsigned typeIndex = body.deserialize_unsigned();
    const unsigned instanceId = body.deserialize_unsigned();
    // The call may end the connection; the session must outlive it.
    const std::shared_ptr<internal::Session> running = session;
    internal::VelkaSkeleton* skeleton = running->getSkeleton(typeIndex, instanceId);
    if (!skeleton) {
        // Unlike a call with an invalid value, a request for an unknown instance costs the whole
        // connection.
        handleError(fmt::format("Received request for an unknown instance: type={} instance={}", typeIndex, instanceId),
                    &Limiters::unknownInstance);
        return;
    }
    try {
        skeleton->dispatch(body);
    } catch (const internal::InvalidValue& e) {
        // The frame is complete and the stream stays in step, so only this
        // call is lost.
        if (admit(&Limiters::droppedCall))
            internal::log("Dropped call {}: {}\n", describeCall(body), e.what());
    }
}

void Bus::handleError(const std::string& text, Kind kind)
{
    if (admit(kind))
        internal::logBare("{}\n", text);
    // Teardown comes before the callback so that error_ may call connect. The log limiter has no
    // influence on either.
    if (state_ != State::idle)
        disconnectSteps();
    call(error_);
}

void Bus::disconnectSteps()
{
    // Going idle first makes a nested disconnect, for instance from endSession, do nothing.
    state_ = State::idle;
    transportConnected_ = false;
    ++generation_;
    if (session) {
        // Moved out before it is ended, so that canReceive and canTransmit already answer false
        // while endSession runs.
        auto ended = std::move(session);
        ended->endSession();
    }
    transport.disconnect();
    sendingThreadId = std::thread::id();
    // The next connection starts from the first salutation byte with an empty buffer; a leftover
    // length would make it misread the peer's introduction.
    salutationProgress_ = 0;
    pendingFrame_ = 0;
    pendingPrefix_ = 0;
    buffer_.clear();
    bufferOffset_ = 0;
    yielded_ = false;
}

} // namespace velka
