// A hand-written pair of interfaces in the shape of the generated ones, so
// that the framework is tested without the generated code: Ping has a call
// with a number and a subscribe that hands over a Pong callback.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "velka/session.h"

namespace test {

class Pong {
public:
    virtual ~Pong() = default;
    virtual void pong(int value) = 0;
};

class Ping {
public:
    virtual ~Ping() = default;
    virtual void subscribe(std::shared_ptr<Pong> pong) = 0;
    virtual void ping(int value) = 0;
};

// Both ends must use the same id for an interface: PingStub registers a callback under
// typeIdPong() and PingSkeleton looks it up under it. The two ids differ in their letter.
inline std::string typeIdPing()
{
    return std::string(32, 'P');
}
inline std::string typeIdPong()
{
    return std::string(32, 'Q');
}

// Sending side of Pong. Each call becomes a message with the method number first and the arguments
// after it, in the order the skeleton's dispatch reads them.
class PongStub : public Pong, public velka::internal::VelkaStub {
public:
    using VelkaStub::VelkaStub;
    void pong(int value) override
    {
        auto packet = startMessage();
        packet.serialize_unsigned(1);
        packet.serialize_int(value);
        send(packet);
    }
};

class PongSkeleton : public velka::internal::VelkaSkeletonBase<Pong> {
public:
    using VelkaSkeletonBase::VelkaSkeletonBase;
    void dispatch(velka::internal::Packet& packet) override
    {
        // The call goes through a local copy, so a change to target while it runs does not switch
        // objects.
        const auto object = target;
        // Other method numbers are ignored, and their arguments stay unread.
        if (packet.deserialize_unsigned() == 1) {
            const int value = packet.deserialize_int();
            object->pong(value);
        }
    }
};

inline velka::internal::VelkaStub* createPongStub(std::shared_ptr<velka::internal::Session> s, unsigned index,
                                                  unsigned instance)
{
    return new PongStub(std::move(s), index, instance);
}

class PingStub : public Ping, public velka::internal::VelkaStub {
public:
    using VelkaStub::VelkaStub;
    void subscribe(std::shared_ptr<Pong> pong) override
    {
        auto packet = startMessage();
        packet.serialize_unsigned(1);
        // The cast to const void* yields the address of the complete object, so one callback has
        // one identity whichever base it is reached through. The lambda holds pong by reference
        // and is usable only during this call.
        packet.serialize_unsigned(
            instanceIdFor(typeIdPong(), dynamic_cast<const void*>(pong.get()), [&] { return new PongSkeleton(pong); }));
        send(packet);
    }
    void ping(int value) override
    {
        auto packet = startMessage();
        packet.serialize_unsigned(2);
        packet.serialize_int(value);
        send(packet);
    }
};

class PingSkeleton : public velka::internal::VelkaSkeletonBase<Ping> {
public:
    using VelkaSkeletonBase::VelkaSkeletonBase;
    void dispatch(velka::internal::Packet& packet) override
    {
        const auto object = target;
        switch (packet.deserialize_unsigned()) {
        case 1: {
            const unsigned id = packet.deserialize_unsigned();
            std::shared_ptr<Pong> pong;
            // Without a session, or if the stub is not a Pong, the pointer stays null and
            // subscribe is still called with it.
            if (session)
                pong = std::dynamic_pointer_cast<Pong>(session->getStub(typeIdPong(), id, &createPongStub));
            object->subscribe(pong);
            return;
        }
        case 2: {
            const int value = packet.deserialize_int();
            object->ping(value);
            return;
        }
        default: return;
        }
    }
};

// Has the same signature as createPongStub, the form getStub is given to build a stub.
inline velka::internal::VelkaStub* createPingStub(std::shared_ptr<velka::internal::Session> s, unsigned index,
                                                  unsigned instance)
{
    return new PingStub(std::move(s), index, instance);
}

struct RecordingPong : Pong {
    void pong(int value) override { values.push_back(value); }
    std::vector<int> values;
};

struct RecordingPing : Ping {
    // Keeps shared ownership, so the callback outlives the subscribe call and tests can call it
    // later.
    void subscribe(std::shared_ptr<Pong> pong) override { subscribers.push_back(pong); }
    void ping(int value) override
    {
        // Recorded before onPing runs, so the hook already finds the value in the list.
        values.push_back(value);
        if (onPing)
            onPing(value);
    }
    std::vector<std::shared_ptr<Pong>> subscribers;
    std::vector<int> values;
    std::function<void(int)> onPing;
};

} // namespace test
