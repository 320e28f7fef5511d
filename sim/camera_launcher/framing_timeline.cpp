/*
 * Follows the running camera by polling: each look reads the system status, the scenario and
 * pipeline 0's crop, prints what changed and queues pictures. observe() is one look, repeated by
 * the thread that start() creates; FramingWatch decides when a crop counts as a new framing, and
 * the free functions work out whom it shows. The looks gather spans, counters and times in members
 * without a lock, so stop() joins the thread before it drains the picture writer and writes the
 * summary.
 */
#include "camera_launcher/framing_timeline.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "board/pipeline.h"
#include "camera_launcher/cpu_meter.h"
#include "kvpath/sysroot.h"
#include "scenario/PinholeLens.h"
#include "scenario/StatisticsScene.h"

namespace camera_launcher {

namespace {

// Indexed by sensor number, so the order of the letters matters.
constexpr const char LENS_NAMES[] = "WRCL";

// Sensor 0 gives "W"; a number without a letter stays readable, as 4 gives "?4".
std::string lens_name(uint32_t sensor)
{
    return sensor < 4 ? std::string(1, LENS_NAMES[sensor]) : "?" + std::to_string(sensor);
}

std::string joined(const std::vector<std::string>& names, const char* none)
{
    if (names.empty())
        return none;
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string seconds(double t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", t);
    return text;
}

} // namespace

// At a zoom of 8192 one output pixel covers one input pixel, so the share is output width over
// input width; 16384 doubles it.
double crop_width_share(const board::Board::Crop& crop)
{
    return crop.zoom / 8192.0 * board::Pipeline::OUTPUT_WIDTH / board::Pipeline::INPUT_WIDTH;
}

std::vector<std::string> framed_people(const scenario::Scenario& meeting, double t, const board::Board::Crop& crop)
{
    std::vector<std::string> names;
    // Leaves before the number is used to pick a lens.
    if (crop.sensor >= 4)
        return names;
    // The crop's centre is in half input pixels; its zoom is input pixels per
    // output pixel in 1/8192.
    const double scale = crop.zoom / 8192.0;
    const double half_width = board::Pipeline::OUTPUT_WIDTH / 2 * scale;
    const double half_height = board::Pipeline::OUTPUT_HEIGHT / 2 * scale;
    // A register value of 1001 means input pixel 500.5, so the division must stay in floating
    // point.
    const double cx = crop.x / 2.0, cy = crop.y / 2.0;
    const scenario::PinholeLens lens = scenario::PinholeLens::board(static_cast<int>(crop.sensor));
    for (const scenario::Person& person : meeting.people) {
        if (!person.presentAt(t))
            continue;
        const auto face = lens.project(person.positionAt(t), meeting.room);
        if (!face)
            continue;
        // Sensor units are half the sensor's width, from its centre.
        const double px = (face->x + 1) / 2 * board::Pipeline::INPUT_WIDTH;
        // The vertical offset is scaled by the width as well, because a sensor unit has the same
        // length on both axes.
        const double py = board::Pipeline::INPUT_HEIGHT / 2 + face->y * board::Pipeline::INPUT_WIDTH / 2;
        // Only the projected point has to lie inside, edges included; a face cut by the border
        // still counts here, unlike in framed_close().
        if (std::abs(px - cx) <= half_width && std::abs(py - cy) <= half_height)
            names.push_back(person.name);
    }
    return names;
}

// Works in the same input pixel coordinates as framed_people(), but first rejects crops that are
// too wide and then requires the face with its margin to fit.
std::vector<std::string> framed_close(const scenario::Scenario& meeting, double t, const board::Board::Crop& crop)
{
    std::vector<std::string> names;
    if (crop.sensor >= 4)
        return names;
    const double scale = crop.zoom / 8192.0;
    const double half_width = board::Pipeline::OUTPUT_WIDTH / 2 * scale;
    const double half_height = board::Pipeline::OUTPUT_HEIGHT / 2 * scale;
    const double cx = crop.x / 2.0, cy = crop.y / 2.0;
    const scenario::PinholeLens lens = scenario::PinholeLens::board(static_cast<int>(crop.sensor));
    const double half_sensor = board::Pipeline::INPUT_WIDTH / 2;
    const double degrees = 180 / M_PI;
    // Angles don't shrink in proportion to width, so the crop's share is applied to the tangent of
    // the half angle. Half the width of a 90 degree lens gives 2 * atan(0.5 * 1), about 53
    // degrees, not 45.
    const double view =
        2 * std::atan(half_width / half_sensor * std::tan(lens.horizontalFov() / 2 / degrees)) * degrees;
    // The limit is taken from lens 0 whichever lens the crop is on; a view of exactly half counts
    // as too wide.
    if (view >= scenario::PinholeLens::board(0).horizontalFov() / 2)
        return names;
    for (const scenario::Person& person : meeting.people) {
        if (!person.presentAt(t))
            continue;
        const scenario::Point at = person.positionAt(t);
        const auto face = lens.project(at, meeting.room);
        if (!face)
            continue;
        // The face is drawn about as high as it is wide.
        const double half_face = lens.widthOnSensor(at, meeting.room, scenario::faceWidth) / 2 * half_sensor;
        const double px = (face->x + 1) * half_sensor;
        const double py = board::Pipeline::INPUT_HEIGHT / 2 + face->y * half_sensor;
        // Adding half the face to the distance from the centre tests its outer edge, on both axes.
        if (std::abs(px - cx) + half_face <= half_width && std::abs(py - cy) + half_face <= half_height)
            names.push_back(person.name);
    }
    return names;
}

FramingTimeline::FramingTimeline(board::Board& board, TimelineOptions options, std::FILE* out)
    : board_(board), options_(std::move(options)), out_(out), origin_(std::chrono::steady_clock::now())
{
    next_picture_ = options_.start;
    // Without a picture directory there is no writer, and its absence is what turns off frame
    // copies elsewhere.
    if (!options_.pictures.empty())
        writer_.emplace(options_.pictures);
}

FramingTimeline::~FramingTimeline()
{
    // The thread uses this object, and destroying a joinable std::thread would end the program.
    stop();
}

void FramingTimeline::line(double t, const std::string& text)
{
    std::fprintf(out_, "%7.1f s  %s\n", t, text.c_str());
    std::fflush(out_);
}

void FramingTimeline::picture(double t, const char* kind)
{
    if (writer_)
        save(board_.frame(), t, kind);
}

// Needs a writer: picture() checks for it, and observe() holds a first frame only when there is
// one. At 12.34 s with "-framing" the name is "0012.3s-framing.png"; the zero padding keeps names
// in time order when sorted.
void FramingTimeline::save(board::PictureRenderer frame, double t, const char* kind)
{
    char name[64];
    std::snprintf(name, sizeof name, "%06.1fs%s.png", t, kind);
    writer_->add(std::move(frame), name);
}

// Both vectors run parallel to the scenario's people. Someone close at 10.0, 10.05 and 10.1 s,
// absent at 10.15 and back at 12.0 gets the spans 10.0-10.1 and one starting at 12.0.
void FramingTimeline::follow_close(double t, const board::Board::Crop& crop)
{
    const std::vector<scenario::Person>& people = options_.scenario->people;
    close_.resize(people.size());
    close_open_.resize(people.size(), false);
    const std::vector<std::string> close = framed_close(*options_.scenario, t, crop);
    for (size_t i = 0; i < people.size(); ++i) {
        if (std::find(close.begin(), close.end(), people[i].name) == close.end()) {
            close_open_[i] = false;
        } else if (close_open_[i]) {
            close_[i].back().second = t;
        } else {
            close_[i].emplace_back(t, t);
            close_open_[i] = true;
        }
    }
}

void FramingTimeline::observe(double t)
{
    // A negative value marks that no look has happened yet; write_summary() relies on it too.
    if (first_ < 0)
        first_ = t;
    last_ = t;
    // Once READY has been read the file is not looked at again. Setting next_picture_ to now makes
    // this same look take the first periodic picture.
    if (!ready_) {
        std::ifstream status(kvpath::sysroot_path("/run/systemstate/system-status"));
        std::string word;
        if (status >> word && word == "READY") {
            ready_ = true;
            ready_at_ = t;
            next_picture_ = t;
            line(t, "camera ready");
        }
    }

    if (options_.scenario) {
        std::vector<std::string> present, talking;
        for (const scenario::Person& person : options_.scenario->people) {
            if (person.presentAt(t))
                present.push_back(person.name);
            if (person.talkingAt(t))
                talking.push_back(person.name);
        }
        const std::string room = std::to_string(present.size()) + (present.size() == 1 ? " person" : " people") +
                                 (present.empty() ? "" : " (" + joined(present, "") + ")") +
                                 "; talking: " + joined(talking, "nobody");
        // The whole text is compared, so a line appears only when someone comes, goes, starts or
        // stops talking.
        if (room != room_) {
            room_ = room;
            line(t, "room: " + room);
        }
    }

    // Until the camera is up, the crop registers hold what power-on left.
    if (!ready_)
        return;
    const board::Board::Crop crop = board_.crop(0);
    // Each new crop replaces the frame kept before, so during a move the steps on the way are
    // dropped and the frame left at settling is the first one at the final crop.
    if (writer_ && !(frame_crop_ && *frame_crop_ == crop))
        first_frame_ = board_.frame();
    frame_crop_ = crop;
    if (options_.scenario)
        follow_close(t, crop);
    // The change arrives only after the settling time, so the line is stamped later than
    // change->reached, and the people are those framed at the time of this look.
    if (const auto change = watch_.sample(t, crop)) {
        const double share = crop_width_share(change->crop);
        std::vector<std::string> people;
        if (options_.scenario)
            people = framed_people(*options_.scenario, t, change->crop);
        const char* how = change->first ? "first" : change->cut ? "cut" : "move";
        std::ostringstream text;
        text << "framing: lens " << lens_name(change->crop.sensor) << ", centre " << change->crop.x / 2 << ","
             << change->crop.y / 2 << ", width " << std::lround(share * 100) << "% of the sensor (" << how;
        if (!change->first && !change->cut)
            text << " from " << seconds(change->started) << " s";
        text << "); shows " << (options_.scenario ? joined(people, "nobody") : "-");
        line(t, text.str());
        // The first framing is printed but not counted, as nothing was framed before it. Moves are
        // later derived as changes_ less cuts_.
        if (!change->first) {
            ++changes_;
            cuts_ += change->cut ? 1 : 0;
        }
        if (first_frame_)
            save(std::move(*first_frame_), change->reached, "-framing");
        // Moving from the optional leaves it engaged, so it has to be emptied explicitly.
        first_frame_.reset();
    }

    // One picture is taken however many periods have passed: with a period of 5 and a picture due
    // at 10, a look at 21.3 takes one and sets the next to 25. A period of zero would never end
    // the loop, hence the check.
    if (t >= next_picture_ && options_.picture_period > 0) {
        picture(t, "");
        while (next_picture_ <= t)
            next_picture_ += options_.picture_period;
    }
}

void FramingTimeline::start()
{
    origin_ = std::chrono::steady_clock::now();
    stopping_ = false;
    thread_ = std::thread([this] {
        // The "sim-" prefix makes CpuMeter count this thread as the simulator's.
        name_this_thread("sim-timeline");
        while (!stopping_) {
            const std::chrono::duration<double> since = std::chrono::steady_clock::now() - origin_;
            // With a clock file the time comes from it alone, and origin_ is not used for the
            // scenario time.
            observe(options_.start + (options_.clock ? options_.clock->elapsed() : since.count()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

// May be called more than once, as the destructor does after an explicit call; summarised_ keeps
// the summary to one. The join comes first because nothing may be added to the writer after
// finish().
void FramingTimeline::stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (!summarised_) {
        summarised_ = true;
        // The summary counts the pictures once they are all on disk.
        if (writer_) {
            writer_->finish();
            pictures_ = writer_->saved();
        }
        write_summary();
    }
}

void FramingTimeline::write_summary()
{
    // Without a single look there is no played time to report, so no file is created.
    if (options_.summary.empty() || first_ < 0)
        return;
    std::ofstream out(options_.summary);
    out << "played " << seconds(first_) << " s to " << seconds(last_) << " s";
    if (ready_)
        out << "; camera ready at " << seconds(ready_at_) << " s";
    else
        out << "; the camera never came up";
    out << "\n";
    out << changes_ << " framing change" << (changes_ == 1 ? "" : "s") << " (" << cuts_ << " cut"
        << (cuts_ == 1 ? "" : "s") << ", " << changes_ - cuts_ << " move" << (changes_ - cuts_ == 1 ? "" : "s") << ")";
    if (!options_.pictures.empty())
        out << "; " << pictures_ << " picture" << (pictures_ == 1 ? "" : "s") << " written";
    out << "\n";
    if (!options_.scenario)
        return;
    // Talks are clipped to the time played: a talk from 5 to 20 s in a run from 10 to 15 s reads
    // 10.0-15.0, and one wholly outside is left out.
    for (const scenario::Person& person : options_.scenario->people) {
        std::string talks;
        for (const scenario::Span& span : person.talks)
            if (span.to > first_ && span.from < last_)
                talks += (talks.empty() ? "" : ", ") + seconds(std::max(span.from, first_)) + "-" +
                         seconds(std::min(span.to, last_));
        std::string framed;
        const size_t index = static_cast<size_t>(&person - options_.scenario->people.data());
        // close_ is still empty if the camera never became ready; the person then reads "never".
        const size_t shots = index < close_.size() ? close_[index].size() : 0;
        for (size_t i = 0; i < shots; ++i)
            framed +=
                (framed.empty() ? "" : ", ") + seconds(close_[index][i].first) + "-" + seconds(close_[index][i].second);
        out << person.name << ": talked " << (talks.empty() ? "never" : talks + " s") << "; framed close "
            << (framed.empty() ? "never"
                               : framed + " s (" + std::to_string(shots) + " shot" + (shots == 1 ? "" : "s") + ")")
            << "\n";
    }
}

} // namespace camera_launcher
