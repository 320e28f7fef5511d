// What the image and hardware commands share: the session's channel, usage
// texts, word and number parsing, the role check, the event-loop thread and
// the private dump files.
#pragma once

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "cmdhandler/cmdhandler.h"
#include "comcore/com.h"
#include "comcore/console_number.h"
#include "kvshell/image_commands.h"

namespace kvshell::detail {

inline com_session* session_of(const command_arg* arg)
{
    return static_cast<com_session*>(arg->arg);
}

inline console_output* channel_of(const command_arg* arg)
{
    return com_getco(session_of(arg));
}

const ImageCommandHooks& hooks();

// The lines of a null-terminated array, each followed by a newline.
void print_lines(const command_arg* arg, const char* const* lines);

// `typed` is a non-empty leading part of `word`, in any case.
bool word_matches(const char* typed, const char* word);
// The only word after the sub-command is "?" or "help".
bool sub_help(const command_arg* arg);

// Numbers are read with console::parse_integer and console::parse_real: the
// whole word, in decimal, within the range of what it sets. This is the int
// form, within [low, high].
inline std::optional<int> parse_int(const char* text, int low = INT_MIN, int high = INT_MAX,
                                    console::IntegerBase base = console::IntegerBase::Decimal)
{
    const std::optional<long> value = console::parse_integer(text, low, high, base);
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

// The session's user holds `role`; otherwise prints the refusal.
bool authorized(const command_arg* arg, unsigned role);

// Posts `job` to the event-loop thread and returns at once.
void post_to_event_loop(std::function<void()> job);
// Runs `job` on the event-loop thread and waits for it; false (with a line
// on the channel) when it did not run within the time-out or the commands
// were released. The job may still run later, on state that it owns.
bool run_on_event_loop(const command_arg* arg, std::function<void()> job);
// Waits between the steps of a long command; false, at once, when the
// commands are released: the command then stops.
bool pause_command(std::chrono::microseconds length);
// How a long command ends once a pause gave up: its line on the channel,
// and -1.
int stopped_by_release(const command_arg* arg);
// The same for a job with an answer; none after the time-out.
template <class T>
std::optional<T> ask_event_loop(const command_arg* arg, std::function<T()> job)
{
    auto answer = std::make_shared<std::optional<T>>();
    if (!run_on_event_loop(arg, [answer, job = std::move(job)] { *answer = job(); }))
        return std::nullopt;
    return *answer;
}

// Routes image control's debug output to the session until destroyed,
// unless it was routed already.
class DebugRouting {
public:
    explicit DebugRouting(const command_arg* arg);
    ~DebugRouting();
    DebugRouting(const DebugRouting&) = delete;
    DebugRouting& operator=(const DebugRouting&) = delete;

private:
    bool enabled_here_;
};

// Creates (truncates) a dump file at logical path `logical` for writing,
// mode 0600, never through a symbolic link; null when it cannot.
FILE* open_dump_file(const char* logical);

// An integer from the hardware monitor's attribute, -1 when unreadable.
long hwmon_get_int(const char* attribute);

// The rgb-dump space rule: the bytes the dump writes, and whether the file
// system keeps a tenth of its size free after them. All in 64 bits: a long
// dump writes more than 2 GiB.
uint64_t rgb_dump_bytes(uint64_t frames, uint64_t grid_width, uint64_t grid_height);
bool rgb_dump_fits(uint64_t bytes, uint64_t block_size, uint64_t free_blocks, uint64_t blocks);

// Green/red and green/blue ratios of one white-balance cell as the dump
// writes them; both 0 when red or blue is at or below black.
struct GrgbRatios {
    double r, g, b;
    uint16_t gr, gb;
};
GrgbRatios grgb_ratios(uint32_t red, uint32_t green, uint32_t blue, int cell_pixels, int black_level);

} // namespace kvshell::detail
