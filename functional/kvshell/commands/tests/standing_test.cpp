// Every console command line, run through the kvshell server over its socket
// by a session in each standing it can have (no console password set, the
// password proved, a wrong answer, no answer), on the simulated board: what
// the command did to the camera is read back, not only what it printed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comcore/com.h"
#include "comcore/console_output.h"
#include "defpix/defpix.h"
#include "exposure_backend/exposure_logger.h"
#include "exposure_korvane/exposure_korvane.h"
#include "focus_korvane/focus_korvane.h"
#include "image/tests/command_board_test.h"
#include "kvshell/commands.h"
#include "kvshell/comtarget.h"
#include "kvshell/image_commands.h"
#include "kvshell/kvshelld.h"
#include "kvshell/kvshelld_tuning.h"
#include "kvshell/peer.h"
#include "kvshell/session.h"
#include "ledcontrol/ledcontrol.h"
#include "lfd/lfd.h"
#include "logging/log.h"
#include "omvar_motor/omvar_motor.h"
#include "one_shot_http.h"
#include "sensor/sensor.h"
#include "subproduct/korvanesubproduct.h"
#include "systemstate/bootnotifier.h"
#include "testsupport/poll_until.h"
#include "testsupport/temp_dir.h"
#include "wb_korvane/wb_korvane.h"

const char* productTxtBasicGet()
{
    return "Korvane";
}

namespace {

// openssl passwd -6 -salt fixedsalt secret
constexpr const char* secret_hash =
    "$6$fixedsalt$7AmDuj.e.Vmh2imaMoejkt2h1reZvJYdc8EOamC0hD8MHW.aBz4Gt1yxd9b3EkaCPJSFcK5PWFYnBxS37hDE30";
constexpr const char* refusal = "You are not authorized to run this command\n\nERROR\n";
constexpr const char* sno = "production/proddata/sno";
// Frames in which a lens motor travels its whole range: the bound of a wait
// for a motor that would otherwise never arrive.
constexpr int motor_frames = 20;

enum class Standing { no_password_file, right_answer, wrong_answer, no_answer };

const char* name_of(Standing s)
{
    switch (s) {
    case Standing::no_password_file: return "no password file";
    case Standing::right_answer: return "right answer";
    case Standing::wrong_answer: return "wrong answer";
    case Standing::no_answer: return "no answer";
    }
    return "";
}

struct Reply {
    std::string out;
    int done = -1; // the DONE word; -1 when the connection ended
};

int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

// Text written to a channel from any thread.
struct Captured {
    std::mutex mutex;
    std::string text;

    static int print(console_output* channel, const char* format, va_list args)
    {
        char buffer[4096];
        const int length = vsnprintf(buffer, sizeof buffer, format, args);
        auto* self = reinterpret_cast<Captured*>(channel->context);
        std::lock_guard lock(self->mutex);
        self->text += buffer;
        return length;
    }
    console_output channel() { return {print, nullptr, nullptr, reinterpret_cast<uintptr_t>(this), 0}; }
    std::string read()
    {
        std::lock_guard lock(mutex);
        return text;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        text.clear();
    }
};

// What the director shell does with a line, as far as the console can tell:
// the listing, a status and the configuration are shown; a value set goes
// into the configuration, every other sub-command into the action log.
struct DirectorStandIn {
    std::mutex mutex;
    std::map<std::string, std::string> config;
    std::vector<std::string> actions;

    int run(const command_arg* arg)
    {
        console_output* co = com_getco(comtarget_session(arg));
        std::lock_guard lock(mutex);
        const bool help = arg->argc == 2 && (strcmp(arg->argv[1], "help") == 0 || strcmp(arg->argv[1], "?") == 0);
        if (arg->argc < 2 || help || (arg->argc == 3 && strcmp(arg->argv[2], "help") == 0)) {
            con_puts(co, " -- Director commands --\n");
            return 2;
        }
        const std::string sub = arg->argv[1];
        if (sub == "status") {
            con_puts(co, "Tracking: false\n");
        } else if (sub == "config" && arg->argc == 2) {
            for (const auto& [name, value] : config)
                con_out(co, "%s %s\n", name.c_str(), value.c_str());
        } else if (sub == "config" && arg->argc == 4) {
            config[arg->argv[2]] = arg->argv[3];
        } else {
            std::string line = sub;
            for (int i = 2; i < arg->argc; ++i)
                line += std::string(" ") + arg->argv[i];
            actions.push_back(line);
        }
        return 1;
    }
};

class ConsoleStanding : public imagetest::CommandBoardTest, public kvshell::NoiseReductionConsole {
public:
    // What the cases prepare.
    testsupport::TempSysroot& root() { return boardtest::shared_sysroot(); }
    void move_motors(const char* kind, int position);
    // Lets the board's time run until no lens motor moves.
    void settle_motors();
    std::map<std::string, std::string> eeprom;

protected:
    void SetUp() override;
    void TearDown() override;

