// Runs what is built of the camera on a PC, in a temporary system root: a
// board-health service and its client talk velka over the Unix socket
// /run/platform_metrics, the director frames a few views on each of the
// camera's four sensors, and, when the board simulator runs in the same
// system root (scripts/run-demo.sh starts it), the FPGA drivers start the
// image pipelines, show the wide camera's framings through the shadow
// registers, switch the camera LED and watch the frame counter that the
// simulator's process advances.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "director/CameraPosition.h"
#include "director/Framing.h"
#include "director/ProductProfiles.h"
#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "kvos/kvos_time.h"
#include "kvpath/sysroot.h"
#include "ledcontrol/ledcontrol.h"
#include "reactor/Listener.h"
#include "velka/bus.h"
#include "velka/unix_domain_client_transport.h"
#include "velka/unix_domain_server_transport.h"
#include "velka_interfaces/korvane_metrics.h"
#include "velka_interfaces/korvane_metrics_client.h"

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
        jn::eventlog("camera: board readings: FPGA {} C, ambient {} C, fan {} rpm, load {:.2f}\n", m.temp_mb_fpga,
                     m.temp_mb_ambient, m.fan1, m.load_15min);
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
    server.addLocalService(typeIdKorvaneMetrics(), new KorvaneMetricsSkeleton(std::make_shared<Metrics>()));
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
                     v.azimuth, v.elevation, v.zoom, f.getHorizontalFieldOfView(), crop.left(), crop.right(),
                     crop.top(), crop.bottom());
    }
}

// Polls a condition on the wall clock; the simulator answers within frames.
template <typename Condition>
bool wait_for(Condition condition, unsigned ms)
{
    for (unsigned waited = 0; !condition(); ++waited) {
        if (waited >= ms)
            return false;
        KVOS_msleep(1);
    }
    return true;
}

bool drive_board()
{
    if (!fs::exists(kvpath::sysroot_path("/dev/mem"))) {
        jn::eventlog("fpga: no board simulator in this system root, skipped\n");
        return true;
    }
    // Video initialisation maps the overlay first, then the register table.
    init_overlay();
    k90305_block* table = iomapbus();
    jn::eventlog("fpga: chip id {:#018x}\n", get_fpga_chip_id());
    jn::eventlog("fpga: clock self test {}\n", fpga_check_all_clocks() ? "passed" : "FAILED");
    jn::eventlog("ipp: {} image pipelines\n", ipp_count());
    ipp_sensor_select_init();
    init_ipp(table + K90305_SLOT_IPP(0), IPP0_MEMORY_BASE);
    init_ipp(table + K90305_SLOT_IPP(1), IPP1_MEMORY_BASE);

    const director::CameraTraits& wide = director::korvaneConfig().getCameraById('W');
    struct View {
        float azimuth, elevation, zoom, roll;
    };
    bool shown = true;
    for (View v : {View{0, 0, 1, 2}, View{10, -5, 2, 1.5f}, View{-15, 3, 4, -2}}) {
        director::Framing f(director::CameraPosition(v.azimuth, v.elevation, v.zoom), wide,
                            director::FramingType::Widescope);
        const director::Crop crop = f.toCrop();
        const ipp_crop_params params{crop.centerX(), crop.centerY(), crop.width(), v.roll};
        const bool fits = ipp_is_roll_valid(0, IPP_VWINPOS_NOMINAL, &params);
        ipp_sensor_select(0, 0);
        ipp_roll(0, fits ? params.roll : 0);
        ipp_crop(0, IPP_VWINPOS_NOMINAL, &params);
        ipp_update_regs(0);
        // The pulse is too short for another process to see; the simulator
        // notices the staged registers at its next step, so give it a frame
        // before asking whether the load is done.
        const uint32_t staged_at = get_frame_counter();
        wait_for([staged_at] { return get_frame_counter() - staged_at >= 2; }, 1000);
        if (ipp_wait_for_shregs_done(0) != 0) {
            shown = false;
            continue;
        }
        const ipp_crop_params now = current_crop(0, IPP_VWINPOS_NOMINAL);
        jn::eventlog("ipp: showing x {:+.3f} y {:+.3f} width {:.3f}, roll {:+.1f} {}\n", now.x, now.y, now.zoom,
                     params.roll, fits ? "applied" : "does not fit the sensor, shown unrolled");
    }

    ledInit();
    ledSetCamera(0);
    const bool led = wait_for(
        [] { return ioread32(iomapbus()[K90305_SLOT_FRONTEND(0)], FRONTEND_CTRL) & FRONTEND_CTRL_CAMERA_LED; }, 1000);
    jn::eventlog("led: camera LED {}\n", led ? "on" : "did not come on");
    ledExit();

    const uint32_t first = get_frame_counter();
    const bool moving = wait_for([first] { return get_frame_counter() - first >= 3; }, 1000);
    jn::eventlog("fpga: frame counter {} in the simulator's process\n", moving ? "advances" : "does NOT advance");
    return shown && led && moving;
}

// KV_RUN_SECONDS bounds the run (a short check of the run command): unset or
// empty, the demo runs as long as it needs; otherwise a whole number of
// seconds, 0 for none.
bool run_seconds(long* seconds)
{
    const char* text = std::getenv("KV_RUN_SECONDS");
    *seconds = 0;
    if (text == nullptr || *text == '\0')
        return true;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    *seconds = value;
    return true;
}

// Ends the run when its time is up, with the run's success: what was left
// to do is not a failure of what was done. The system root of run-demo.sh
// is removed by the script; only one of our own is removed here.
class RunTimer {
public:
    RunTimer(long seconds, std::string own_root) : own_root_(std::move(own_root))
    {
        if (seconds > 0)
            thread_ = std::thread([this, seconds] { watch(seconds); });
    }
    ~RunTimer()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void watch(long seconds)
    {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; }))
            return;
        jn::eventlog("demo: {} s run time is over, stopping\n", seconds);
        if (!own_root_.empty()) {
            std::error_code ignored;
            fs::remove_all(own_root_, ignored);
        }
        std::fflush(nullptr);
        std::_Exit(0);
    }

    std::string own_root_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace

int main()
{
    eventlog_set_sink(EVENTLOG_SINK_STDOUT);
    long seconds = 0;
    if (!run_seconds(&seconds)) {
        std::fprintf(stderr, "demo: KV_RUN_SECONDS must be a whole number of seconds\n");
        return 2;
    }

    // The system root of the caller (run-demo.sh's, shared with the board
    // simulator), else one of our own.
    std::string root = kvpath::sysroot();
    const bool own_root = root.empty();
    if (own_root) {
        root = (fs::temp_directory_path() / "kvdemo.XXXXXX").string();
        if (!mkdtemp(root.data())) {
            std::perror("demo: mkdtemp");
            return 1;
        }
        setenv("KV_SYSROOT", root.c_str(), 1);
    }
    fs::create_directories(root + "/run");
    fs::create_directories(root + "/config/sysconfig");

    bool linked = false;
    bool board = false;
    {
        RunTimer timer(seconds, own_root ? root : std::string());
        linked = run_metrics_link();
        show_framings();
        board = drive_board();
    }

    if (own_root) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return linked && board ? 0 : 1;
}
