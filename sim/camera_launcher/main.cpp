// camera-sim: the whole camera in one process on a PC. The board simulator
// and the camera application share the process, because the board's
// device-operations tables and port observer live inside it: the board is
// powered on in the system root named by KV_SYSROOT, its seams are put into
// the drivers, a thread steps it from the wall clock, and then the camera
// application's own main runs until SIGTERM or SIGINT.
//
//     camera-sim [--pairing-wait SECONDS] [--pictures DIRECTORY]
//                [--scenario FILE [--start SECONDS] [--scenario-clock FILE]]
//                [--timeline FILE] [--summary FILE] [--picture-every SECONDS] [--cpu FILE]
//
// --pairing-wait bounds the wait for pairing's TLS context at start-up.
// --pictures saves the output picture (pipeline 0 with the overlay) as PNG
// on request: write a file name ending in ".png" into DIRECTORY/request
// (best by a rename); the picture appears under that name in DIRECTORY and
// the request file goes once it is complete. With a timeline, pictures
// named by their scenario time are saved there too: at each framing change
// (NNNN.Ns-framing.png) and every --picture-every seconds (NNNN.Ns.png).
// --scenario plays a scenario file from --start seconds (default 0) as the
// sensors measure it, on the clock the stand-ins play it on: both start
// when their process does, or with --scenario-clock when that file says
// (see scenario/ClockFile.h), holding at the start second until then.
// --timeline writes the camera's timeline to FILE: the camera coming up,
// each framing change of the output with its lens, crop and the people it
// shows, and who is in the room and talking. --summary writes, at the end,
// per person when they talked and when a close framing showed them.
// --cpu writes to FILE once a second the CPU of the camera application's
// threads and of the simulator's, in percent of one core, and at the end
// the application's mean per thread from the moment the camera was ready.
// The event log goes to standard error.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "board/board.h"
#include "board/runner.h"
#include "board/seams.h"
#include "camcore/camcore.h"
#include "camera_launcher/cpu_meter.h"
#include "camera_launcher/framing_timeline.h"
#include "camera_launcher/picture_requests.h"
#include "cmdline/cmdline.h"
#include "eventlog/eventlog.h"
#include "kvpath/sysroot.h"
#include "scenario/StatisticsScene.h"
#include "wb/wb.h"
#include "wb_korvane/wb_backend.h"

namespace {

const char usage_text[] = "usage: camera-sim [--pairing-wait SECONDS] [--pictures DIRECTORY]\n"
                          "                  [--scenario FILE [--start SECONDS] [--scenario-clock FILE]]\n"
                          "                  [--timeline FILE] [--summary FILE] [--picture-every SECONDS]\n"
                          "                  [--cpu FILE]\n"
                          "  --pictures: write a picture's name (ending in .png) into DIRECTORY/request and\n"
                          "  the output picture is saved as DIRECTORY/NAME; the request file is removed\n"
                          "  once the picture is complete.\n";

void usage()
{
    std::fputs(usage_text, stderr);
}

// How sensor `s` sees white light of CIE XYZ `xyz`: through the inverse of
// the colour matrix its calibration holds (the wide lens has its own), so
// that the camera's white balance and colour correction find the light
// they were made for.
scene::Colour calibrated_response(int s, const double xyz[3])
{
    float m[9];
    wb_matrix_inverse(M_RGB2XYZ_KORVANE[s == 0 ? 1 : 0], m);
    double rgb[3];
    for (int r = 0; r < 3; ++r)
        rgb[r] = m[r] * xyz[0] + m[3 + r] * xyz[1] + m[6 + r] * xyz[2];
    return scene::Colour{rgb[0] / rgb[1], 1.0, rgb[2] / rgb[1]};
}

// A number of seconds within [0, limit]; false when it is not one.
bool seconds_argument(const char* text, double limit, double& out)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0 || value > limit)
        return false;
    out = value;
    return true;
}

// The camera has come up: its system state reads READY.
bool camera_ready()
{
    std::FILE* file = std::fopen(kvpath::sysroot_path("/run/systemstate/system-status").c_str(), "re");
    if (!file)
        return false;
    char state[16] = {};
    const bool ready = std::fgets(state, sizeof state, file) && std::strncmp(state, "READY", 5) == 0 &&
                       (state[5] == '\0' || state[5] == '\n');
    std::fclose(file);
    return ready;
}

} // namespace

