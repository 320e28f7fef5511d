// The way of a face-detection batch into the camera: a service on the real
// velka transport and bus sends a batch over the Unix socket, the camera's
// detector client reads, checks and converts it, and the director is handed
// the detections. Both ends share one reactor, as the service and camcore
// share one CPU on the board; each iteration is one batch of six faces (a
// six-seat meeting). Besides the mean, the counters give the median and the
// 99th percentile of the single batches' times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "camcore/KorvaneDetectorClient.h"
#include "director/EventClockScheduler.h"
#include "director/NullDirector.h"
#include "director/ProductProfiles.h"
#include "director/SimulatedEventClock.h"
#include "logging/log.h"
#include "reactor/Listener.h"
#include "testsupport/sysroot_fixture.h"
#include "velka/unix_domain_server_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TimedDirector : director::detail::NullDirector {
    void onFaceDetect(std::vector<director::ObjectDetectionGlobal> const& faces) override
    {
        arrived = Clock::now();
        count = faces.size();
    }
    Clock::time_point arrived;
    std::size_t count = 0;
};

struct NoDiagnostics : KorvaneDetectorDiagnostics {
    void setFaceDetections(std::vector<director::ObjectDetectionGlobal> const&) override {}
    void setBodyDetections(std::vector<director::ObjectDetectionGlobal> const&) override {}
    void setMotion(director::BitGrid const&) override {}
};

// The service's side: it keeps the client that subscribes.
struct Service : Velka::ObjectDetector {
    void subscribe(std::shared_ptr<Velka::ObjectDetectorClient> c) override { client = std::move(c); }
    void unsubscribe() override {}
    void set_parameter(std::string const&, std::string const&) override {}
    void facerec_request_data(int) override {}
    void facerec_request_data_for_all(int) override {}
    void facerec_reset_on_end_of_stream() override {}
    void head_detect_response(int, std::vector<Velka::HeadDetection> const&) override {}
    std::shared_ptr<Velka::ObjectDetectorClient> client;
};

std::vector<Velka::ObjectDetection> sixFaces(int n)
{
    std::vector<Velka::ObjectDetection> faces;
    for (int i = 0; i < 6; ++i) {
        Velka::ObjectDetection d;
        d.id = i + 1;
        // Three seats on each side, moving a little from batch to batch.
        d.x = (i < 3 ? -0.5f : 0.5f) + 0.001f * static_cast<float>(n % 7);
        d.y = -0.1f + 0.05f * static_cast<float>(i % 3);
        d.size = 0.05f;
        d.confidence = 800;
        d.brightness = 100.0f;
        d.num = 3;
        faces.push_back(d);
    }
    return faces;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void BM_DetectionBatchToDirector(benchmark::State& state)
{
    static const bool logReady = (Log_globInitOnce(), true);
    (void)logReady;
    testsupport::TempSysroot root;
    root.mkdir("/run");
    const std::string socket = root.path(KorvaneDetectorClient::PATH);
    socklib::Listener reactor(-1);
    director::SimulatedEventClock clock;
    director::EventClockScheduler scheduler(clock);
    TimedDirector director;
    NoDiagnostics diagnostics;

    velka::UnixDomainServerTransport transport(reactor, socket);
    velka::Bus bus(transport);
    auto service = std::make_shared<Service>();
    bus.addReceiveType(velka::internal::typeIdObjectDetector());
    bus.addTransmitType(velka::internal::typeIdObjectDetectorClient());
    bus.addLocalService(velka::internal::typeIdObjectDetector(), new velka::internal::ObjectDetectorSkeleton(service));
    bus.connect([] {}, [] {}, [] {});

    auto client = std::make_unique<KorvaneDetectorClient>(
        scheduler, director, diagnostics, director::korvaneConfig(), reactor, socket, [](face_data const*, int) {},
        [] { return State2A{}; });
    client->connect();
    for (int turn = 0; turn < 1000 && !service->client; ++turn)
        reactor.poll(10);
    if (!service->client) {
        state.SkipWithError("the detector client did not subscribe");
        return;
    }

    std::vector<double> micros;
    micros.reserve(100000);
    int n = 0;
    for (auto _ : state) {
        director.count = 0;
        const auto sent = Clock::now();
        service->client->on_face_detect(sixFaces(n++));
        while (director.count == 0)
            reactor.poll(100);
        micros.push_back(std::chrono::duration<double, std::micro>(director.arrived - sent).count());
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);

    client.reset();
    service->client.reset();
    bus.disconnect();
}
BENCHMARK(BM_DetectionBatchToDirector)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
