// framing-check: judges a whole-camera run the way a camera operator would,
// from what the camera put out (its timeline of framing changes, read from
// the crop registers) against the scenario it played.
//
//     framing-check [--no-talker-checks REASON] SCENARIO TIMELINE SUMMARY
//
// - Everyone present is in the overview: the first framing once the camera
//   is up, and every framing as wide as the sensor, shows all of them.
// - The room is framed when nobody talks: once nobody has talked for longer
//   than the director keeps a speaker, the framing shows everyone present,
//   or in an empty room the whole sensor.
// - A talker is framed close within the director's times of starting.
// - No cut comes sooner after the last framing change than the director
//   holds a new framing.
// Each failed expectation is one line on standard error; the exit status is
// 0 when all hold, 1 when one does not, 2 when the files cannot be read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "director/TimerConfig.h"
#include "scenario/Scenario.h"

namespace {

struct Framing {
    double at = 0;
    bool wide = false;
    bool cut = false;
    std::vector<std::string> shows;
};

struct Run {
    double ready = -1;
    double end = -1;
    std::vector<Framing> framings;
};

double seconds(director::timerId id)
{
    return std::chrono::duration<double>(director::timerConfig.get(id)).count();
}

std::vector<std::string> names(const std::string& list)
{
    std::vector<std::string> out;
    if (list == "nobody" || list == "-")
        return out;
    std::istringstream in(list);
    for (std::string name; std::getline(in, name, ',');) {
        name.erase(0, name.find_first_not_of(' '));
        out.push_back(name);
    }
    return out;
}

// A timeline line: "<seconds> s  <event>".
bool split_line(const std::string& line, double& t, std::string& event)
{
    int used = 0;
    if (std::sscanf(line.c_str(), " %lf s  %n", &t, &used) != 1 || used == 0)
        return false;
    event = line.substr(static_cast<size_t>(used));
    return true;
}

// "framing: lens C, centre 2528,1458, width 100% of the sensor (cut); shows a, b"
bool parse_framing(const std::string& event, Framing& f)
{
    const std::string width = ", width ";
    const std::string how = "% of the sensor (";
    const std::string shows = "); shows ";
    const size_t w = event.find(width), h = event.find(how), s = event.find(shows);
    if (event.rfind("framing: ", 0) != 0 || w == std::string::npos || h == std::string::npos || s == std::string::npos)
        return false;
    f.wide = std::atoi(event.c_str() + w + width.size()) >= 90;
    const std::string kind = event.substr(h + how.size(), s - h - how.size());
    f.cut = kind == "cut";
    f.shows = names(event.substr(s + shows.size()));
    return true;
}

bool read_run(const char* timeline_path, const char* summary_path, Run& run)
{
    std::ifstream timeline(timeline_path);
    std::ifstream summary(summary_path);
    if (!timeline || !summary)
        return false;
    for (std::string line; std::getline(timeline, line);) {
        double t = 0;
        std::string event;
        if (!split_line(line, t, event))
            continue;
        Framing f;
        if (event == "camera ready") {
            run.ready = t;
        } else if (parse_framing(event, f)) {
            f.at = t;
            run.framings.push_back(f);
        }
    }
    // "played <first> s to <last> s; ..."
    std::string first;
    std::getline(summary, first);
    double from = 0, to = 0;
    if (std::sscanf(first.c_str(), "played %lf s to %lf s", &from, &to) == 2)
        run.end = to;
    return run.end >= 0;
}

std::vector<std::string> present(const scenario::Scenario& meeting, double t)
{
    std::vector<std::string> out;
    for (const scenario::Person& person : meeting.people)
        if (person.presentAt(t))
            out.push_back(person.name);
    return out;
}

bool shows_all(const Framing& f, const std::vector<std::string>& people)
{
    return std::all_of(people.begin(), people.end(), [&](const std::string& name) {
        return std::find(f.shows.begin(), f.shows.end(), name) != f.shows.end();
    });
}

std::string list(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "nobody" : text;
}

// Seconds as the timeline writes them.
std::string at(double t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", t);
    return text;
}

// The framing on show at t; none before the first.
const Framing* shown_at(const Run& run, double t)
{
    const Framing* shown = nullptr;
    for (const Framing& f : run.framings)
        if (f.at <= t)
            shown = &f;
    return shown;
}

} // namespace

