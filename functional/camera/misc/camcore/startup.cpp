#include "camcore/startup.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/ssl.h>
#include <systemd/sd-daemon.h>

#include "aaa-stats/aaa_stats.h"
#include "camcore/ConsoleHooks.h"
#include "camcore/camcore.h"
#include "camcore/eventloop.h"
#include "cmdline/cmdline.h"
#include "comcore/com.h"
#include "defpix/defpix.h"
#include "eeprom/eeprom.h"
#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "exposure_backend/backend.h"
#include "fpga/fpga.h"
#include "fpga/regio.h"
#include "hdmi/korvane_hdmi_tx.h"
#include "hwmon_sysfs/boot_progress.h"
#include "hwmon_sysfs/hwmon_sysfs.h"
#include "ipp/ipp.h"
#include "kvinterfaces/kvinterfaces.h"
#include "kvos/kv_thread.h"
#include "kvos/kvos_task.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"
#include "kvshell/comtarget.h"
#include "kvshell/kvshelld.h"
#include "ledcontrol/ledcontrol.h"
#include "logging/log.h"
#include "macaddr/macaddr.h"
#include "omvar_motor/omvar_motor.h"
#include "osd_manager/osdmanager.h"
#include "osd_manager/statusbar.h"
#include "peripheral_pairing/peripheral_pairing.h"
#include "sensor/sensor.h"
#include "signal_handler/signal_handler.h"
#include "software-version/swinfo.h"
#include "subproduct/korvanesubproduct.h"
#include "systemstate/bootnotifier.h"
#include "systemstate/systemstate.h"
#include "udilib/udi.h"

int shutdown_eventfd = -1;

namespace {

// The first termination request is acted on once, by whoever claims it
// first: a handler, which wakes the loop and then marks it done, or the
// teardown, before it closes the shutdown descriptor. A claimed request
// makes every later handler return at once.
enum ShutdownClaim : int { unclaimed, handler_running, handler_done, teardown_claimed };
std::atomic<int> run_flag{unclaimed};
static_assert(std::atomic<int>::is_always_lock_free, "taken inside a signal handler");
// Null when the remote console could not be started.
kvshelld_server* console_server = nullptr;
// The LED task is stopped only when it was started.
bool led_started = false;

constexpr const char* upload_directory = "/tmp/upload/";
constexpr const char* no_sensor_init = "/config/no-sensor-init";

bool exists(const char* logical)
{
    return access(kvpath::sysroot_path(logical).c_str(), F_OK) == 0;
}

void open_trace_buffer()
{
    tb_open(8, "sched", "timer", "signal", "napi", "net", "sock", "v4l2", "irq");
}

} // namespace

