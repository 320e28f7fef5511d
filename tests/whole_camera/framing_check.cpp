// framing-check: judges a whole-camera run the way a camera operator would,
// from what the camera put out (its timeline of framing changes, read from
// the crop registers) against the scenario it played.
//
//     framing-check [--no-talker-checks REASON] [--codec CODEC_TIMELINE CLOCK]
//                   [--camera-log EVENT_LOG CLOCK] SCENARIO TIMELINE SUMMARY
//
// With --codec it also judges what the codec heard over the codec link (the
// codec stand-in's timeline; CLOCK holds the UTC time of day of the
// scenario's second given beside it and that moment on the machine's
// monotonic clock, in seconds since boot, which puts both on one clock; the
// timeline's own UTC stamps are for the reader only, as the wall clock may
// step during a run):
// - Every framing the codec hears for the main pipeline is the one the crop
//   registers show about then (same lens, same crop), and every framing
//   change the registers show was announced to the codec.
// - Every crop the metadata reports is the framing last announced.
// - No two framings the codec hears differ sooner than the director holds a
//   new framing, less the time a cut onto another lens waits for its focus.
// - Talkers count from when the codec started tracking, and not before the
//   camera first reported people in the room to the codec; a talker is
//   framed close when a framing the codec heard, narrower than half the
//   wide lens's view, holds the talker's whole face. A talker whose voice
//   the tracker cannot tell from a neighbour's is framed by any framing
//   but the overview that holds their whole face: the director may keep
//   both as speakers and show both.
// - Every person the metadata reports in view, seated, is reported at
//   about the distance the person sits from the camera.
// - Everyone present is in the overview: the first framing once the camera
//   is up, and every framing as wide as the sensor, shows all of them.
// - The room is framed when nobody talks: once nobody has talked for longer
//   than the director keeps a speaker, the framing shows everyone present,
//   or in an empty room, once the director has kept the last framing its
//   while after everybody left, the whole sensor.
// - A talker is framed close within the director's times of starting; a
//   framing on screen that already shows the talker, not close, may be
//   kept as the director keeps one of medium quality.
// - No cut comes sooner after the last framing change than the director
//   holds a new framing, less the time a cut onto another lens waits for
//   its focus.
// With --camera-log it reads the camera's event log, each line stamped with
// the seconds since boot, for when the director asked for each framing and
// when the application reported it shown: the holds above are then judged
// from the director's requests, and each framing must be shown within the
// focus wait and a loaded machine's lag of its request.
// Each failed expectation is one line on standard error; the exit status is
// 0 when all hold, 1 when one does not, 2 when the files cannot be read.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"
#include "director/Position.h"
#include "director/TimerConfig.h"
#include "scenario/PinholeLens.h"
#include "scenario/Scenario.h"
#include "scenario/SpeakerHold.h"
#include "scenario/StatisticsScene.h"

