#include <gmock/gmock.h>

#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "velka/bus.h"
#include "velka/memory_transport.h"
#include "velka_interfaces/testing.h"

namespace {

using Bytes = std::vector<unsigned char>;
using velka::Bus;
using velka::MemoryLink;
using velka::MemoryTransport;
using velka::TypeId;
using velka::internal::Packet;
using velka::internal::Session;
using velka::internal::VelkaTypeTraits;
using namespace velka::internal;
using namespace velka::testing;

const std::vector<TypeId> allTypes = {typeIdKorvaneController(),    typeIdKorvaneObserver(),
                                      typeIdSoftwareUpdater(),      typeIdSoftwareUpdateObserver(),
                                      typeIdObjectDetector(),       typeIdObjectDetectorClient(),
                                      typeIdKorvaneVoiceFollower(), typeIdKorvaneSpeakerObserver(),
                                      typeIdKorvaneMetrics(),       typeIdKorvaneMetricsClient()};

Bytes bytesOf(const Packet& p)
{
    return Bytes(p.data(), p.data() + p.size());
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes floatBytes(float f)
{
    Packet p;
    p.serialize_float(f);
    return bytesOf(p);
}

// Two buses that both offer every interface in both directions, joined by
// an in-memory link that cuts the stream at random places.
struct Pair {
    Pair()
    {
        for (Bus* bus : {&client, &server})
            for (const auto& type : allTypes) {
                bus->addTransmitType(type);
                bus->addReceiveType(type);
            }
    }
    void start()
    {
        client.connect(nullptr, nullptr, nullptr);
        server.connect(nullptr, nullptr, nullptr);
        link.start();
        pump();
    }
    void pump() { link.pump(MemoryLink::random(seed++, 64)); }

    template <typename I>
    std::shared_ptr<I> remote(const TypeId& type)
    {
        return std::dynamic_pointer_cast<I>(client.getSession()->getStub(type, 1, &VelkaTypeTraits<I>::createStub));
    }

    MemoryTransport clientTransport, serverTransport;
    MemoryLink link{clientTransport, serverTransport};
    Bus client{clientTransport};
    Bus server{serverTransport};
    uint32_t seed = 1;
};

// Every method of interface I, called on the client's stub, reaches the
// server's implementation with the same values. Where a method hands over
// a callback object, every method of the callback is then called back
// through it, and the callback is released when the session ends.
template <typename I, typename Skeleton, typename Recorder, typename JRecorder = void, typename Callback = void>
void checkInterface(const TypeId& type, Callback (*callbacks)(Recorder&) = nullptr)
{
    SCOPED_TRACE(testing::internal::GetTypeName<I>());
    evlog::Capture cap;
    Pair pair;
    auto service = std::make_shared<Recorder>();
    pair.server.addLocalService(type, new Skeleton(service));
    pair.start();
    ASSERT_NE(pair.client.getSession(), nullptr);

    std::vector<std::shared_ptr<void>> keep;
    auto stub = pair.remote<I>(type);
    ASSERT_NE(stub, nullptr);
    const auto expected = callEveryMethod(*stub, keep);
    pair.pump();
    EXPECT_EQ(service->calls, expected);
    EXPECT_FALSE(cap.contains("Malformed")) << cap.text();

    if constexpr (!std::is_void_v<Callback>) {
        // The object handed over went as an instance id; the server holds a
        // stub for it and calls the client back through it.
        auto received = callbacks(*service);
        ASSERT_EQ(keep.size(), 1u);
        ASSERT_NE(received, nullptr);
        auto clientSide = std::static_pointer_cast<JRecorder>(keep[0]);
        std::vector<std::shared_ptr<void>> unused;
        const auto back = callEveryMethod(*received, unused);
        pair.pump();
        EXPECT_EQ(clientSide->calls, back);

        // The session owned the skeleton around the callback: ending it lets
        // the object go, and the server's stub no longer sends.
        EXPECT_GT(clientSide.use_count(), 2);
        pair.client.disconnect();
        pair.pump();
        EXPECT_EQ(clientSide.use_count(), 2);
        EXPECT_EQ(pair.server.getSession(), nullptr);
        cap.clear();
        callEveryMethod(*received, unused);
        EXPECT_THAT(cap.lines(), testing::Contains("Attempted send from disconnected stub\n"));
    }
}

TEST(VelkaInterfacesTest, EveryMethodOfEveryInterfaceCrossesTheBus)
{
    checkInterface<Velka::KorvaneController, KorvaneControllerSkeleton, KorvaneControllerRecorder,
                   KorvaneObserverRecorder>(
        typeIdKorvaneController(), +[](KorvaneControllerRecorder& r) { return r.receivedKorvaneObserver.at(0); });
    checkInterface<Velka::SoftwareUpdater, SoftwareUpdaterSkeleton, SoftwareUpdaterRecorder,
                   SoftwareUpdateObserverRecorder>(
        typeIdSoftwareUpdater(), +[](SoftwareUpdaterRecorder& r) { return r.receivedSoftwareUpdateObserver.at(0); });
    checkInterface<Velka::ObjectDetector, ObjectDetectorSkeleton, ObjectDetectorRecorder, ObjectDetectorClientRecorder>(
        typeIdObjectDetector(), +[](ObjectDetectorRecorder& r) { return r.receivedObjectDetectorClient.at(0); });
    checkInterface<Velka::KorvaneVoiceFollower, KorvaneVoiceFollowerSkeleton, KorvaneVoiceFollowerRecorder,
                   KorvaneSpeakerObserverRecorder>(
        typeIdKorvaneVoiceFollower(),
        +[](KorvaneVoiceFollowerRecorder& r) { return r.receivedKorvaneSpeakerObserver.at(0); });
    checkInterface<Velka::KorvaneMetrics, KorvaneMetricsSkeleton, KorvaneMetricsRecorder, KorvaneMetricsClientRecorder>(
        typeIdKorvaneMetrics(), +[](KorvaneMetricsRecorder& r) { return r.receivedKorvaneMetricsClient.at(0); });
    checkInterface<Velka::KorvaneObserver, KorvaneObserverSkeleton, KorvaneObserverRecorder>(typeIdKorvaneObserver());
    checkInterface<Velka::SoftwareUpdateObserver, SoftwareUpdateObserverSkeleton, SoftwareUpdateObserverRecorder>(
        typeIdSoftwareUpdateObserver());
    checkInterface<Velka::ObjectDetectorClient, ObjectDetectorClientSkeleton, ObjectDetectorClientRecorder>(
        typeIdObjectDetectorClient());
    checkInterface<Velka::KorvaneSpeakerObserver, KorvaneSpeakerObserverSkeleton, KorvaneSpeakerObserverRecorder>(
        typeIdKorvaneSpeakerObserver());
    checkInterface<Velka::KorvaneMetricsClient, KorvaneMetricsClientSkeleton, KorvaneMetricsClientRecorder>(
        typeIdKorvaneMetricsClient());
}

TEST(VelkaInterfacesTest, TypeIdsAreTheirThirtyTwoBytes)
{
    std::set<TypeId> distinct(allTypes.begin(), allTypes.end());
    EXPECT_EQ(distinct.size(), allTypes.size());
    for (const auto& id : allTypes)
        EXPECT_EQ(id.size(), 32u);
    const TypeId controller = typeIdKorvaneController();
    EXPECT_EQ(static_cast<unsigned char>(controller[0]), 0x83);
    EXPECT_EQ(static_cast<unsigned char>(controller[31]), 0x6c);
    const TypeId client = typeIdKorvaneMetricsClient();
    EXPECT_EQ(static_cast<unsigned char>(client[0]), 0x24);
    EXPECT_EQ(static_cast<unsigned char>(client[31]), 0xa0);
}

// What a stub writes, captured at the session's send function (the body of
// the frame).
struct VelkaStubWire : testing::Test {
    template <typename I>
    std::shared_ptr<I> stub(const TypeId& type, unsigned index = 0)
    {
        session = made.emplace_back(
            Session::create([this](const Packet& p) { sent.push_back(bytesOf(p)); }, {{type, index}}, {}, {}));
        return std::dynamic_pointer_cast<I>(session->getStub(type, 1, &VelkaTypeTraits<I>::createStub));
    }
    ~VelkaStubWire() override
    {
        for (auto& s : made)
            s->endSession();
    }
    std::shared_ptr<Session> session;
    std::vector<std::shared_ptr<Session>> made;
    std::vector<Bytes> sent;
};

TEST_F(VelkaStubWire, MethodsWriteTheirNumberAndArgumentsInOrder)
{
    stub<Velka::KorvaneVoiceFollower>(typeIdKorvaneVoiceFollower())->record_audio(3, -2);
    stub<Velka::KorvaneVoiceFollower>(typeIdKorvaneVoiceFollower())->record_audio(10, 0);
    stub<Velka::KorvaneVoiceFollower>(typeIdKorvaneVoiceFollower())->unsubscribe();
    stub<Velka::KorvaneController>(typeIdKorvaneController(), 2)
        ->set_framing(Velka::CameraPipeline::main, Velka::Framing{'W', 1.0f, -0.5f, 80.0f, 0.0f});
    stub<Velka::SoftwareUpdater>(typeIdSoftwareUpdater())->check_upgrade({});
    stub<Velka::SoftwareUpdater>(typeIdSoftwareUpdater())->upload_chunk(7, "");
    stub<Velka::ObjectDetectorClient>(typeIdObjectDetectorClient())->on_face_detect({});
    stub<Velka::ObjectDetectorClient>(typeIdObjectDetectorClient())->on_motion_detect({true, false, true}, 3, 1);
    stub<Velka::KorvaneMetricsClient>(typeIdKorvaneMetricsClient())
        ->on_error_metrics(Velka::KorvanePlatformErrorMetrics{"ARC_OUT_OF_SYNC", "2"});
    stub<Velka::KorvaneSpeakerObserver>(typeIdKorvaneSpeakerObserver())
        ->on_speaker(1.0f, 1.0f, 1.0f, 1.0f, true, false, true, false, false, true);
    stub<Velka::ObjectDetector>(typeIdObjectDetector())->head_detect_response(-1, {Velka::HeadDetection{}});

    const Bytes one = floatBytes(1.0f);
    Bytes errorMetrics = Bytes{0x00, 0x01, 0x03, 15};
    for (char c : std::string("ARC_OUT_OF_SYNC"))
        errorMetrics.push_back(static_cast<unsigned char>(c));
    const std::vector<Bytes> expected = {
        {0x00, 0x01, 0x04, 0x03, 0x42},
        {0x00, 0x01, 0x04, 0x0A, 0x00},
        {0x00, 0x01, 0x02},
        Bytes{0x02, 0x01, 0x0E, 0x00, 'W'} + one + floatBytes(-0.5f) + floatBytes(80.0f) + floatBytes(0.0f),
        {0x00, 0x01, 0x02, 0x00},
        {0x00, 0x01, 0x08, 0x07, 0x00},
        {0x00, 0x01, 0x01, 0x00},
        {0x00, 0x01, 0x03, 0x03, 0x01, 0x00, 0x01, 0x03, 0x01},
        errorMetrics + Bytes{0x01, '2'},
        Bytes{0x00, 0x01, 0x01} + one + one + one + one + Bytes{1, 0, 1, 0, 0, 1},
        Bytes{0x00, 0x01, 0x07, 0x41, 0x01} + Bytes(44, 0x00),
    };
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sent[i], expected[i]) << "call " << i;
}

TEST_F(VelkaStubWire, SameObserverTwiceTravelsUnderTheSameId)
{
    session = made.emplace_back(Session::create([this](const Packet& p) { sent.push_back(bytesOf(p)); },
                                                {{typeIdKorvaneController(), 0}}, {}, {}));
    auto controller = std::dynamic_pointer_cast<Velka::KorvaneController>(
        session->getStub(typeIdKorvaneController(), 1, &VelkaTypeTraits<Velka::KorvaneController>::createStub));
    auto observer = std::make_shared<KorvaneObserverRecorder>();
    controller->subscribe(observer);
    controller->subscribe(observer);
    controller->subscribe(std::make_shared<KorvaneObserverRecorder>());
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (Bytes{0x00, 0x01, 0x01, 0x01}));
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(sent[2], (Bytes{0x00, 0x01, 0x01, 0x02}));
}