    Reply run(Standing standing, const std::string& line, const std::vector<std::string>& inputs);
    // Everything a command line could have changed.
    std::map<std::string, std::string> camera_state();

    void fake_program(const std::string& name)
    {
        bin_.write(name, "#!/bin/sh\necho \"" + name + " $*\" >> " + bin_.file("calls.log") + "\n", 0755);
    }
    // Forgets what the stand-ins and hooks were asked, and the log lines.
    void clear_records();

    bool has_controller(int) override { return true; }
    void dump(int ipp, console_output* channel) override { con_out(channel, "controller %d\n", ipp); }
    void set_refocus(int ipp, bool on) override { record("refocus", ipp, on); }
    int set_modifier(int ipp, unsigned row, unsigned, float) override
    {
        record("modifier", ipp, row);
        return 0;
    }
    void set_enabled(int ipp, bool on) override { record("nr", ipp, on); }
    void record(const char* what, int a, int b)
    {
        std::lock_guard lock(hooked_mutex_);
        hooked_ += std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + "\n";
    }

    DirectorStandIn director;

private:
    testsupport::TempDir bin_;
    std::string saved_path_;
    kvshell::ServerTuning saved_tuning_;
    kvshelld_server* server_ = nullptr;
    int port_ = 0;
    Captured log_;
    console_output log_channel_{};
    std::mutex hooked_mutex_;
    std::string hooked_; // what the statusbar, ramp and noise-reduction hooks were asked
};

ConsoleStanding* current;

int fake_set(const char* device, const char* partition, const char* key, const char* value)
{
    const std::string id = std::string(device) + "/" + partition + "/" + key;
    if (value)
        current->eeprom[id] = value;
    else if (current->eeprom.erase(id) == 0)
        return -1;
    return 0;
}

int fake_get(const char* device, const char* partition, const char* key, char* buffer, int size)
{
    auto it = current->eeprom.find(std::string(device) + "/" + partition + "/" + key);
    if (it == current->eeprom.end())
        return -1;
    snprintf(buffer, static_cast<size_t>(size), "%s", it->second.c_str());
    return 0;
}

void ConsoleStanding::SetUp()
{
    CommandBoardTest::SetUp();
    current = this;
    hooks().noise_reduction = this;
    hooks().statusbar = [this](kvshell::StatusbarPart part, bool show) {
        record("statusbar", static_cast<int>(part), show);
    };
    hooks().ramp = [this](int x, int y, int z) { record("ramp", x * 10 + y, z); };
    install_hooks();
    // The real role check on the shell session the server opened.
    kvshell::ImageCommandHooks real = hooks();
    real.is_authorized = [](void* shell, unsigned required) {
        return session_is_authorized(static_cast<const kvshell_session*>(shell), required) != 0;
    };
    kvshell::image_commands_set_hooks(real);

    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin_.path() + ":" + saved_path_).c_str(), 1);
    for (const char* program : {"reboot", "poweroff", "factoryreset"})
        fake_program(program);
    for (const char* dir : {"/tmp", "/config", "/upgrade", "/run/main"})
        root().mkdir(dir);
    root().write("/mnt/base/image1/version", "one\n");
    bootnotifier_initialize();
    set_korvane_subproduct(KORVANE_SUBPRODUCT_KORVANE);
    root().write("/run/hwconfig/ver", "2\n");
    ASSERT_NE(ledInit(), 0);

    Log_globInitOnce();
    Log_enableInfo(Log_getCtx("TestStanding"), true);
    log_channel_ = log_.channel();
    Log_addCo(&log_channel_);

    com_director_init(nullptr, [this](const command_arg* arg) { return director.run(arg); });
    comtarget_init();
    com_proddata_init_set_get(proddata_keys, proddata_key_count, fake_set, fake_get);
    // The password brake's pauses are the server's own tests' matter.
    saved_tuning_ = kvshell::server_tuning();
    kvshell::server_tuning().pause = [](std::chrono::milliseconds, int) { return true; };
    port_ = free_port();
    kvshelld_options options;
    kvshelldInitOptions(&options);
    options.port = port_;
    server_ = kvshelldInit(&options);
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([this] {
        const int fd = kvshell::Peer::connect_tcp("127.0.0.1", port_);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    }));
}

