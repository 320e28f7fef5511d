// Draws and saves the timeline's pictures on a thread of its own, in the
// order they were taken, so that taking one costs the timeline only the
// copy of what it shows: drawing and encoding a picture take a good part
// of a second, during which the timeline would not see the crop registers
// change.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "board/picture.h"

namespace camera_launcher {

class PictureWriter {
public:
    explicit PictureWriter(std::string directory);
    ~PictureWriter();
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    // Saves what `frame` shows as `name` in the directory, soon.
    void add(board::PictureRenderer frame, std::string name);
    // Returns once every picture added has been saved or has failed, and
    // stops the thread; nothing may be added after.
    void finish();
    // The pictures saved so far.
    int saved();

private:
    void run();

    std::string directory_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::pair<board::PictureRenderer, std::string>> queue_;
    bool finishing_ = false;
    int saved_ = 0;
    std::thread thread_;
};

} // namespace camera_launcher