namespace {

struct Framing {
    double at = 0;
    // When the crop started to change: the start of a move, else `at`.
    double started = 0;
    char lens = '?';
    // Centre across the sensor, -1 to 1, and the share of its width.
    double x = 0;
    double share = 0;
    bool wide = false;
    bool cut = false;
    std::vector<std::string> shows;
};

// The centre of a full-width crop, as the camera's timeline writes it.
constexpr double HALF_SENSOR = 2528;
// A crop this share of the wide lens's width or more shows the room.
constexpr double OVERVIEW_SHARE = 0.9;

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
    f.share = std::atoi(event.c_str() + w + width.size()) / 100.0;
    f.wide = f.share >= OVERVIEW_SHARE;
    const std::string kind = event.substr(h + how.size(), s - h - how.size());
    f.cut = kind == "cut";
    int centre = 0;
    if (std::sscanf(event.c_str(), "framing: lens %c, centre %d", &f.lens, &centre) != 2)
        return false;
    // The timeline gives the centre in half pixels of the sensor's width.
    f.x = centre / HALF_SENSOR - 1;
    double from = 0;
    if (std::sscanf(kind.c_str(), "move from %lf", &from) == 1)
        f.started = from;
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
            if (f.started == 0)
                f.started = t;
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

// What the codec heard, on the scenario's clock.
struct CodecFraming {
    double at = 0;
    char lens = '?';
    double x = 0, y = 0, w = 0;
};

struct CodecMetadataCrop {
    double at = 0;
    int camera = -1;
    double x = 0, y = 0, w = 0;
    // The main framing announced last before it, if any.
    std::optional<CodecFraming> framing;
};

// A person the metadata reports, on the sensor of the crop's camera.
struct CodecRegion {
    double at = 0;
    int camera = -1;
    int id = 0;
    bool speaking = false;
    bool visible = false;
    double x = 0, y = 0, distance = 0;
};

struct CodecRun {
    double tracking = -1;
    // When the codec first heard of a face in the room.
    double people = -1;
    double end = -1;
    std::vector<CodecFraming> framings;
    std::vector<CodecMetadataCrop> crops;
    std::vector<CodecRegion> regions;
};

bool time_of_day(const std::string& text, double& seconds)
{
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(text.c_str(), "%2d:%2d:%lf", &h, &m, &s) != 3)
        return false;
    seconds = h * 3600 + m * 60 + s;
    return true;
}

// The scenario's clock file: "<UTC time of day> <scenario second> <seconds
// since boot>". Gives the seconds since boot at the scenario's second 0.
bool read_origin(const char* clock_path, double& origin)
{
    std::ifstream clock(clock_path);
    std::string wall;
    double scenario_second = 0, since_boot = 0, wall_origin = 0;
    if (!(clock >> wall >> scenario_second >> since_boot) || !time_of_day(wall, wall_origin))
        return false;
    origin = since_boot - scenario_second;
    return true;
}

bool read_codec(const char* timeline_path, const char* clock_path, CodecRun& run)
{
    std::ifstream timeline(timeline_path);
    double origin = 0;
    if (!timeline || !read_origin(clock_path, origin))
        return false;
    for (std::string line; std::getline(timeline, line);) {
        double t = 0;
        int used = 0;
        char stamp[16] = {};
        if (std::sscanf(line.c_str(), "%15s +%lf %n", stamp, &t, &used) != 2 || used == 0)
            continue;
        t -= origin;
        const std::string event = line.substr(static_cast<size_t>(used));
        run.end = t;
        CodecFraming f;
        f.at = t;
        int faces = 0;
        if (event == "sent start_tracking") {
            run.tracking = t;
        } else if (std::sscanf(event.c_str(), "face_count %d", &faces) == 1) {
            if (faces > 0 && run.people < 0)
                run.people = t;
        } else if (event.rfind("framing main ", 0) == 0) {
            const size_t crop = event.find(" crop=");
            if (std::sscanf(event.c_str(), "framing main lens=%c", &f.lens) != 1 || crop == std::string::npos ||
                std::sscanf(event.c_str() + crop, " crop=x:%lf y:%lf w:%lf", &f.x, &f.y, &f.w) != 3)
                continue;
            const CodecFraming* last = run.framings.empty() ? nullptr : &run.framings.back();
            if (!last || last->lens != f.lens || last->x != f.x || last->y != f.y || last->w != f.w)
                run.framings.push_back(f);
        } else if (event.rfind("metadata ", 0) == 0) {
            const size_t crops = event.find(" crops(");
            const size_t first = event.find("[camera=", crops);
            if (crops == std::string::npos || first == std::string::npos)
                continue;
            CodecMetadataCrop c;
            c.at = t;
            if (std::sscanf(event.c_str() + first, "[camera=%d type=%*d x=%lf y=%lf w=%lf", &c.camera, &c.x, &c.y,
                            &c.w) != 4)
                continue;
            if (!run.framings.empty())
                c.framing = run.framings.back();
            run.crops.push_back(c);
            // "[id=1 speaking=false visible=true x=-0.401 y=-0.273 w=0.034 h=0.035 dist=4.68]"
            for (size_t r = event.find("[id=", first); r != std::string::npos; r = event.find("[id=", r + 1)) {
                CodecRegion region;
                region.at = t;
                region.camera = c.camera;
                char speaking[8] = {}, visible[8] = {};
                if (std::sscanf(event.c_str() + r,
                                "[id=%d speaking=%7[a-z] visible=%7[a-z] x=%lf y=%lf w=%*f h=%*f dist=%lf", &region.id,
                                speaking, visible, &region.x, &region.y, &region.distance) != 6)
                    continue;
                region.speaking = std::strcmp(speaking, "true") == 0;
                region.visible = std::strcmp(visible, "true") == 0;
                run.regions.push_back(region);
            }
        }
    }
    return true;
}

