#include "detection_peers/StandInMain.h"
#include "cmdline/cmdline.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "reactor/ReactorTerminator.h"
#include "scenario/ClockFile.h"
#include "scenario/Scenario.h"

namespace detection_peers {

namespace {

// At file scope because a signal handler is passed no context; set before the handlers are
// installed.
int stopFd = -1;

void onSignal(int)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const uint64_t one = 1;
    if (write(stopFd, &one, sizeof one) < 0) {
        // Nothing more can be done from a signal handler.
    }
    errno = saved;
}

struct Arguments {
    std::string scenario;
    double start = 0;
    uint64_t seed = 1;
    std::string clock;
};

// Options are consumed in pairs, so one without a value fails, as does an unknown one. A repeated
// option overwrites the earlier value.
bool parse(int argc, char** argv, Arguments& out)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string_view value = argv[++i];
        if (option == "--scenario") {
            out.scenario = value;
        } else if (option == "--start") {
            try {
                size_t used = 0;
                out.start = std::stod(std::string(value), &used);
                // stod stops at the first character it cannot use: "12s" gives 12 with used 2
                // against a size of 3. It also accepts "inf" and "nan", hence isfinite.
                if (used != value.size() || !std::isfinite(out.start) || out.start < 0)
                    return false;
            } catch (const std::exception&) {
                return false;
            }
        } else if (option == "--scenario-clock") {
            out.clock = value;
        } else if (option == "--seed") {
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out.seed);
            // An unsigned from_chars takes no sign, so "-1" fails, and a number too large for the
            // seed sets error.
            if (error != std::errc() || end != value.data() + value.size())
                return false;
        } else {
            return false;
        }
    }
    return !out.scenario.empty();
}

} // namespace

int standInMain(char const* name, int argc, char** argv, Starter const& starter)
{
    const std::string usage =
        std::string("usage: ") + name + " --scenario FILE [--start SECONDS] [--seed N] [--scenario-clock FILE]\n";
    static const char* const options[] = {"--scenario FILE", "--start SECONDS", "--seed N", "--scenario-clock FILE",
                                          nullptr};
    if (const int status = cmdline_check(argc, argv, usage.c_str(), options, 0); status >= 0)
        return status;
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    Arguments args;
    if (!parse(argc, argv, args)) {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    std::unique_ptr<scenario::ScenarioPlayer> player;
    try {
        player = std::make_unique<scenario::ScenarioPlayer>(scenario::loadScenario(args.scenario), args.seed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }

    // Non-blocking, so the write in onSignal cannot hang the process.
    stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        std::fprintf(stderr, "%s: eventfd: %s\n", name, std::strerror(errno));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    bool running = true;
    socklib::Listener listener(-1);
    {
        ReactorTerminator terminator(listener, stopFd, running);
        ScenarioClock::Now now = ScenarioClock::steadyNow();
        double from = args.start;
        if (!args.clock.empty()) {
            // Copies of a std::function copy its target; the shared pointer makes them all read
            // one ClockFile.
            auto clock = std::make_shared<scenario::ClockFile>(args.clock);
            now = [clock] {
                return ScenarioClock::Time(
                    static_cast<ScenarioClock::Time::rep>(std::llround(clock->elapsed() * 1000)));
            };
            // The service's clock counts from when it starts, which is now: a
            // scenario already under way is joined where it is.
            from += clock->elapsed();
        }
        // Rounded to whole milliseconds: a start of 10 s with 2.5 s already elapsed gives 12500.
        const auto start = ScenarioClock::Time(static_cast<ScenarioClock::Time::rep>(std::llround(from * 1000)));
        jn::eventlog("{}: playing {} from {} s, seed {}\n", name, args.scenario, args.start, args.seed);
        Started service = starter(listener, *player, now, start);
        while (running)
            listener.poll();
        // Reset by hand so that the service's teardown comes before the "stopped" line.
        service.reset();
        jn::eventlog("{}: stopped\n", name);
    }
    close(stopFd);
    return 0;
}

} // namespace detection_peers