void handle_tracing_markers()
{
    static const char* const no_tracing = "/config/sysconfig/no_tracing";
    static const char* const do_tracing = "/config/sysconfig/do_tracing";
    if (exists(no_tracing)) {
        open_trace_buffer();
        return;
    }
    // Whether the marker is there is decided by the create itself (O_EXCL),
    // not by a look before it: anything put at the name in between, a FIFO
    // say, is neither waited on nor deleted. Only a file made here is removed
    // again.
    const int fd = kvpath_open_regular_for_writing(do_tracing, O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    open_trace_buffer();
    if (fd >= 0) {
        close(fd);
        unlink(kvpath::sysroot_path(do_tracing).c_str());
    }
}

namespace {

// An upload directory left by an earlier run of this boot is reused; only a
// directory that cannot be made, or something else in its place, stops the
// program.
void create_upload_directory()
{
    const std::string path = kvpath::sysroot_path(upload_directory);
    if (mkdir(path.c_str(), 0755) == 0)
        return;
    struct stat info;
    if (errno == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    jn::eventlog_die("creating directory {} failed\n", upload_directory);
}

void read_identity()
{
    constexpr size_t field_length = 32;
    char pid[field_length] = "";
    char vid[field_length] = "";
    char msno[field_length] = "";
    char sno[field_length] = "";
    for (auto [key, buffer] : {std::pair{"pid", pid}, {"vid", vid}, {"msno", msno}, {"sno", sno}})
        if (eeprom_get_ascii_value("production", "proddata", key, buffer, field_length) != 0)
            buffer[0] = '\0';
    debug_log_progress(14);
    if (!udi_setup(pid, vid, msno, sno)) {
        eventlog("UDI setup failed\n");
        return;
    }
    unsigned char mac[6];
    macaddr_get("eth0", mac, sizeof mac);
    char model[] = "Orvel-Camera";
    udi_setup_extended(model, mac, sizeof mac);
    udi_log();
}

void probe_lens_motors()
{
    for (const char* name : {"focus0", "focus1", "focus2", "focus3", "iris0", "iris1", "iris2", "iris3"}) {
        const int fd = omvar_motor_open(name);
        if (fd < 0) {
            jn::eventlog("Could not connect to motor {}, {}\n", name, std::strerror(errno));
            continue;
        }
        if (is_omvar_motor_operative(fd) == 0)
            jn::eventlog("Motor {} not operative\n", name);
        omvar_motor_close(fd);
    }
}

void statusbar_gain(int sensor, float applied_gain_db)
{
    statusbar_sensor_set_analog_gain_cb(sensor, applied_gain_db);
}

// The pairing task hands its context over once; a waiter that gave up
// leaves it to be freed here.
struct PairingHandover {
    std::mutex lock;
    std::condition_variable arrived;
    bool done = false;
    bool abandoned = false;
    SSL_CTX* context = nullptr;
};

// Null when pairing produced no context or did not within `limit`; the
// reason is logged. `stuck` tells that a thread still waits for pairing.
SSL_CTX* wait_for_pairing(std::chrono::milliseconds limit, bool* stuck)
{
    auto handover = std::make_shared<PairingHandover>();
    kv::thread("PairingWait", kv::thread::attributes{}, [handover] {
        SSL_CTX* context = peripheral_pairing_wait_for_crypto_ready();
        std::unique_lock lock(handover->lock);
        if (handover->abandoned) {
            SSL_CTX_free(context);
            return;
        }
        handover->context = context;
        handover->done = true;
        handover->arrived.notify_all();
    }).detach();
    std::unique_lock lock(handover->lock);
    if (!handover->arrived.wait_for(lock, limit, [&] { return handover->done; })) {
        handover->abandoned = true;
        jn::eventlog("Pairing delivered no TLS context for the codec link within {} ms: stopping\n", limit.count());
        *stuck = true;
        return nullptr;
    }
    if (!handover->context)
        jn::eventlog("Pairing delivered no TLS context for the codec link: stopping\n");
    return handover->context;
}

void start_console()
{
    kvshelld_options options;
    kvshelldInitOptions(&options);
    snprintf(options.bind_address, sizeof options.bind_address, "%s", "127.0.0.1");
    console_server = kvshelldInit(&options);
}

void stop_console()
{
    debug_log_progress(61);
    if (console_server)
        kvshelldExit(console_server);
    console_server = nullptr;
}

// The teardown below the event loop. The console goes first when the loop
// ran (see run()).
void teardown(SSL_CTX* context, bool console_stopped)
{
    debug_log_progress(60);
    SSL_CTX_free(context);
    if (!console_stopped)
        stop_console();
    debug_log_progress(62);
    osd_manager_remove_window(statusbar_updatetick);
    osd_manager_stop();
    osd_manager_exit();
    debug_log_progress(63);
    video_exit();
    debug_log_progress(64);
    debug_log_progress(65);
    if (led_started)
        ledExit();
    led_started = false;
    debug_log_progress(66);
    comtarget_finalize();
    debug_log_progress(67);
    com_finalize();
    debug_log_progress(68);
    close_shutdown_eventfd();
    debug_log_progress(69);
    systemstate_reboot();
    debug_log_progress(70);
    KVOS_cleanup();
    debug_log_progress(71);
}

} // namespace

void signal_shutdown()
{
    debug_log_progress(100);
    if (shutdown_eventfd == -1)
        return;
    debug_log_progress(101);
    eventfd_write(shutdown_eventfd, 1);
    debug_log_progress(102);
}

void termination_handler(int)
{
    // The interrupted code may be about to read errno; the progress writes
    // and the wake-up may change it.
    const int saved_errno = errno;
    int expected = unclaimed;
    if (run_flag.compare_exchange_strong(expected, handler_running)) {
        signal_shutdown();
        run_flag.store(handler_done);
    }
    errno = saved_errno;
}

void close_shutdown_eventfd()
{
    int seen = unclaimed;
    // A handler on another thread may have read the descriptor's number and
    // not yet written to it: closed now, the number could be handed to
    // another file first. The descriptor then stays open until the process
    // ends; the teardown never waits for a handler.
    if (!run_flag.compare_exchange_strong(seen, teardown_claimed) && seen == handler_running)
        return;
    close(shutdown_eventfd);
    shutdown_eventfd = -1;
}

void init_signal_handler()
{
    for (int signal : {SIGTERM, SIGINT}) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = termination_handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

int crash_handler_cb(console_output*)
{
    debug_log_progress(110);
    tb_close();
    debug_log_progress(111);
    return 0;
}

const char* productTxtBasicGet()
{
    return "Korvane";
}

void video_init()
{
    debug_log_progress(90);
    init_overlay();
    debug_log_progress(91);
    set_overlay_mode(1);
    debug_log_progress(92);
    init_3a();
    debug_log_progress(93);
    if (exists(no_sensor_init)) {
        eventlog("Found %s: Skipping video initialization\n", no_sensor_init);
        return;
    }
    debug_log_progress(94);
    if (!has_sensor(0)) {
        eventlog("Unable to detect wide lens: Skipping video initialization\n");
        return;
    }
    debug_log_progress(95);
    if (ipp_count() == 0) {
        eventlog("No IPP found: Skipping video initialization\n");
    } else {
        ipp0_sensor_select_cb = statusbar_ipp0_sensor_select_cb;
        iris_motor_goto_pos_cb = statusbar_iris_motor_goto_pos_cb;
        sensor_set_analog_gain_cb = statusbar_gain;

        k90305_block* table = iomapbus();
        debug_log_progress(80);
        init_sensors(table);
        debug_log_progress(81);
        wait_for_good_3a_crcs();
        debug_log_progress(82);
        static const char* const tag = "init_sensors_and_ipp_and_hdmi";
        iowrite32(table[0], 0x30, 200);
        iowrite32(table[0], 0x2C, 1);
        eventlog("INFO: %s: k90305 CSR system status:  %#x\n", tag, ioread32(table[0], 0x00));
        eventlog("INFO: %s: k90305 CSR system control:  %#x\n", tag, ioread32(table[0], 0x04));
        eventlog("INFO: %s: k90305 CSR status:  %#x\n", tag, ioread32(table[0], 0x1C));
        debug_log_progress(83);
        ipp_sensor_select_init();
        m00541_hdmi_tx_front_end_enable(1, 0, 6);
        m00541_hdmi_tx_front_end_enable(2, 0, 6);
        debug_log_progress(84);
        init_ipp(table + K90305_SLOT_IPP(0), IPP0_MEMORY_BASE);
        debug_log_progress(85);
        init_ipp(table + K90305_SLOT_IPP(1), IPP1_MEMORY_BASE);
        debug_log_progress(86);
        disable_sensor_testpattern(table);
        debug_log_progress(87);
        ipp_sensor_select(0, 0);
        debug_log_progress(88);
        ipp_sensor_select(1, 2);
        debug_log_progress(89);
        defpix_calibrate();
        debug_log_progress(97);
        debug_log_progress(98);
        sensor_set_default_analog_gain(0);
        sensor_set_default_analog_gain(1);
        debug_log_progress(99);
        sensor_set_default_analog_gain(2);
        sensor_set_default_analog_gain(3);
    }
    debug_log_progress(96);
}

void video_exit()
{
    exit_3a();
}

namespace camcore {

int run(const Options& options)
{
    record_scratch_registers();
    eventlog_syslog_init("main", 0, 6);
    // The signal and crash handlers write progress: its path is worked out
    // here, before they exist, so that they only open, write and close.
    debug_log_progress_init();
    debug_log_progress(1);
    shutdown_eventfd = eventfd(0, 0);
    debug_log_progress(2);
    handle_tracing_markers();
    debug_log_progress(3);
    register_signal_handler_callback(crash_handler_cb);
    debug_log_progress(4);
    init_signal_handler();
    debug_log_progress(5);
    KVOS_init();
    debug_log_progress(6);
    Log_globInitOnce();
    debug_log_progress(7);
    systemstate_init("/run/systemstate");
    debug_log_progress(8);
    bootnotifier_initialize();
    debug_log_progress(9);
    com_init();
    debug_log_progress(10);
    comtarget_init();
    camcore_install_console_hooks();
    debug_log_progress(11);
    eeprom_init_read_only();
    debug_log_progress(13);
    read_identity();
    debug_log_progress(15);
    swinfo_read_config_file("^jnn?c?", "/mnt/base/active/vcinfo.txt", "/mnt/base/active/version");
    swinfo_print();
    debug_log_progress(16);
    print_product_information();
    debug_log_progress(17);
    print_boot_status();
    debug_log_progress(18);
    create_upload_directory();
    debug_log_progress(19);
    set_default_interface("eth0");
    debug_log_progress(20);
    debug_log_progress(21);
    led_started = ledInit() != 0;
    debug_log_progress(22);
    probe_lens_motors();
    debug_log_progress(23);
    debug_log_progress(24);
    video_init();
    debug_log_progress(25);
    osd_manager_init();
    osd_manager_start("OSD manager", 0x40000);
    osd_manager_add_window(statusbar_updatetick, nullptr, nullptr);
    debug_log_progress(26);
    peripheral_pairing_server_start();
    bool pairing_stuck = false;
    SSL_CTX* context = wait_for_pairing(options.pairing_wait, &pairing_stuck);
    if (!context) {
        teardown(nullptr, false);
        // Threads still blocked inside pairing would hold up the process's
        // exit, which destroys the queue they wait on.
        if (pairing_stuck) {
            std::fflush(nullptr);
            std::_Exit(1);
        }
        return 1;
    }
    debug_log_progress(27);
    start_console();
    debug_log_progress(28);
    systemstate_ready();
    debug_log_progress(29);
    sd_notify(0, "READY=1");
    debug_log_progress(30);

    // The console is stopped before the application object goes, so that
    // no session still waits on a service that is being destroyed.
    eventloop(shutdown_eventfd, context, stop_console);
    teardown(context, true);
    return 0;
}

} // namespace camcore

int camcore_main(int argc, char** argv)
{
    static const char usage[] = "usage: camcore\n";
    if (const int status = cmdline_check(argc, argv, usage, nullptr, 0); status >= 0)
        return status;
    // A camera without its board's hardware monitor is not a camera: one
    // line and an exit, before any handler that would take it for a crash.
    if (hwmon_sysfs_find() == nullptr) {
        std::fputs("hwmon path not found\n", stderr);
        return 1;
    }
    return camcore::run(camcore::Options{});
}