// What the camera's event log says of the main picture, on the scenario's
// clock: when the director asked for a framing on a lens, and when the
// application reported one shown.
struct CameraLog {
    struct Event {
        double at = 0;
        char lens = '?';
    };
    std::vector<Event> requests;
    std::vector<Event> reports;
};

// The log's lines are stamped with the seconds since boot.
bool read_camera_log(const char* log_path, const char* clock_path, CameraLog& log)
{
    std::ifstream in(log_path);
    double origin = 0;
    if (!in || !read_origin(clock_path, origin))
        return false;
    for (std::string line; std::getline(in, line);) {
        double t = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "%lf %n", &t, &used) != 1 || used == 0)
            continue;
        CameraLog::Event e;
        e.at = t - origin;
        const std::string event = line.substr(static_cast<size_t>(used));
        // "Director[1]: [SingleSpeaker] onActiveSpeaker : Reframe : TraditionalCloseUp : R : (..."
        size_t asked = std::string::npos;
        for (const char* how : {" : Reframe : ", " : Forced reframe : "})
            if (const size_t found = event.find(how); found != std::string::npos)
                asked = event.find(" : ", found + std::strlen(how));
        if (event.rfind("Director[", 0) == 0 && asked != std::string::npos && asked + 3 < event.size()) {
            e.lens = event[asked + 3];
            log.requests.push_back(e);
        } else if (std::sscanf(event.c_str(), "report framing: 0 %c", &e.lens) == 1) {
            log.reports.push_back(e);
        }
    }
    return true;
}

// How long after the director asked for it the application reported the
// framing seen at `seen`: the last report on that lens by then, answering
// the director's last request before it, when nothing else came between.
std::optional<double> shown_after_request(const CameraLog& log, double seen, char lens)
{
    const CameraLog::Event* report = nullptr;
    for (const CameraLog::Event& r : log.reports)
        if (r.at <= seen && r.lens == lens)
            report = &r;
    if (!report)
        return std::nullopt;
    const CameraLog::Event* request = nullptr;
    for (const CameraLog::Event& q : log.requests)
        if (q.at <= report->at)
            request = &q;
    if (!request || request->lens != lens)
        return std::nullopt;
    for (const CameraLog::Event& r : log.reports)
        if (r.at > request->at && r.at < report->at)
            return std::nullopt;
    return report->at - request->at;
}

// The crop registers and the codec's framing agree on lens and crop; the
// registers' width is a rounded percentage, and their centre leaves out
// the roll the crop carries.
bool same_crop(const Framing& shown, const CodecFraming& heard)
{
    return shown.lens == heard.lens && std::abs(shown.share - heard.w / 2) <= 0.03 &&
           std::abs(shown.x - heard.x) <= 0.05;
}