void ConsoleStanding::TearDown()
{
    if (server_)
        kvshelldExit(server_);
    kvshell::server_tuning() = saved_tuning_;
    com_director_deinit();
    com_setDefaultInit(nullptr);
    com_setDefaultExit(nullptr);
    com_setDefaultWelcome(nullptr);
    Log_removeCo(&log_channel_);
    Log_destroy();
    bootnotifier_finalize();
    ledExit();
    setenv("PATH", saved_path_.c_str(), 1);
    focus_korvane_stop();
    exposure_logger_debug_set_level(0);
    lfd_set_debug_level(0);
    current = nullptr;
    CommandBoardTest::TearDown();
}

// Opens the connection as "admin", meeting the password prompt as the
// standing says, and runs one line.
Reply ConsoleStanding::run(Standing standing, const std::string& line, const std::vector<std::string>& inputs)
{
    Reply reply;
    kvshell::Peer peer(kvshell::Peer::connect_tcp("127.0.0.1", port_));
    bool at_password = false;
    size_t next = 0;
    kvshell::PeerHandlers handlers;
    handlers.echo = [&](bool on) { at_password = !on; };
    handlers.input = [&]() -> std::optional<std::string> {
        if (at_password)
            return standing == Standing::right_answer ? "secret" : "guess";
        if (next < inputs.size())
            return inputs[next++];
        return std::nullopt;
    };
    if (standing == Standing::no_answer) {
        // The prompt's input request is met by a command instead of an
        // answer; the session still opens.
        if (!peer.send(KVSHELL_CONNECT, kvshell::connect_payload("admin", 0, "")))
            return reply;
        bool opened = false;
        for (kvshell::Frame f; !opened && peer.receive(f);) {
            if (f.type == KVSHELL_STDIN_REQ && !peer.send(KVSHELL_COMMAND, std::string(1, '\0') + line))
                return reply;
            if (f.type == KVSHELL_DISCONNECT)
                return reply;
            opened = f.type == KVSHELL_DONE;
        }
        if (!opened)
            return reply;
    } else if (!peer.open("admin", 0, handlers)) {
        return reply;
    }
    handlers.output = [&](std::string_view text) { reply.out += text; };
    reply.done = peer.command(line, handlers);
    return reply;
}

void ConsoleStanding::clear_records()
{
    {
        std::lock_guard lock(hooked_mutex_);
        hooked_.clear();
    }
    {
        std::lock_guard lock(director.mutex);
        director.config = {{"W-azimuth", "0"}};
        director.actions.clear();
    }
    log_.clear();
    unlink(bin_.file("calls.log").c_str());
}

void ConsoleStanding::move_motors(const char* kind, int position)
{
    for (int lens = 0; lens < 4; ++lens) {
        const int fd = omvar_motor_open((kind + std::to_string(lens)).c_str());
        ASSERT_GE(fd, 0);
        omvar_motor_goto_pos(fd, position);
        omvar_motor_close(fd);
    }
    settle_motors();
}

void ConsoleStanding::settle_motors()
{
    const auto moving = [this] {
        for (int lens = 0; lens < 4; ++lens)
            for (const char* kind : {"iris", "focus"})
                if (board().lens_motors().moving(kind + std::to_string(lens)))
                    return true;
        return false;
    };
    for (int frame = 0; frame < motor_frames && moving(); ++frame)
        step_frames(1);
}

