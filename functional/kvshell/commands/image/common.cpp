#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "commands_internal.h"
#include "hwmon_sysfs/hwmon_sysfs.h"
#include "kvpath/regular_file.h"
#include "logging/hlog.h"
#include "reactor/RemoteInvoker.h"

namespace kvshell {

namespace {

ImageCommandHooks installed;

// What the commands' waits end on besides their own event.
struct Waits {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
};

Waits& waits()
{
    static Waits instance;
    return instance;
}

} // namespace

void image_commands_set_hooks(ImageCommandHooks hooks)
{
    installed = std::move(hooks);
    std::lock_guard lock(waits().mutex);
    waits().released = false;
}

void image_commands_release()
{
    std::lock_guard lock(waits().mutex);
    waits().released = true;
    waits().changed.notify_all();
}

namespace detail {

const ImageCommandHooks& hooks()
{
    return installed;
}

void print_lines(const command_arg* arg, const char* const* lines)
{
    com_usage(session_of(arg), lines);
}

bool word_matches(const char* typed, const char* word)
{
    const size_t length = std::strlen(typed);
    return length > 0 && length <= std::strlen(word) && strncasecmp(typed, word, length) == 0;
}

bool sub_help(const command_arg* arg)
{
    return arg->argc == 3 && (std::strcmp(arg->argv[2], "?") == 0 || std::strcmp(arg->argv[2], "help") == 0);
}

bool authorized(const command_arg* arg, unsigned role)
{
    void* shell = com_getSession(session_of(arg));
    const bool ok = hooks().is_authorized ? hooks().is_authorized(shell, role) : shell == nullptr;
    if (!ok)
        con_puts(channel_of(arg), "You are not authorized to run this command\n");
    return ok;
}

void post_to_event_loop(std::function<void()> job)
{
    if (hooks().post)
        hooks().post(std::move(job));
    else
        RemoteInvoker::enqueue(job);
}

bool run_on_event_loop(const command_arg* arg, std::function<void()> job)
{
    Waits& shared = waits();
    // Shared with the job, so a job that runs after the wait gave up still
    // finds its state.
    auto done = std::make_shared<bool>(false);
    bool released = false;
    {
        std::unique_lock lock(shared.mutex);
        released = shared.released;
    }
    if (!released) {
        post_to_event_loop([&shared, done, job = std::move(job)] {
            job();
            std::lock_guard lock(shared.mutex);
            *done = true;
            shared.changed.notify_all();
        });
        std::unique_lock lock(shared.mutex);
        shared.changed.wait_for(lock, hooks().event_loop_timeout, [&] { return *done || shared.released; });
        if (*done)
            return true;
        released = shared.released;
    }
    con_puts(channel_of(arg), released ? "The event loop has ended\n" : "Timed out waiting for the event loop\n");
    return false;
}

bool pause_command(std::chrono::microseconds length)
{
    Waits& shared = waits();
    std::unique_lock lock(shared.mutex);
    return !shared.changed.wait_for(lock, length, [&] { return shared.released; });
}

int stopped_by_release(const command_arg* arg)
{
    con_puts(channel_of(arg), "Stopped: the camera is shutting down\n");
    return -1;
}

DebugRouting::DebugRouting(const command_arg* arg) : enabled_here_(!hlog_is_debug_enabled())
{
    if (enabled_here_)
        hlog_debug_enable(session_of(arg));
}

DebugRouting::~DebugRouting()
{
    if (enabled_here_)
        hlog_debug_disable();
}

FILE* open_dump_file(const char* logical)
{
    // A device or a pipe is no place for a dump, and is refused before it
    // could make the open wait.
    const int fd = kvpath_open_regular_for_writing(logical, O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    // An existing file keeps its owner's mode.
    if (fchmod(fd, 0600) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (!file)
        close(fd);
    return file;
}

long hwmon_get_int(const char* attribute)
{
    char logical[512];
    hwmon_sysfs_file_path(attribute, logical, sizeof logical);
    FILE* file = kvpath_fopen_attribute(logical);
    if (!file)
        return -1;
    long value = -1;
    if (std::fscanf(file, "%ld", &value) != 1)
        value = -1;
    std::fclose(file);
    return value;
}

uint64_t rgb_dump_bytes(uint64_t frames, uint64_t grid_width, uint64_t grid_height)
{
    return 16 * frames * (12 * grid_width * grid_height + 1);
}

bool rgb_dump_fits(uint64_t bytes, uint64_t block_size, uint64_t free_blocks, uint64_t blocks)
{
    const uint64_t free_bytes = block_size * free_blocks;
    const uint64_t device_bytes = block_size * blocks;
    return free_bytes >= bytes + device_bytes / 10;
}

GrgbRatios grgb_ratios(uint32_t red, uint32_t green, uint32_t blue, int cell_pixels, int black_level)
{
    const double e = cell_pixels / 4.0;
    const double black = black_level * e;
    GrgbRatios out{};
    out.r = (red - black) / e;
    out.g = (green - 2 * black) / (2 * e);
    out.b = (blue - black) / e;
    // A dark or saturated cell can give a ratio outside 16 bits; it is kept
    // at the nearest end rather than wrapped.
    auto ratio = [](double value) {
        const double rounded = std::round(value);
        return static_cast<uint16_t>(rounded < 0 ? 0 : rounded > 65535 ? 65535 : rounded);
    };
    if (out.r > 0 && out.b > 0) {
        out.gr = ratio(out.g * 200 / (out.r * 14));
        out.gb = ratio(out.g * 200 / (out.b * 24));
    }
    return out;
}

} // namespace detail
} // namespace kvshell