// What a skeleton makes of a body whose type index and instance id have
// already been read by the bus.
struct VelkaSkeletonInput : testing::Test {
    ~VelkaSkeletonInput() override { session->endSession(); }
    // This side transmits only the controller; the observer types of the
    // subscribe methods were not negotiated.
    std::shared_ptr<Session> session = Session::create([](const Packet&) {}, {{typeIdKorvaneController(), 0}}, {}, {});
};

TEST_F(VelkaSkeletonInput, UnknownMethodNumbersCallNothingAndReadNothingMore)
{
    auto controller = std::make_shared<KorvaneControllerRecorder>();
    KorvaneControllerSkeleton controllerSkeleton(controller);
    auto metrics = std::make_shared<KorvaneMetricsRecorder>();
    KorvaneMetricsSkeleton metricsSkeleton(metrics);
    const struct {
        velka::internal::VelkaSkeleton* skeleton;
        Bytes body;
    } cases[] = {
        {&controllerSkeleton, {0x00, 0x05}}, {&controllerSkeleton, {0x28, 0x05}}, {&metricsSkeleton, {0x03, 0x05}}};
    for (const auto& c : cases) {
        Packet p(c.body);
        c.skeleton->dispatch(p);
        EXPECT_EQ(p.bytesRead(), 1u);
    }
    EXPECT_TRUE(controller->calls.empty());
    EXPECT_TRUE(metrics->calls.empty());
}