int main(int argc, char** argv)
{
    static const char* const known[] = {"--pairing-wait SECONDS",
                                        "--pictures DIRECTORY",
                                        "--scenario FILE",
                                        "--start SECONDS",
                                        "--timeline FILE",
                                        "--summary FILE",
                                        "--picture-every SECONDS",
                                        "--scenario-clock FILE",
                                        "--cpu FILE",
                                        nullptr};
    if (const int status = cmdline_check(argc, argv, usage_text, known, 0); status >= 0)
        return status;
    camcore::Options options;
    std::string pictures;
    std::string timeline_path;
    std::string scenario_path;
    std::string cpu_path;
    camera_launcher::TimelineOptions timeline;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pairing-wait") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long seconds = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || seconds <= 0 || seconds > 3600) {
                usage();
                return 2;
            }
            options.pairing_wait = std::chrono::seconds(seconds);
        } else if (std::strcmp(argv[i], "--pictures") == 0 && i + 1 < argc) {
            pictures = argv[++i];
        } else if (std::strcmp(argv[i], "--scenario") == 0 && i + 1 < argc) {
            scenario_path = argv[++i];
        } else if (std::strcmp(argv[i], "--start") == 0 && i + 1 < argc) {
            if (!seconds_argument(argv[++i], 86400, timeline.start)) {
                usage();
                return 2;
            }
        } else if (std::strcmp(argv[i], "--scenario-clock") == 0 && i + 1 < argc) {
            timeline.clock = std::make_shared<scenario::ClockFile>(argv[++i]);
        } else if (std::strcmp(argv[i], "--picture-every") == 0 && i + 1 < argc) {
            if (!seconds_argument(argv[++i], 3600, timeline.picture_period) || timeline.picture_period < 0.5) {
                usage();
                return 2;
            }
        } else if (std::strcmp(argv[i], "--timeline") == 0 && i + 1 < argc) {
            timeline_path = argv[++i];
        } else if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
            cpu_path = argv[++i];
        } else if (std::strcmp(argv[i], "--summary") == 0 && i + 1 < argc) {
            timeline.summary = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    if (kvpath::sysroot().empty()) {
        // The board writes device files; on the real root they would be the
        // machine's own.
        std::fprintf(stderr, "camera-sim: KV_SYSROOT must name the system root\n");
        return 2;
    }
    if (!scenario_path.empty()) {
        try {
            timeline.scenario = scenario::loadScenario(scenario_path);
        } catch (const scenario::ScenarioError& error) {
            std::fprintf(stderr, "camera-sim: %s\n", error.what());
            return 2;
        }
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> timeline_file(nullptr, std::fclose);
    if (!timeline_path.empty()) {
        timeline_file.reset(std::fopen(timeline_path.c_str(), "we"));
        if (!timeline_file) {
            std::fprintf(stderr, "camera-sim: %s: %s\n", timeline_path.c_str(), std::strerror(errno));
            return 2;
        }
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> cpu_file(nullptr, std::fclose);
    if (!cpu_path.empty()) {
        cpu_file.reset(std::fopen(cpu_path.c_str(), "we"));
        if (!cpu_file) {
            std::fprintf(stderr, "camera-sim: %s: %s\n", cpu_path.c_str(), std::strerror(errno));
            return 2;
        }
    }
    timeline.pictures = pictures;
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    try {
        board::BoardConfig config;
        // Stepped from the wall clock, the board samples the registers every
        // few milliseconds: the drivers' microsecond pulses written to
        // memory fall between two steps, so they are taken as given.
        config.pulses_unseen = true;
        board::Board board(config);
        if (timeline.scenario) {
            const double start = timeline.start;
            board.statistics().set_scene_source(
                [meeting = *timeline.scenario, start, clock = timeline.clock](board::SimTime t) {
                    const double played = clock ? clock->elapsed() : std::chrono::duration<double>(t).count();
                    return scenario::statisticsScene(meeting, start + played, scenario::meetingRoom());
                });
        }
        // The camera's exposure loop sets the sensors' gain and shutter:
        // what they measure and show follows them.
        board.statistics().follow_sensor_registers();
        board.statistics().set_colour_source(calibrated_response);
        board::install_seams(board);
        int status;
        {
            std::optional<camera_launcher::FramingTimeline> watch;
            if (timeline_file)
                watch.emplace(board, timeline, timeline_file.get());
            board::Runner runner(board);
            if (watch)
                watch->start();
            camera_launcher::PictureRequests requests(board, pictures);
            if (!pictures.empty())
                requests.start();
            std::optional<camera_launcher::CpuMeter> cpu;
            if (cpu_file) {
                cpu.emplace(cpu_file.get(), [] { return camera_ready(); });
                cpu->start();
            }
            status = camcore::run(options);
            if (cpu)
                cpu->stop();
            requests.stop();
            if (watch)
                watch->stop();
        }
        board::remove_seams();
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "camera-sim: %s\n", error.what());
        return 1;
    }
}