std::map<std::string, std::string> ConsoleStanding::camera_state()
{
    // Sensor registers take effect with the next frame, motors move on the
    // board's time, and white-balance jobs run on the event loop: all are
    // let through first.
    step_frames(1);
    settle_motors();
    run_event_loop();
    std::map<std::string, std::string> s;
    const auto put = [&s](const std::string& key, auto value) {
        std::ostringstream text;
        text << value;
        s[key] = text.str();
    };
    put("exposure mode", exposureGetMode());
    put("exposure algorithm", exposureGetAlgorithm());
    put("exposure debug", exposure_logger_debug_get_level());
    put("exposure panorama", exposureGetPanoramaMode());
    for (int lens = 0; lens < 4; ++lens) {
        const std::string n = std::to_string(lens);
        put("iris" + n, board().lens_motors().position("iris" + n));
        put("focus" + n, board().lens_motors().position("focus" + n));
        put("gain" + n, sensor_get_analog_gain(lens));
        put("inttime" + n, sensor_get_integration_time(lens));
    }
    put("focuser", focus_korvane_is_started());
    put("wb mode", wb_korvane_get_mode());
    put("wb index", wb_korvane_get_manual_index());
    for (int sensor = 0; sensor < 4; ++sensor)
        put("wb matrix" + std::to_string(sensor), wb_korvane_get_color_matrix_index(sensor));
    put("lfd debug", lfd_get_debug_level());
    put("light frequency", video_light_get_frequency());
    put("defpix", defpix_get_enable());
    put("vwinpos1", sensor_get_vwinpos(1));
    put("30p", sensor_is_frontend_30p_enabled());
    {
        std::lock_guard lock(hooked_mutex_);
        put("hooks", hooked_);
    }
    put("log level", Log_getDebugLevel(Log_findCtx("TestStanding")));
    put("log lines", log_.read().find("standing-line") != std::string::npos);
    for (const char* file : {"/tmp/exposure.dat", "/tmp/rgb.dat", "/config/crw-reporting-disabled", "/config/adminpw",
                             "/run/main/selectsw", "/upgrade/pkg"})
        put(file, root().exists(file) ? root().read(file) : "(none)");
    put("programs",
        access(bin_.file("calls.log").c_str(), F_OK) == 0 ? testsupport::read_file(bin_.file("calls.log")) : "");
    for (const auto& [key, value] : eeprom)
        put("eeprom " + key, value);
    {
        std::lock_guard lock(director.mutex);
        for (const auto& [name, value] : director.config)
            put("director " + name, value);
        for (const std::string& action : director.actions)
            put("director did " + action, 1);
    }
    return s;
}

// The keys whose values differ, each with both values.
std::string changed_keys(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after)
{
    std::string out;
    for (const auto& [key, value] : after) {
        const auto was = before.find(key);
        if (was == before.end())
            out += key + ": (none) -> " + value + "\n";
        else if (was->second != value)
            out += key + ": " + was->second + " -> " + value + "\n";
    }
    for (const auto& [key, value] : before)
        if (!after.count(key))
            out += key + ": " + value + " -> (none)\n";
    return out;
}

struct Case {
    const char* line;
    // The line only shows state: any session may run it.
    bool shows;
    // What running it changes in camera_state (from the state `prepare`
    // leaves); false for lines that only show, and for the few that change
    // nothing here but may not run without a proved password.
    bool changes;
    // It needs administrator rights besides: the user "admin" with the
    // password proved.
    bool admin = false;
    std::function<void(ConsoleStanding&)> prepare = nullptr;
    std::vector<std::string> inputs = {};
    // What the command itself says when it refuses an administrator's line;
    // the common refusal when null.
    const char* own_refusal = nullptr;
};

} // namespace