// Method 1 of the interface with instance id 1, received on `session`.
template <typename Skeleton, typename Recorder>
std::vector<std::string> receiveSubscribe(const std::shared_ptr<Session>& session)
{
    auto recorder = std::make_shared<Recorder>();
    Skeleton skeleton(recorder);
    skeleton.setSession(session);
    Packet p(Bytes{0x01, 0x01});
    skeleton.dispatch(p);
    skeleton.endSession();
    return recorder->calls;
}

TEST_F(VelkaSkeletonInput, SubscribeForAnUnnegotiatedObserverGivesAnEmptyPointer)
{
    using Calls = std::vector<std::string>;
    EXPECT_EQ((receiveSubscribe<KorvaneControllerSkeleton, KorvaneControllerRecorder>(session)),
              Calls{"subscribe(null)"});
    EXPECT_EQ((receiveSubscribe<SoftwareUpdaterSkeleton, SoftwareUpdaterRecorder>(session)), Calls{"subscribe(null)"});
    EXPECT_EQ((receiveSubscribe<ObjectDetectorSkeleton, ObjectDetectorRecorder>(session)), Calls{"subscribe(null)"});
    EXPECT_EQ((receiveSubscribe<KorvaneVoiceFollowerSkeleton, KorvaneVoiceFollowerRecorder>(session)),
              Calls{"subscribe_tracking(null)"});
    EXPECT_EQ((receiveSubscribe<KorvaneMetricsSkeleton, KorvaneMetricsRecorder>(session)), Calls{"subscribe(null)"});
}

