/*
 * Callers queue frames with their names, and one thread encodes them and writes them to disk, so
 * adding a frame does not wait for its file. The queue, the finishing flag and the saved count
 * share one lock.
 */
#include "camera_launcher/picture_writer.h"

#include <cstdio>

#include "camera_launcher/cpu_meter.h"

namespace camera_launcher {

PictureWriter::PictureWriter(std::string directory) : directory_(std::move(directory)), thread_([this] { run(); }) {}

PictureWriter::~PictureWriter()
{
    finish();
}

void PictureWriter::add(board::PictureRenderer frame, std::string name)
{
    {
        std::lock_guard guard(lock_);
        queue_.emplace_back(std::move(frame), std::move(name));
    }
    wake_.notify_one();
}

void PictureWriter::finish()
{
    {
        std::lock_guard guard(lock_);
        finishing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

int PictureWriter::saved()
{
    std::lock_guard guard(lock_);
    return saved_;
}

void PictureWriter::run()
{
    name_this_thread("sim-png-writer");
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return finishing_ || !queue_.empty(); });
        // An empty queue after the wait means finishing was asked for; frames still queued at that
        // point are written first.
        if (queue_.empty())
            return;
        auto [frame, name] = std::move(queue_.front());
        queue_.pop_front();
        // Encoding runs without the lock, so add() and saved() need not wait for it.
        guard.unlock();
        std::string error;
        const bool saved = board::save_png(frame.output(), directory_ + "/" + name, &error);
        if (!saved)
            std::fprintf(stderr, "camera-sim: picture not saved: %s\n", error.c_str());
        guard.lock();
        saved_ += saved ? 1 : 0;
    }
}

} // namespace camera_launcher