TEST_F(ConsoleStanding, OnlyAProvedOrUnsetPasswordChangesTheCamera)
{
    // The download server of the swupgrade line answers once, and only the
    // standing that may run it asks.
    std::unique_ptr<kvshell_test::OneShotHttp> web;
    std::string download;
    const auto serve_package = [&](ConsoleStanding& t) {
        unlink(t.root().path("/upgrade/pkg").c_str());
        web.reset();
        web = std::make_unique<kvshell_test::OneShotHttp>(kvshell_test::ok("pkg-contents"));
        download = "swupgrade " + web->url("/sw.pkg");
    };
    const std::vector<Case> cases = {
        {"help", true, false},
        {"?", true, false},
        {"bye", true, false},
        {"camera_status", true, false},
        {"director", true, false},
        {"director help", true, false},
        {"director status", true, false},
        {"director config", true, false},
        {"director lens help", true, false},
        {"director config W-azimuth 7", false, true},
        {"director config eeprom", false, true},
        {"director start", false, true},
        {"director lens w", false, true},
        {"defectpixelcal", true, false},
        {"defectpixelcal settings", true, false},
        {"defectpixelcal show", true, false},
        {"defectpixelcal show-sensor 1 brief", true, false},
        {"defectpixelcal enable", false, true, false, [](ConsoleStanding&) { defpix_set_enable(0); }},
        {"defectpixelcal vwinpos 1 2 200", false, true, false, [](ConsoleStanding&) { sensor_set_vwinpos(1, 243, 0); }},
        {"exposure", true, false},
        {"exposure mode", true, false},
        {"exposure algorithm", true, false},
        {"exposure debug", true, false},
        {"exposure manual", true, false},
        {"exposure info", true, false},
        {"exposure dump ?", true, false},
        {"exposure mode manual", false, true, false, [](ConsoleStanding&) { exposureSetMode(0); }},
        {"exposure algorithm face", false, true, false,
         [](ConsoleStanding&) { exposureSetAlgorithm(EXPOSURE_ALGORITHM_AVERAGE); }},
        {"exposure debug 0", false, true, false, [](ConsoleStanding&) { exposure_logger_debug_set_level(2); }},
        {"exposure manual 40 6 20", false, true, false,
         [](ConsoleStanding& t) {
             exposureSetMode(3);
             t.move_motors("iris", 10);
             for (int lens = 0; lens < 4; ++lens)
                 sensor_set_analog_gain(lens, 1);
         }},
        {"exposure manual 2 300 3 10", false, true, false, [](ConsoleStanding& t) { t.move_motors("iris", 10); }},
        {"exposure dump 1", false, true, false,
         [](ConsoleStanding& t) { unlink(t.root().path("/tmp/exposure.dat").c_str()); }},
        {"exposure brenvik ?", true, false},
        {"exposure brenvik off", false, true, false, [](ConsoleStanding&) { exposureSetPanoramaMode(true); }},
        // Its last standing is refused: the lines after it find panorama
        // mode off, as it prepares it.
        {"exposure brenvik on", false, true, false, [](ConsoleStanding&) { exposureSetPanoramaMode(false); }},
        // Every focus line holds exposure and white balance while it runs.
        {"focus mode", false, false},
        {"focus pos", false, false},
        {"focus mode auto", false, true, false, [](ConsoleStanding&) { focus_korvane_stop(); }},
        {"focus pos 120", false, true, false, [](ConsoleStanding& t) { t.move_motors("focus", 50); }},
        {"log ?", true, false},
        {"log list", true, false},
        {"log output on", true, false},
        {"log ctx TestStanding debug 3", false, true, false,
         [](ConsoleStanding&) { Log_enableDebugLevel(Log_findCtx("TestStanding"), 0); }},
        {"log write TestStanding standing-line", false, true},
        {"noise-reduction", true, false},
        {"noise-reduction info 0", true, false},
        {"noise-reduction disable 0", false, true},
        {"noise-reduction set-modifier 1 3 0 1.5", false, true},
        {"ramp help", true, false},
        {"ramp 1 0 -1", false, true},
        {"statusbar hide", false, true},
        {"sys-led ?", true, false},
        // Only queued here: what the LED task then does is its own tests'.
        {"sys-led led red fast", false, false},
        {"video-format", true, false},
        {"video-format get", true, false},
        {"video-format set 30", false, true, false, [](ConsoleStanding&) { sensor_enable_full_rate(); }},
        {"video-lfd", true, false},
        {"video-lfd ?", true, false},
        {"video-lfd debug_level 3", false, true, false, [](ConsoleStanding&) { lfd_set_debug_level(0); }},
        {"video-lfd reset", false, true, false, [](ConsoleStanding&) { video_light_set_frequency(0); }},
        {"white-balance", true, false},
        {"white-balance info", true, false},
        {"white-balance sensor-color-matrix", true, false},
        {"white-balance grgb", true, false},
        {"white-balance banana", true, false},
        {"white-balance maxlut 2", true, false},
        {"white-balance mode 1", false, true, false, [](ConsoleStanding&) { wb_korvane_set_mode(WB_MODE_AUTO); }},
        {"white-balance index 7", false, true, false, [](ConsoleStanding&) { wb_korvane_set_manual_index(0); }},
        {"white-balance sensor-color-matrix 2 3", false, true, false,
         [](ConsoleStanding&) { wb_korvane_set_color_matrix(2, 0); }},
        {"white-balance rgb-dump", false, true, false,
         [](ConsoleStanding& t) { unlink(t.root().path("/tmp/rgb.dat").c_str()); }},
        {"hardware", true, false},
        {"network", true, false},
        {"network ifconfig", true, false},
        {"network addrs", true, false},
        {"proddata", true, false},
        {"proddata show mb", true, false},
        {"proddata check mb", true, false},
        {"proddata set mb sno NEW123", false, true, true, [](ConsoleStanding& t) { t.eeprom[sno] = "KEEP01"; }},
        {"proddata del mb sno", false, true, true, [](ConsoleStanding& t) { t.eeprom[sno] = "KEEP01"; }},
        {"selectsw", true, false},
        {"selectsw ?", true, false},
        {"selectsw image1",
         false,
         true,
         true,
         [](ConsoleStanding& t) { unlink(t.root().path("/run/main/selectsw").c_str()); },
         {},
         "You need administrator privileges to run selectsw.\n\nERROR\n"},
        {"showlog", true, false},
        {"software", true, false},
        {"swupgrade help", true, false},
        {"swupgrade", false, true, true, serve_package},
        {"crw help", true, false},
        {"crw disable", false, true, false,
         [](ConsoleStanding& t) { unlink(t.root().path("/config/crw-reporting-disabled").c_str()); }},
        {"crw enable", false, true, false,
         [](ConsoleStanding& t) { t.root().write("/config/crw-reporting-disabled", ""); }},
        {"passwd help", true, false},
        {"passwd -h $6$othersalt$abc", false, true, true},
        {"passwd -h \"\"", false, true, true},
        {"reboot", false, true, true, nullptr, {"y"}},
        {"poweroff", false, true, true, nullptr, {"y"}},
        {"factoryreset", false, true, true, nullptr, {"y"}},
    };

    // Every command of the table has its lines here.
    std::set<std::string> covered;
    for (const Case& c : cases)
        covered.insert(std::string(c.line).substr(0, std::string(c.line).find(' ')));
    for (int i = 0; i < api2_cmds_count; ++i)
        EXPECT_EQ(covered.count(api2_cmds[i].name), 1u) << api2_cmds[i].name;

    for (const Case& c : cases) {
        for (Standing standing :
             {Standing::no_password_file, Standing::right_answer, Standing::wrong_answer, Standing::no_answer}) {
            SCOPED_TRACE(std::string(c.line) + ", " + name_of(standing));
            if (standing == Standing::no_password_file)
                unlink(root().path("/config/adminpw").c_str());
            else
                root().write("/config/adminpw", std::string(secret_hash) + "\n", 0600);
            clear_records();
            if (c.prepare)
                c.prepare(*this);
            const std::string line = std::string(c.line) == "swupgrade" ? download : c.line;
            const auto before = camera_state();
            const Reply reply = run(standing, line, c.inputs);
            const auto after = camera_state();

            const bool proved = standing != Standing::wrong_answer && standing != Standing::no_answer;
            const bool gated = !c.shows && !proved;
            const bool refused = gated || (c.admin && standing != Standing::right_answer);
            if (refused) {
                EXPECT_EQ(reply.out, gated || !c.own_refusal ? refusal : c.own_refusal);
                EXPECT_EQ(reply.done, 1);
            } else {
                EXPECT_NE(reply.out, refusal);
                EXPECT_GE(reply.done, 0);
            }
            const std::string changed = changed_keys(before, after);
            if (c.changes && !refused)
                EXPECT_NE(changed, "");
            else
                EXPECT_EQ(changed, "");
        }
    }
}