TEST_F(VelkaSkeletonInput, TruncatedArgumentsCallNothing)
{
    auto speaker = std::make_shared<KorvaneSpeakerObserverRecorder>();
    KorvaneSpeakerObserverSkeleton speakerSkeleton(speaker);
    auto detections = std::make_shared<ObjectDetectorClientRecorder>();
    ObjectDetectorClientSkeleton detectionSkeleton(detections);
    const Bytes one = floatBytes(1.0f);
    const struct {
        velka::internal::VelkaSkeleton* skeleton;
        Bytes body;
    } cases[] = {
        // on_speaker ending after its fourth flag
        {&speakerSkeleton, Bytes{0x01} + one + one + one + one + Bytes{1, 0, 1, 0}},
        // a face record cut in its third float
        {&detectionSkeleton, Bytes{0x01, 0x01, 0x05} + one + one + Bytes{0x3F}},
        // a vector count far beyond the bytes present
        {&detectionSkeleton, Bytes{0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}},
        {&detectionSkeleton, Bytes{0x03, 0x85, 0x00, 0x01}},
    };
    for (const auto& c : cases) {
        Packet p(c.body);
        EXPECT_THROW(c.skeleton->dispatch(p), velka::internal::IncompleteData);
    }
    EXPECT_TRUE(speaker->calls.empty());
    EXPECT_TRUE(detections->calls.empty());

    // Any non-zero byte is a true cell.
    Packet grid(Bytes{0x03, 0x03, 0x7F, 0x00, 0x80, 0x03, 0x01});
    detectionSkeleton.dispatch(grid);
    EXPECT_EQ(detections->calls, std::vector<std::string>{"on_motion_detect([true, false, true], 3, 1)"});
}

// An enum number outside its enum loses that one call, with a line saying
// why; the session and the calls after it go on.
TEST(VelkaInterfacesTest, EnumOutsideItsValuesDropsOnlyThatCall)
{
    evlog::Capture cap;
    Pair pair;
    auto controller = std::make_shared<KorvaneControllerRecorder>();
    pair.server.addLocalService(typeIdKorvaneController(), new KorvaneControllerSkeleton(controller));
    pair.start();
    auto stub = pair.remote<Velka::KorvaneController>(typeIdKorvaneController());
    stub->set_facerec_status(4, static_cast<Velka::FacerecStatus>(70));
    stub->set_call_state(static_cast<Velka::CallState>(7));
    pair.pump();
    EXPECT_EQ(controller->calls, std::vector<std::string>{"set_call_state(CallState(7))"});
    // The controller's id is the sixth of the ten in byte order.
    EXPECT_TRUE(cap.contains("velka: Dropped call type=5 instance=1 method=26 length=5: "
                             "70 is not a value of Velka::FacerecStatus\n"))
        << cap.text();
    EXPECT_NE(pair.server.getSession(), nullptr);
}

} // namespace
