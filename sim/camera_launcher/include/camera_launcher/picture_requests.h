// Pictures of the running camera on request: a process that wants one writes
// the picture's file name (letters, digits, '.', '_' and '-', ending in
// ".png") into the file "request" of the picture directory, best through a
// rename so that it is never read half-written. The board's output picture
// is then saved under that name in the same directory and the request file
// removed: once it is gone, the picture is complete.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "board/board.h"

namespace camera_launcher {

class PictureRequests {
public:
    static constexpr const char* REQUEST_FILE = "request";

    PictureRequests(board::Board& board, std::string directory);
    ~PictureRequests();
    PictureRequests(const PictureRequests&) = delete;
    PictureRequests& operator=(const PictureRequests&) = delete;

    // Serves a pending request, if any; true when there was one. A bad
    // request is refused on standard error and removed.
    bool serve_once();
    // Serves requests on a thread of its own, looking every 100 ms.
    void start();
    void stop();

private:
    board::Board& board_;
    std::string directory_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace camera_launcher
