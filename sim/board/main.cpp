// The board simulator as a process: powers on the board in the system root
// named by KV_SYSROOT (creating its device files), says "ready" on standard
// output, and runs the board from the wall clock until SIGTERM or SIGINT.
//
//     boardsim [--one-pipeline] [--tilt ROLL,PITCH] [--scenario FILE]
//
// --tilt sets the accelerometer's roll and pitch in degrees (default 0,0).
// --scenario plays a scenario file from the start: the sensors measure its
// room and people as the detector and tracker stand-ins report them.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "board/board.h"
#include "board/runner.h"
#include "cmdline/cmdline.h"
#include "kvpath/sysroot.h"
#include "scenario/Scenario.h"
#include "scenario/StatisticsScene.h"

namespace {

const char usage_text[] = "usage: boardsim [--one-pipeline] [--tilt ROLL,PITCH] [--scenario FILE]\n";

void usage()
{
    std::fputs(usage_text, stderr);
}

} // namespace

int main(int argc, char** argv)
{
    static const char* const known[] = {"--one-pipeline", "--tilt ROLL PITCH", "--scenario FILE", nullptr};
    if (const int status = cmdline_check(argc, argv, usage_text, known, 0); status >= 0)
        return status;
    board::BoardConfig config;
    // The drivers are in other processes: their strobes and pulses never
    // reach this one.
    config.pulses_unseen = true;
    double roll = 0;
    double pitch = 0;
    const char* scenario_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--one-pipeline") == 0) {
            config.second_pipeline = false;
        } else if (std::strcmp(argv[i], "--tilt") == 0 && i + 1 < argc) {
            char end = 0;
            if (std::sscanf(argv[++i], "%lf,%lf%c", &roll, &pitch, &end) != 2 || !std::isfinite(roll) ||
                !std::isfinite(pitch)) {
                usage();
                return 2;
            }
        } else if (std::strcmp(argv[i], "--scenario") == 0 && i + 1 < argc) {
            scenario_path = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    std::optional<scenario::Scenario> meeting;
    if (scenario_path) {
        try {
            meeting = scenario::loadScenario(scenario_path);
        } catch (const scenario::ScenarioError& error) {
            std::fprintf(stderr, "boardsim: %s\n", error.what());
            return 2;
        }
    }
    if (kvpath::sysroot().empty()) {
        // The simulator writes device files; on the real root they would be
        // the camera's own.
        std::fprintf(stderr, "boardsim: KV_SYSROOT must name the system root\n");
        return 2;
    }

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        board::Board board(config);
        board.accelerometer().set_tilt(roll, pitch);
        if (meeting)
            board.statistics().set_scene_source([&meeting](board::SimTime t) {
                return scenario::statisticsScene(*meeting, std::chrono::duration<double>(t).count(),
                                                 scenario::meetingRoom());
            });
        board::Runner runner(board);
        std::printf("boardsim: ready\n");
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stop_signals, &signal);
        runner.stop();
        std::printf("boardsim: stopped\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "boardsim: %s\n", error.what());
        return 1;
    }
    return 0;
}
