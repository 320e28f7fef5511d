// One negotiated connection: which interfaces each side may call under which
// index, the skeletons that receive calls and the stubs that make them.
// Everything here runs on the bus's thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "eventlog/line_limiter.h"
#include "velka/packet.h"
#include "velka/type_id.h"

namespace velka::internal {

class Session;
class VelkaSkeleton;

class VelkaStub {
public:
    VelkaStub(std::shared_ptr<Session> session, unsigned typeIndex, unsigned instanceId);
    virtual ~VelkaStub();
    VelkaStub(const VelkaStub&) = delete;
    VelkaStub& operator=(const VelkaStub&) = delete;

    // A packet holding the call's target; the caller adds the method and
    // arguments and hands it to send().
    Packet startMessage() const;
    void send(const Packet& packet);
    void endSession() { session.reset(); }
    bool attached() const { return session != nullptr; }

protected:
    // The instance id under which `target` travels to the peer, registering
    // a session-owned skeleton made by `makeSkeleton` the first time. 0 when
    // the stub is detached; the call is then dropped with the usual line.
    unsigned instanceIdFor(const TypeId& type, const void* target, const std::function<VelkaSkeleton*()>& makeSkeleton);

    std::shared_ptr<Session> session;
    unsigned typeIndex;
    unsigned instanceId;
};

class VelkaSkeleton {
public:
    VelkaSkeleton() = default;
    virtual ~VelkaSkeleton();
    VelkaSkeleton(const VelkaSkeleton&) = delete;
    VelkaSkeleton& operator=(const VelkaSkeleton&) = delete;

    // Reads the method index and arguments and calls the implementation.
    virtual void dispatch(Packet& packet) = 0;
    virtual const void* targetObject() const = 0;

    void setSession(std::shared_ptr<Session> s) { session = std::move(s); }
    void endSession() { session.reset(); }

protected:
    std::shared_ptr<Session> session;
};

template <typename I>
class VelkaSkeletonBase : public VelkaSkeleton {
public:
    explicit VelkaSkeletonBase(std::shared_ptr<I> t) : target(std::move(t)) {}

    // The complete object's address, so that the same implementation is
    // recognised whichever of its bases it was handed over as.
    const void* targetObject() const override { return target ? dynamic_cast<const void*>(target.get()) : nullptr; }

protected:
    std::shared_ptr<I> target;
};

// Specialised per interface by the generated code.
template <typename I>
struct VelkaTypeTraits;

using StubFactory = std::function<VelkaStub*(std::shared_ptr<Session>, unsigned, unsigned)>;

class Session : public std::enable_shared_from_this<Session> {
public:
    using SendFunction = std::function<void(const Packet&)>;
    using Services = std::vector<std::pair<TypeId, VelkaSkeleton*>>;

    // A peer that names ever new instance ids must not grow the stub cache
    // without end; stubs nobody else holds are dropped first.
    static constexpr size_t maxCachedStubs = 64;

    static std::shared_ptr<Session> create(SendFunction send, std::map<TypeId, unsigned> transmitMap,
                                           std::map<unsigned, TypeId> receiveMap, const Services& services);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    unsigned addService(const TypeId& type, VelkaSkeleton* skeleton);
    unsigned addSkeleton(const TypeId& type, VelkaSkeleton* skeleton);
    VelkaSkeleton* getSkeleton(const TypeId& type, unsigned instanceId) const;
    VelkaSkeleton* getSkeleton(unsigned typeIndex, unsigned instanceId) const;
    unsigned getSkeletonId(const void* target) const;
    bool canTransmit(const TypeId& type) const { return transmitMap_.count(type) != 0; }
    bool canReceive(const TypeId& type) const;
    std::shared_ptr<VelkaStub> getStub(const TypeId& type, unsigned instanceId, const StubFactory& factory);
    void endSession();

    void send(const Packet& packet) const { send_(packet); }

private:
    struct Token {};

public:
    Session(Token, SendFunction send, std::map<TypeId, unsigned> transmitMap, std::map<unsigned, TypeId> receiveMap);

private:
    unsigned registerSkeleton(const TypeId& type, VelkaSkeleton* skeleton);
    bool makeRoomInStubCache();

    SendFunction send_;
    std::map<TypeId, unsigned> transmitMap_;
    std::map<unsigned, TypeId> receiveMap_;
    std::map<TypeId, std::vector<VelkaSkeleton*>> skeletons_;
    // The skeleton list of each received type by its index (null for an
    // index not received); the lists are nodes of skeletons_, which stay
    // where they are while it grows.
    std::vector<const std::vector<VelkaSkeleton*>*> listsByIndex_;
    static constexpr unsigned maxListedIndex = 1024;
    std::vector<std::unique_ptr<VelkaSkeleton>> owned_;
    std::map<const void*, unsigned> targets_;
    std::map<std::pair<TypeId, unsigned>, std::shared_ptr<VelkaStub>> stubs_;
    // Each call that names a new instance may be refused.
    evlog::LineLimiter unreachableLines_{"velka: Too many remote objects in one session"};
};

} // namespace velka::internal