int main(int argc, char** argv)
{
    const char* no_talker_reason = nullptr;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--no-talker-checks") == 0) {
        no_talker_reason = argv[2];
        first = 3;
    }
    if (argc - first != 3) {
        std::fprintf(stderr, "usage: framing-check [--no-talker-checks REASON] SCENARIO TIMELINE SUMMARY\n");
        return 2;
    }
    scenario::Scenario meeting;
    try {
        meeting = scenario::loadScenario(argv[first]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "framing-check: %s\n", error.what());
        return 2;
    }
    Run run;
    if (!read_run(argv[first + 1], argv[first + 2], run)) {
        std::fprintf(stderr, "framing-check: cannot read the run from %s and %s\n", argv[first + 1], argv[first + 2]);
        return 2;
    }
    int failures = 0;
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "framing-check: %s\n", what.c_str());
        ++failures;
    };
    if (run.ready < 0 || run.framings.empty()) {
        fail("the camera never came up or never showed a framing");
        return 1;
    }

    // The director's times: it holds a new framing newFrameLock long, needs
    // minTimeActiveSpeaker of speech for a speaker, and keeps one
    // activeSpeakerExpiry after they stop. The timeline's framings are
    // seen settled up to half a second late.
    const double hold = seconds(director::newFrameLock);
    const double speaker = seconds(director::minTimeActiveSpeaker);
    const double expiry = seconds(director::activeSpeakerExpiry);
    constexpr double SEEN = 0.5;
    // The clients reach the stand-ins and the director hears its first
    // samples within this long of the camera coming up.
    constexpr double SETTLING = 5;

    const Framing& opening = run.framings.front();
    if (!shows_all(opening, present(meeting, opening.at)))
        fail("the first framing at " + at(opening.at) + " s shows " + list(opening.shows) + ", not " +
             list(present(meeting, opening.at)));
    for (const Framing& f : run.framings)
        if (f.wide && !shows_all(f, present(meeting, f.at)))
            fail("the overview at " + at(f.at) + " s shows " + list(f.shows) + ", not " + list(present(meeting, f.at)));

    // The room when nobody talks, looked at every half second.
    const double quiet_for = expiry + hold + SEEN;
    for (double t = run.ready + SETTLING + quiet_for; t <= run.end; t += 0.5) {
        bool quiet = true;
        for (const scenario::Person& person : meeting.people)
            for (const scenario::Span& span : person.talks)
                if (span.from <= t && span.to > t - quiet_for)
                    quiet = false;
        if (!quiet)
            continue;
        const Framing* f = shown_at(run, t);
        const std::vector<std::string> people = present(meeting, t);
        // Someone walking in is framed once the detector has held them.
        bool arrived = true;
        for (const scenario::Person& person : meeting.people)
            if (person.presentAt(t) && !person.presentAt(t - quiet_for))
                arrived = false;
        if (!arrived)
            continue;
        if (people.empty() ? !f->wide : !shows_all(*f, people)) {
            fail("at " + at(t) + " s nobody has talked for " + at(quiet_for) + " s, yet the framing shows " +
                 list(f->shows) + (people.empty() ? " and not the room" : "") + ", not " + list(people));
            break;
        }
    }

    if (no_talker_reason) {
        std::printf("framing-check: talker checks left out: %s\n", no_talker_reason);
    } else {
        const double within = speaker + hold + SEEN;
        for (const scenario::Person& person : meeting.people)
            for (const scenario::Span& span : person.talks) {
                if (span.from < run.ready + SETTLING || span.from + within > run.end || span.to - span.from < within)
                    continue;
                bool framed = false;
                for (double t = span.from; t <= span.from + within && !framed; t += 0.1) {
                    const Framing* f = shown_at(run, t);
                    framed =
                        f && !f->wide && std::find(f->shows.begin(), f->shows.end(), person.name) != f->shows.end();
                }
                if (!framed)
                    fail(person.name + " talks from " + at(span.from) + " s but is not framed close by " +
                         at(span.from + within) + " s");
            }
    }

    for (size_t i = 1; i < run.framings.size(); ++i)
        if (run.framings[i].cut && run.framings[i].at - run.framings[i - 1].at < hold - SEEN)
            fail("a cut at " + at(run.framings[i].at) + " s comes " + at(run.framings[i].at - run.framings[i - 1].at) +
                 " s after the framing before");

    std::printf("framing-check: %zu framings from %.1f s to %.1f s, %d expectation%s not met\n", run.framings.size(),
                run.ready, run.end, failures, failures == 1 ? "" : "s");
    return failures == 0 ? 0 : 1;
}
