// Runs what is built of the camera on a PC, in a fresh temporary system root:
// a board-health service and its client talk velka over the Unix socket
// /run/platform_metrics, and the director frames a few views on each of the
// camera's four sensors.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "director/CameraPosition.h"
#include "director/Framing.h"
#include "director/ProductProfiles.h"
#include "eventlog/eventlog.h"
#include "kvpath/sysroot.h"
#include "reactor/Listener.h"
#include "velka/bus.h"
#include "velka/unix_domain_client_transport.h"
#include "velka/unix_domain_server_transport.h"
#include "velka_interfaces/korvane_metrics.h"
#include "velka_interfaces/korvane_metrics_client.h"
#include "eventlog/jn_eventlog.h"

namespace fs = std::filesystem;

namespace {

using namespace velka::internal;

// The service side: answers a subscription with one set of readings.
class Metrics : public Velka::KorvaneMetrics {
public:
    void subscribe(std::shared_ptr<Velka::KorvaneMetricsClient> client) override
    {
        Velka::KorvanePlatformMetrics m{};
        m.revision = "demo";
        m.temp_mb_fpga = 61;
        m.temp_mb_ambient = 34;
        m.fan1 = 2400;
        m.uptime = 42;
        m.load_15min = 0.25f;
        // A peer that never offered the client interface subscribes nobody.
        if (!client)
            return;
        jn::eventlog("metrics: client subscribed, sending readings\n");
        client->on_metrics(m);
    }
    void unsubscribe() override {}
};

// The camera side: prints what arrives.
class Client : public Velka::KorvaneMetricsClient {
public:
    void on_metrics(const Velka::KorvanePlatformMetrics& m) override
    {
        jn::eventlog("camera: board readings: FPGA {} C, ambient {} C, fan {} rpm, load {:.2f}\n",
                     m.temp_mb_fpga, m.temp_mb_ambient, m.fan1, m.load_15min);
        received = true;
    }
    void on_startup_metrics(const Velka::KorvanePlatformStartupMetrics&) override {}
    void on_error_metrics(const Velka::KorvanePlatformErrorMetrics&) override {}
    bool received = false;
};

bool run_metrics_link()
{
    socklib::Listener reactor{16};
    const std::string path = kvpath::sysroot_path("/run/platform_metrics");

    velka::UnixDomainServerTransport serverTransport(reactor, path);
    velka::Bus server(serverTransport);
    server.addReceiveType(typeIdKorvaneMetrics());
    server.addTransmitType(typeIdKorvaneMetricsClient());
    server.addLocalService(typeIdKorvaneMetrics(),
                           new KorvaneMetricsSkeleton(std::make_shared<Metrics>()));
    server.connect([] { jn::eventlog("metrics: session up on /run/platform_metrics\n"); },
                   [] { jn::eventlog("metrics: link error\n"); }, [] {});

    auto client = std::make_shared<Client>();
    velka::UnixDomainClientTransport clientTransport(reactor, path);
    velka::Bus camera(clientTransport);
    camera.addTransmitType(typeIdKorvaneMetrics());
    camera.addReceiveType(typeIdKorvaneMetricsClient());
    camera.connect(
        [&] {
            jn::eventlog("camera: connected to the metrics service\n");
            auto stub = std::dynamic_pointer_cast<Velka::KorvaneMetrics>(camera.getSession()->getStub(
                typeIdKorvaneMetrics(), 1, &VelkaTypeTraits<Velka::KorvaneMetrics>::createStub));
            if (stub)
                stub->subscribe(client);
        },
        [] { jn::eventlog("camera: metrics link error\n"); }, [] {});

    for (int turn = 0; turn < 200 && !client->received; ++turn)
        reactor.poll(20);
    camera.disconnect();
    server.disconnect();
    return client->received;
}

void show_framings()
{
    const director::Config& config = director::korvaneConfig();
    for (char id : {'W', 'R', 'C', 'L'}) {
        const director::CameraTraits& camera = config.getCameraById(id);
        director::Framing overview = director::Framing::fullOverview(camera);
        jn::eventlog("director: camera {}: full overview {:.1f} x {:.1f} degrees\n", id,
                     overview.getHorizontalFieldOfView(), overview.getVerticalFieldOfView());
    }
    const director::CameraTraits& wide = config.getCameraById('W');
    struct View {
        float azimuth, elevation, zoom;
    };
    for (View v : {View{0, 0, 1}, View{10, -5, 2}, View{-15, 3, 4}}) {
        director::Framing f(director::CameraPosition(v.azimuth, v.elevation, v.zoom), wide,
                            director::FramingType::Widescope);
        director::Crop crop = f.toCrop();
        jn::eventlog("director: azimuth {:+.0f}, elevation {:+.0f}, zoom {:.0f}: {:.1f} deg wide, "
                     "crop x {:+.3f}..{:+.3f} y {:+.3f}..{:+.3f}\n",
                     v.azimuth, v.elevation, v.zoom, f.getHorizontalFieldOfView(), crop.left(),
                     crop.right(), crop.top(), crop.bottom());
    }
}

} // namespace

int main()
{
    eventlog_set_sink(EVENTLOG_SINK_STDOUT);

    std::string root = (fs::temp_directory_path() / "kvdemo.XXXXXX").string();
    if (!mkdtemp(root.data())) {
        std::perror("demo: mkdtemp");
        return 1;
    }
    setenv("KV_SYSROOT", root.c_str(), 1);
    fs::create_directories(root + "/run");
    fs::create_directories(root + "/config/sysconfig");
    jn::eventlog("demo: system root {}\n", root);

    bool linked = run_metrics_link();
    show_framings();

    std::error_code ignored;
    fs::remove_all(root, ignored);
    return linked ? 0 : 1;
}
