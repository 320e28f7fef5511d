// The two ends of a codec link for tests and benchmarks: the camera serves
// KorvaneController and answers request_status with on_status; the codec
// subscribes and counts the answers. Each end is a bus over any transport.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "reactor/Listener.h"
#include "testsupport/poll_until.h"
#include "velka/bus.h"
#include "velka_interfaces/korvane_controller.h"
#include "velka_interfaces/korvane_observer.h"
#include "velka_interfaces/testing.h"

namespace linktest {

struct Camera : velka::testing::KorvaneControllerRecorder {
    void subscribe(std::shared_ptr<Velka::KorvaneObserver> o) override { observer = std::move(o); }
    void request_status() override
    {
        ++requests;
        if (observer)
            observer->on_status(Velka::KorvaneStatus{true, false});
    }
    std::shared_ptr<Velka::KorvaneObserver> observer;
    unsigned long requests = 0;
};

struct Codec : velka::testing::KorvaneObserverRecorder {
    void on_status(const Velka::KorvaneStatus&) override { ++statuses; }
    unsigned long statuses = 0;
};

// Counts what a bus reports; when asked, connects again after an error or
// a close, as the camera's links do.
struct End {
    explicit End(velka::Transport& t) : bus(t) {}
    void connect(bool reconnectOnError = true)
    {
        bus.connect([this] { ++ups; },
                    [this, reconnectOnError] {
                        ++errors;
                        if (reconnectOnError)
                            connect(true);
                    },
                    [this, reconnectOnError] {
                        ++closed;
                        if (reconnectOnError)
                            connect(true);
                    });
    }
    velka::Bus bus;
    int ups = 0;
    int errors = 0;
    int closed = 0;
};

struct CameraEnd : End {
    explicit CameraEnd(velka::Transport& t) : End(t)
    {
        bus.addReceiveType(velka::internal::typeIdKorvaneController());
        bus.addTransmitType(velka::internal::typeIdKorvaneObserver());
        bus.addLocalService(velka::internal::typeIdKorvaneController(),
                            new velka::internal::KorvaneControllerSkeleton(camera));
    }
    std::shared_ptr<Camera> camera = std::make_shared<Camera>();
};

struct CodecEnd : End {
    explicit CodecEnd(velka::Transport& t) : End(t)
    {
        bus.addTransmitType(velka::internal::typeIdKorvaneController());
        bus.addReceiveType(velka::internal::typeIdKorvaneObserver());
    }
    // The camera's controller; subscribes the codec on first use per session.
    std::shared_ptr<Velka::KorvaneController> controller()
    {
        auto stub = std::dynamic_pointer_cast<Velka::KorvaneController>(
            bus.getSession()->getStub(velka::internal::typeIdKorvaneController(), 1,
                                      &velka::internal::VelkaTypeTraits<Velka::KorvaneController>::createStub));
        return stub;
    }
    void subscribe() { controller()->subscribe(codec); }
    std::shared_ptr<Codec> codec = std::make_shared<Codec>();
};

inline const std::string salutation("VELKA\n\x1b", 7);

// Salutation and introduction as a peer with these interfaces sends them.
inline std::string greeting(const std::set<velka::TypeId>& transmit, const std::set<velka::TypeId>& receive)
{
    velka::internal::Packet intro;
    intro.serialize_stringset(transmit);
    intro.serialize_stringset(receive);
    velka::internal::Packet prefix;
    prefix.serialize_unsigned(intro.size());
    return salutation + std::string(reinterpret_cast<const char*>(prefix.data()), prefix.size()) +
           std::string(reinterpret_cast<const char*>(intro.data()), intro.size());
}

inline std::string codecGreeting()
{
    return greeting({velka::internal::typeIdKorvaneController()}, {velka::internal::typeIdKorvaneObserver()});
}

inline std::string cameraGreeting()
{
    return greeting({velka::internal::typeIdKorvaneObserver()}, {velka::internal::typeIdKorvaneController()});
}

// Polls until `done` holds; false when it still does not after many turns.
using testsupport::pollUntil;

} // namespace linktest
