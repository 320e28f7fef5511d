/*
 * A background thread polls one directory for a request file and has the board save its picture
 * under the name the file holds. The name is checked before it is joined to the directory. The
 * request file disappears once it has been dealt with, which tells the requester that it may look
 * for the result.
 */
#include "camera_launcher/picture_requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "camera_launcher/cpu_meter.h"

namespace camera_launcher {

namespace {

// A plain file name in the picture directory, never a path.
bool valid_name(const std::string& name)
{
    const std::string suffix = ".png";
    // The length test comes first: it rules out a bare ".png" and keeps the subtraction below from
    // wrapping around.
    if (name.size() <= suffix.size() || name.size() > 128 || name[0] == '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

} // namespace

PictureRequests::PictureRequests(board::Board& board, std::string directory)
    : board_(board), directory_(std::move(directory))
{
}

PictureRequests::~PictureRequests()
{
    stop();
}

bool PictureRequests::serve_once()
{
    const std::string request = directory_ + "/" + REQUEST_FILE;
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; O_NOFOLLOW makes
    // a symbolic link fail here.
    const int fd = open(request.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // No request waiting is the usual case on a pass and stays silent.
        if (errno != ENOENT)
            std::fprintf(stderr, "camera-sim: %s: %s\n", request.c_str(), std::strerror(errno));
        return false;
    }
    char text[256];
    const ssize_t length = read(fd, text, sizeof text);
    close(fd);
    std::string name(text, length > 0 ? static_cast<size_t>(length) : 0);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    if (!valid_name(name)) {
        std::fprintf(stderr, "camera-sim: picture request refused: not a file name ending in .png\n");
    } else {
        std::string error;
        if (!board_.save_picture(directory_ + "/" + name, &error))
            std::fprintf(stderr, "camera-sim: picture not saved: %s\n", error.c_str());
    }
    // Reached after a refusal or a failed save too; otherwise the next pass would serve the same
    // request again.
    unlink(request.c_str());
    return true;
}

void PictureRequests::start()
{
    stopping_ = false;
    thread_ = std::thread([this] {
        name_this_thread("sim-pictures");
        while (!stopping_) {
            serve_once();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
}

void PictureRequests::stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

} // namespace camera_launcher
