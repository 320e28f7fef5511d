// The camera's timeline as a person in the room follows it: when the camera
// came up, each framing change of the output picture with the lens, the
// crop and who it shows, and who is in the room and talking, as the played
// scenario has it. Pictures of the output are saved at each framing change
// and at a fixed period, each named by the time of the frame it shows: a
// framing change's picture is its first frame, kept until the crop has
// settled there. At the end a summary says, per person, when they talked
// and when a close framing showed their whole face.
//
// Times are scenario seconds: the start given plus the time since the board
// was powered on, the clock the board's scene and the stand-ins play on, or
// since the scenario's clock file says it started.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "board/board.h"
#include "camera_launcher/framing_watch.h"
#include "camera_launcher/picture_writer.h"
#include "scenario/ClockFile.h"
#include "scenario/Scenario.h"

namespace camera_launcher {

struct TimelineOptions {
    std::optional<scenario::Scenario> scenario;
    double start = 0;
    // When the scenario's clock starts; none for when the timeline does.
    std::shared_ptr<scenario::ClockFile> clock;
    // Where pictures go; empty for none.
    std::string pictures;
    double picture_period = 5;
    // The summary's file; empty for none.
    std::string summary;
};

// The people whose faces the crop shows at `t`, in the scenario's order.
std::vector<std::string> framed_people(const scenario::Scenario& meeting, double t, const board::Board::Crop& crop);
// The people whose whole face the crop shows at `t` when it is a close
// framing: narrower than half the wide lens's view, so that a group shot
// on the wide lens frames nobody close.
std::vector<std::string> framed_close(const scenario::Scenario& meeting, double t, const board::Board::Crop& crop);
// The share of the sensor's width the crop shows.
double crop_width_share(const board::Board::Crop& crop);

class FramingTimeline {
public:
    // `out` receives the timeline, a line per event, flushed at once.
    FramingTimeline(board::Board& board, TimelineOptions options, std::FILE* out);
    ~FramingTimeline();
    FramingTimeline(const FramingTimeline&) = delete;
    FramingTimeline& operator=(const FramingTimeline&) = delete;

    // One look at the camera and the room at scenario time `t`.
    void observe(double t);
    // Looks every 50 ms on a thread of its own from now on.
    void start();
    // Stops looking and writes the summary.
    void stop();

private:
    void line(double t, const std::string& text);
    void picture(double t, const char* kind);
    void save(board::PictureRenderer frame, double t, const char* kind);
    void follow_close(double t, const board::Board::Crop& crop);
    void write_summary();

    board::Board& board_;
    TimelineOptions options_;
    std::FILE* out_;
    FramingWatch watch_{0.3};
    bool ready_ = false;
    double ready_at_ = -1;
    double first_ = -1;
    double last_ = 0;
    std::string room_;
    double next_picture_ = 0;
    int pictures_ = 0;
    int changes_ = 0;
    int cuts_ = 0;
    // Per person of the scenario, the spans of seconds a close framing
    // showed their whole face; the last one still open while it does.
    std::vector<std::vector<std::pair<double, double>>> close_;
    std::vector<bool> close_open_;
    // The crop the registers hold and the first frame that showed it.
    std::optional<board::Board::Crop> frame_crop_;
    std::optional<board::PictureRenderer> first_frame_;
    // Draws and saves the pictures, so that looking goes on meanwhile.
    std::optional<PictureWriter> writer_;
    std::chrono::steady_clock::time_point origin_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    bool summarised_ = false;
};

} // namespace camera_launcher