// The board's lens of a lens letter, in the order W R C L.
int lens_index(char lens)
{
    const std::string order = "WRCL";
    const size_t at = order.find(lens);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

// The face of `person` as lens `lens` draws it: centre and half its width,
// in units of half the sensor's width; none when the lens does not see it.
struct FaceOnSensor {
    double x = 0, y = 0, half = 0;
};

std::optional<FaceOnSensor> face_on(const scenario::Scenario& meeting, const scenario::Person& person, double t,
                                    char lens)
{
    const int index = lens_index(lens);
    if (index < 0 || !person.presentAt(t))
        return std::nullopt;
    const scenario::PinholeLens pinhole = scenario::PinholeLens::board(index);
    const scenario::Point at = person.positionAt(t);
    const auto centre = pinhole.project(at, meeting.room);
    if (!centre)
        return std::nullopt;
    return FaceOnSensor{centre->x, centre->y, pinhole.widthOnSensor(at, meeting.room, scenario::faceWidth) / 2};
}

// A framing the codec heard shows all of the person's face (drawn about as
// high as wide) on a 16:9 crop, and less than `widest` degrees of the room.
bool frames_face(const scenario::Scenario& meeting, const CodecFraming& f, const scenario::Person& person, double t,
                 double widest)
{
    const int index = lens_index(f.lens);
    if (index < 0)
        return false;
    const double degrees = 180 / M_PI;
    const double lens_view = scenario::PinholeLens::board(index).horizontalFov();
    const double view = 2 * std::atan(f.w / 2 * std::tan(lens_view / 2 / degrees)) * degrees;
    if (view >= widest)
        return false;
    const auto face = face_on(meeting, person, t, f.lens);
    return face && std::abs(face->x - f.x) + face->half <= f.w / 2 &&
           std::abs(face->y - f.y) + face->half <= f.w / 2 * 9 / 16;
}

// Close is less than half the wide lens's view.
bool frames_close(const scenario::Scenario& meeting, const CodecFraming& f, const scenario::Person& person, double t)
{
    return frames_face(meeting, f, person, t, scenario::PinholeLens::board(0).horizontalFov() / 2);
}

// The metadata's lens numbering.
int metadata_camera(char lens)
{
    const std::string order = "WLRC";
    const size_t at = order.find(lens);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

std::string describe(const CodecFraming& f)
{
    char text[96];
    std::snprintf(text, sizeof text, "lens %c crop x %.3f y %.3f w %.3f", f.lens, f.x, f.y, f.w);
    return text;
}

std::string describe(const Framing& f)
{
    char text[96];
    std::snprintf(text, sizeof text, "lens %c centre x %.3f width %.0f%%", f.lens, f.x, f.share * 100);
    return text;
}

// A voice cannot tell apart people closer together, as the camera sees
// them, than the scatter of its own direction: the director may frame the
// neighbour first and needs one more frame lock to correct itself.
bool voice_ambiguous(const scenario::Scenario& meeting, const scenario::Person& talker, double from, double to)
{
    for (double t = from; t <= to; t += 0.5) {
        const float azimuth = meeting.facePosition(talker, t).azimuth();
        for (const scenario::Person& other : meeting.people)
            if (&other != &talker && other.presentAt(t) &&
                std::abs(meeting.facePosition(other, t).azimuth() - azimuth) < 2 * meeting.noise.audioJitter)
                return true;
    }
    return false;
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
    static const char usage[] = "usage: framing-check [--no-talker-checks REASON] [--codec CODEC_TIMELINE CLOCK]\n"
                                "                     [--camera-log EVENT_LOG CLOCK] SCENARIO TIMELINE SUMMARY\n";
    static const char* const options[] = {"--no-talker-checks REASON", "--codec CODEC_TIMELINE",
                                          "--camera-log EVENT_LOG", nullptr};
    if (const int status = cmdline_check(argc, argv, usage, options, CMDLINE_OPERANDS_END_OPTIONS); status >= 0)
        return status;
    const char* no_talker_reason = nullptr;
    const char* codec_timeline = nullptr;
    const char* codec_clock = nullptr;
    const char* camera_log_path = nullptr;
    const char* camera_log_clock = nullptr;
    int first = 1;
    for (;;) {
        if (argc - first > 1 && std::strcmp(argv[first], "--no-talker-checks") == 0) {
            no_talker_reason = argv[first + 1];
            first += 2;
        } else if (argc - first > 2 && std::strcmp(argv[first], "--codec") == 0) {
            codec_timeline = argv[first + 1];
            codec_clock = argv[first + 2];
            first += 3;
        } else if (argc - first > 2 && std::strcmp(argv[first], "--camera-log") == 0) {
            camera_log_path = argv[first + 1];
            camera_log_clock = argv[first + 2];
            first += 3;
        } else {
            break;
        }
    }
    if (argc - first != 3) {
        std::fputs(usage, stderr);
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
    CodecRun codec;
    if (codec_timeline && !read_codec(codec_timeline, codec_clock, codec)) {
        std::fprintf(stderr, "framing-check: cannot read the codec's side from %s and %s\n", codec_timeline,
                     codec_clock);
        return 2;
    }
    CameraLog camera_log;
    if (camera_log_path && !read_camera_log(camera_log_path, camera_log_clock, camera_log)) {
        std::fprintf(stderr, "framing-check: cannot read the camera's event log from %s and %s\n", camera_log_path,
                     camera_log_clock);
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
    const double keep = seconds(director::noPeopleKeepFramingDuration);
    const double medium = seconds(director::mediumFraming);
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
        // Once everybody has left, the director keeps the last framing
        // noPeopleKeepFramingDuration long from when it sees the room empty.
        bool emptied = false;
        for (const scenario::Person& person : meeting.people)
            if (people.empty() && person.presentAt(t - keep - hold - SEEN))
                emptied = true;
        if (emptied)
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
        const double wide_view = scenario::PinholeLens::board(0).horizontalFov() / 2 * M_PI / 180;
        const double overview = 2 * std::atan(OVERVIEW_SHARE * std::tan(wide_view)) * 180 / M_PI;
        // The camera follows talkers once a codec has started tracking, and
        // can frame nobody before its director tracks people: on a loaded
        // machine the first faces may reach it later than SETTLING.
        const double listening = std::max(std::max(run.ready, codec.tracking) + SETTLING, codec.people);
        int judged = 0;
        for (const scenario::Person& person : meeting.people)
            for (const scenario::Span& span : person.talks) {
                // Someone already talking when the camera starts listening
                // counts from then.
                const double from = std::max(span.from, listening);
                // A voice the tracker cannot tell from a neighbour's may keep
                // both as speakers: the director then shows both, and may
                // take the other first.
                const bool ambiguous = voice_ambiguous(meeting, person, from, from + within);
                double allowed = within + (ambiguous ? hold : 0);
                // The director takes a speaker only after it has heard them
                // minTimeActiveSpeaker long, and keeps a framing on screen
                // then that already shows them, not close, as of medium
                // quality for up to mediumFraming.
                const Framing* taken = shown_at(run, from + speaker + SEEN);
                if (taken && !taken->wide &&
                    std::find(taken->shows.begin(), taken->shows.end(), person.name) != taken->shows.end())
                    allowed += medium;
                if (from + allowed > run.end || span.to - from < allowed ||
                    scenario::voiceHoldsLastTalker(meeting, person, from))
                    continue;
                ++judged;
                bool framed = false;
                for (double t = from; t <= from + allowed && !framed; t += 0.1) {
                    if (codec_timeline) {
                        // What the codec heard last, allowing for the link's lag.
                        const CodecFraming* heard = nullptr;
                        for (const CodecFraming& f : codec.framings)
                            if (f.at <= t + SEEN)
                                heard = &f;
                        framed = heard && (frames_close(meeting, *heard, person, t) ||
                                           (ambiguous && frames_face(meeting, *heard, person, t, overview)));
                    } else {
                        const Framing* f = shown_at(run, t);
                        framed =
                            f && !f->wide && std::find(f->shows.begin(), f->shows.end(), person.name) != f->shows.end();
                    }
                }
                if (!framed)
                    fail(person.name + " talks from " + at(span.from) + " s but is not framed close by " +
                         at(from + allowed) + " s");
            }
        std::printf("framing-check: %d talk%s long enough to be framed from %.1f s on\n", judged,
                    judged == 1 ? "" : "s", listening);
    }

    // The director holds a framing from when it asks for it, but the camera
    // shows a cut onto another lens only once that lens has focused, up to
    // LENS_FOCUS later; the framing after such a cut may then come that much
    // sooner on screen without the director having cut early. With the
    // camera's event log the lag of each framing behind its request is
    // known, and the hold is judged from the requests: a loaded machine
    // delays a lens's focus, or any framing, by more.
    constexpr double LENS_FOCUS = 1.0;
    auto held = [&](auto const& framings, size_t i) {
        const bool focused_first = i >= 2 && framings[i - 1].lens != framings[i - 2].lens;
        double lag = focused_first ? LENS_FOCUS : 0;
        const auto before = shown_after_request(camera_log, framings[i - 1].at, framings[i - 1].lens);
        const auto after = shown_after_request(camera_log, framings[i].at, framings[i].lens);
        if (before && after)
            lag = std::max(lag, *before - *after);
        return hold - SEEN - lag;
    };
    // The application shows what the director asks for within the focus
    // wait, and a loaded machine's lag.
    constexpr double SHOWN = LENS_FOCUS + 2.5;
    for (const CameraLog::Event& report : camera_log.reports)
        if (const auto lag = shown_after_request(camera_log, report.at, report.lens); lag && *lag > SHOWN) {
            fail("the camera reported the framing the director asked for at " + at(report.at - *lag) + " s " +
                 at(*lag) + " s later");
            break;
        }
    for (size_t i = 1; i < run.framings.size(); ++i)
        if (run.framings[i].cut && run.framings[i].at - run.framings[i - 1].at < held(run.framings, i))
            fail("a cut at " + at(run.framings[i].at) + " s comes " + at(run.framings[i].at - run.framings[i - 1].at) +
                 " s after the framing before");

    if (codec_timeline) {
        if (codec.tracking < 0 || codec.framings.empty())
            fail("the codec never started tracking or never heard a framing");
        // The crop registers settle a little after the codec hears of a
        // change; the codec may hear of one a little after it started. On a
        // loaded machine (the tests run side by side) the register watch
        // and the link each lag by up to a second more.
        constexpr double EARLY = 1.0, LATE = 2.5;
        for (const CodecFraming& heard : codec.framings) {
            bool seen = false;
            for (size_t i = 0; i < run.framings.size() && !seen; ++i) {
                const double until = i + 1 < run.framings.size() ? run.framings[i + 1].started : run.end;
                seen = same_crop(run.framings[i], heard) && run.framings[i].started <= heard.at + LATE &&
                       until >= heard.at - EARLY;
            }
            if (!seen && heard.at + LATE <= run.end) {
                const Framing* shown = shown_at(run, heard.at + LATE);
                fail("the codec heard " + describe(heard) + " at " + at(heard.at) + " s, but the crop registers show " +
                     (shown ? describe(*shown) : std::string("nothing")));
            }
        }
        for (const Framing& shown : run.framings) {
            if (shown.started < codec.tracking + 1 || shown.at > codec.end - 1)
                continue;
            const bool heard = std::any_of(codec.framings.begin(), codec.framings.end(), [&](const CodecFraming& f) {
                return same_crop(shown, f) && f.at >= shown.started - LATE && f.at <= shown.at + EARLY;
            });
            if (!heard)
                fail("the crop registers changed to " + describe(shown) + " at " + at(shown.at) +
                     " s, and the codec heard of no such framing");
        }
        // Each person the metadata reports in view is placed at about the
        // distance the person sits at: the director judges it from the
        // detector's square, so a face drawn or reported at the wrong size
        // shows here. Only people seated for a while are judged, and each
        // region by the person nearest it on the crop's lens.
        constexpr double DISTANCE_SHARE = 0.25, NEAR = 0.1, STILL = 3, VOICE_PULL = 5;
        int misplaced = 0, placed = 0;
        for (const CodecRegion& region : codec.regions) {
            const char lens = region.camera >= 0 && region.camera < 4 ? "WLRC"[region.camera] : '?';
            if (!region.visible)
                continue;
            const scenario::Person* nearest = nullptr;
            double best = NEAR;
            for (const scenario::Person& person : meeting.people) {
                const auto face = face_on(meeting, person, region.at, lens);
                const double off = face ? std::hypot(face->x - region.x, face->y - region.y) : NEAR;
                if (off < best) {
                    best = off;
                    nearest = &person;
                }
            }
            if (!nearest)
                continue;
            bool still = nearest->presentAt(region.at - STILL);
            for (double back = 0; back <= STILL && still; back += 0.1)
                still = nearest->speedAt(region.at - back) == 0;
            // A voice the director matches to a person also draws that
            // person's distance towards its own: a neighbour of a talker, or
            // someone a talker walked past, may be placed at the talker's
            // distance for a while.
            bool beside_talker = false;
            for (const scenario::Person& other : meeting.people)
                for (const scenario::Span& talk : other.talks)
                    for (double t = std::max(talk.from, region.at - VOICE_PULL);
                         &other != nearest && t <= std::min(talk.to, region.at) && !beside_talker; t += 0.1)
                        beside_talker = other.presentAt(t) && std::abs(meeting.facePosition(other, t).azimuth() -
                                                                       meeting.facePosition(*nearest, t).azimuth()) <
                                                                  4 + 2 * meeting.noise.audioJitter;
            if (!still || beside_talker)
                continue;
            ++placed;
            const double truth = meeting.facePosition(*nearest, region.at).distance();
            if (std::abs(region.distance - truth) > DISTANCE_SHARE * truth && misplaced++ == 0) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "metadata at %.1f s places %s (id %d) %.2f m away; %s sits %.2f m from the camera",
                              region.at, nearest->name.c_str(), region.id, region.distance, nearest->name.c_str(),
                              truth);
                fail(text);
            }
        }
        if (misplaced > 1)
            std::fprintf(stderr, "framing-check: %d of %d metadata regions in all are misplaced in depth\n", misplaced,
                         placed);
        int mismatched = 0;
        for (const CodecMetadataCrop& crop : codec.crops) {
            if (!crop.framing)
                continue;
            const CodecFraming& f = *crop.framing;
            if (crop.camera != metadata_camera(f.lens) || std::abs(crop.x - f.x) > 0.01 ||
                std::abs(crop.y - f.y) > 0.01 || std::abs(crop.w - f.w) > 0.01) {
                if (mismatched++ == 0) {
                    char text[160];
                    std::snprintf(text, sizeof text, "metadata at %.1f s reports camera %d crop x %.3f y %.3f w %.3f, ",
                                  crop.at, crop.camera, crop.x, crop.y, crop.w);
                    fail(text + std::string("while the framing announced last is ") + describe(f));
                }
            }
        }
        if (mismatched > 1)
            std::fprintf(stderr, "framing-check: %d metadata crops in all do not match the framing\n", mismatched);
        for (size_t i = 1; i < codec.framings.size(); ++i)
            if (codec.framings[i].at - codec.framings[i - 1].at < held(codec.framings, i))
                fail("the codec heard a new framing at " + at(codec.framings[i].at) + " s, " +
                     at(codec.framings[i].at - codec.framings[i - 1].at) + " s after the one before");
        std::printf("framing-check: the codec heard %zu framings and %zu metadata crops\n", codec.framings.size(),
                    codec.crops.size());
    }

    std::printf("framing-check: %zu framings from %.1f s to %.1f s, %d expectation%s not met\n", run.framings.size(),
                run.ready, run.end, failures, failures == 1 ? "" : "s");
    return failures == 0 ? 0 : 1;
}
