#include <sys/statvfs.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "aaa-stats/aaa_stats.h"
#include "commands_internal.h"
#include "ipp/ipp.h"
#include "kvpath/sysroot.h"
#include "logging/hlog.h"
#include "sensor/sensor.h"
#include "wb_korvane/wb_korvane.h"
#include "wb_osd/wb_osd.h"

using namespace kvshell::detail;

namespace {

constexpr int MAX_DUMP_FRAMES = 3600;
// The overlay views: grid, scope, CIE diagram, small CIE diagram.
constexpr int MAX_OSD_VIEW = 3;
constexpr size_t MAX_DUMP_PATH = 99;
constexpr int STAT_SIZE = 12;
constexpr int FRAME_POLL_MS = 5;
constexpr int FRAME_WAIT_POLLS = 200;

const char* const wb_list[] = {"List of white-balance sub commands:",
                               "info",
                               "mode",
                               "debug",
                               "index",
                               "temp",
                               "smart",
                               "sensor-color-matrix",
                               "tint",
                               "rgb-dump",
                               "osd",
                               "grgb",
                               nullptr};
const char* const usage_info[] = {"usage : ", "white-balance info", "print white balance data", nullptr};
const char* const usage_mode[] = {"usage : ", "white-balance mode <mode>", "mode: auto-0, manual-1, bypass-2",
                                  "switch to automatic or manual mode for white balance", nullptr};
const char* const usage_smart[] = {"usage : ",
                                   "white-balance smart [bitmask]",
                                   "bit 0x001 Blackbody tracking ",
                                   "bit 0x002 Bleckbody banana LUT ",
                                   "bit 0x004 Mix illumination gray ",
                                   "bit 0x008 print GB/BR ratios in osd ",
                                   "bit 0x010 Use wide camera for wb ",
                                   "bit 0x020 No wb matrix ",
                                   "bit 0x040 No Bradford adjustment ",
                                   "bit 0x080 No delta xy adjustment ",
                                   "bit 0x100 use overlap ",
                                   nullptr};
const char* const usage_temp[] = {"usage : ", "white-balance temp <whitepoint>", "whitepoint: 4000K - 7000K", nullptr};
const char* const usage_index[] = {"usage : ", "white-balance index <index>", "index: 0-15",
                                   "set manual index of the white balance algorithm, only valid in manual mode",
                                   nullptr};
const char* const usage_debug[] = {"usage : ", "white-balance debug [on|off]",
                                   "turn on/off debug message of white balance algorithm", nullptr};
const char* const usage_matrix[] = {"usage : ", "white-balance [sensor 1-4][matrix index]",
                                    "selects the xyz2rgb color matrix for the given sensor", nullptr};
const char* const usage_tint[] = {"usage : ", "white-balance tint <index>", "index: -5(pink) - 5(green)",
                                  "set manual tint green/pink", nullptr};
const char* const usage_rgb_dump[] = {"usage :  ",
                                      "rgb-dump [sensor] [filename='/tmp/rgb.dat'] [frames]",
                                      "The rgb data are written to file without buffering, so it's important to use",
                                      "a fast file system to avoid skipping frames. /tmp is recommendend and default.",
                                      "File format is binary 32 bit unsigned. For each frame:",
                                      "   FrameNumber gR gG gB R0 G0 B0 R1 G1 B1 (....) R419 G419 B419",
                                      " 'gR','gG','gB' are digital gain for each channel for the frame 'FrameNumber'.",
                                      nullptr};
const char* const usage_osd[] = {"usage :  ", "white-balance show-mode [on|off]", "show current wb status", nullptr};
const char* const usage_grgb[] = {"usage :  ", "white-balance grgb", nullptr};

int extra(const command_arg* arg)
{
    return arg->argc - 2;
}

int usage(const command_arg* arg, const char* const* lines, int result = 1)
{
    print_lines(arg, lines);
    return result;
}

// A setter of white balance, whose state the frame loop steps: it runs on
// the event-loop thread with the setter's messages routed to this session.
int set_on_event_loop(const command_arg* arg, std::function<void()> setter)
{
    DebugRouting routing(arg);
    return run_on_event_loop(arg, std::move(setter)) ? 1 : -1;
}

// The setters judge the range of their values and say so; a word that is
// not a number gets the usage, which names the range.
int wb_one_number(const command_arg* arg, const char* const* lines, int (*setter)(int),
                  console::IntegerBase base = console::IntegerBase::Decimal)
{
    const std::optional<int> value = extra(arg) == 1 ? parse_int(arg->argv[2], INT_MIN, INT_MAX, base) : std::nullopt;
    if (!value)
        return usage(arg, lines);
    return set_on_event_loop(arg, [setter, value = *value] { setter(value); });
}

int wb_info(const command_arg* arg)
{
    if (extra(arg) != 0)
        return usage(arg, usage_info);
    return set_on_event_loop(arg, [] { wb_korvane_info(); });
}

int wb_debug(const command_arg* arg)
{
    if (extra(arg) != 1)
        return usage(arg, usage_debug);
    if (std::strcmp(arg->argv[2], "on") == 0) {
        hlog_debug_enable(session_of(arg));
        return run_on_event_loop(arg, [] { wb_korvane_debug_on(); }) ? 1 : -1;
    }
    if (std::strcmp(arg->argv[2], "off") == 0)
        return run_on_event_loop(arg, [] { wb_korvane_debug_off(); }) ? 1 : -1;
    con_puts(channel_of(arg), "Error, parameter must be on or off\n");
    return 1;
}

int wb_color_matrix(const command_arg* arg)
{
    if (extra(arg) == 2) {
        const std::optional<int> sensor = parse_int(arg->argv[2]);
        const std::optional<int> matrix = parse_int(arg->argv[3]);
        if (!sensor || !matrix)
            return usage(arg, usage_matrix);
        return set_on_event_loop(arg,
                                 [sensor = *sensor, matrix = *matrix] { wb_korvane_set_color_matrix(sensor, matrix); });
    }
    if (extra(arg) != 0)
        return usage(arg, usage_matrix);
    auto indices = ask_event_loop<std::array<int, WB_NUM_SENSORS>>(arg, [] {
        std::array<int, WB_NUM_SENSORS> out{};
        for (int s = 0; s < WB_NUM_SENSORS; ++s)
            out[static_cast<size_t>(s)] = wb_korvane_get_color_matrix_index(s);
        return out;
    });
    if (!indices)
        return -1;
    for (int s = 0; s < WB_NUM_SENSORS; ++s)
        con_out(channel_of(arg), "Sensor %d matrix %d\n", s + 1, (*indices)[static_cast<size_t>(s)]);
    con_puts(channel_of(arg), "\n");
    return 1;
}

int wb_tint(const command_arg* arg)
{
    if (extra(arg) != 2)
        return usage(arg, usage_tint);
    const std::optional<int> sensor = parse_int(arg->argv[2]);
    const std::optional<int> tint = parse_int(arg->argv[3]);
    if (!sensor || !tint)
        return usage(arg, usage_tint);
    return set_on_event_loop(arg, [sensor = *sensor, tint = *tint] { wb_korvane_set_manual_tint(sensor, tint); });
}

int wb_osd(const command_arg* arg)
{
    if (extra(arg) != 1 && extra(arg) != 2)
        return usage(arg, usage_osd);
    const char* what = arg->argv[2];
    if (std::strcmp(what, "statusbar") == 0) {
        wb_osd_status_show_statusbar();
    } else if (std::strcmp(what, "off") == 0) {
        wb_osd_status_hide();
    } else {
        const std::optional<int> type = parse_int(what, 0, MAX_OSD_VIEW);
        const std::optional<int> argument = extra(arg) == 2 ? parse_int(arg->argv[3]) : 4;
        if (!type || !argument)
            return usage(arg, usage_osd);
        wb_osd_status_show(*type, *argument);
    }
    return 1;
}

// The maps live in white balance's state, which the frame loop rewrites:
// they are copied there.
int wb_grgb(const command_arg* arg)
{
    if (extra(arg) != 0)
        return usage(arg, usage_grgb);
    constexpr int SIDE = 20;
    using Maps = std::array<uint8_t, 2 * SIDE * SIDE>;
    auto maps = ask_event_loop<std::optional<Maps>>(arg, []() -> std::optional<Maps> {
        const wb_state* wb = wb_korvane_get_obj();
        if (!wb || !wb->sensors[0])
            return std::nullopt;
        Maps out{};
        for (int row = 0; row < SIDE; ++row)
            for (int col = 0; col < SIDE; ++col) {
                const int cell = row * WB_GRID_HEIGHT + col;
                out[static_cast<size_t>(2 * (row * SIDE + col))] = wb->sensors[0]->gr_bin[cell];
                out[static_cast<size_t>(2 * (row * SIDE + col) + 1)] = wb->sensors[0]->gb_bin[cell];
            }
        return out;
    });
    if (!maps)
        return -1;
    if (!*maps) {
        con_puts(channel_of(arg), "White balance is not running\n");
        return -1;
    }
    for (int row = 0; row < SIDE; ++row) {
        for (int col = 0; col < SIDE; ++col)
            con_out(channel_of(arg), "%d/%d ", (**maps)[static_cast<size_t>(2 * (row * SIDE + col))],
                    (**maps)[static_cast<size_t>(2 * (row * SIDE + col) + 1)]);
        con_puts(channel_of(arg), "\n");
    }
    return 1;
}

int wb_banana(const command_arg* arg)
{
    using Map = std::array<char, WB_GRID_WIDTH * WB_GRID_HEIGHT>;
    auto map = ask_event_loop<Map>(arg, [] {
        Map out{};
        for (int y = 0; y < WB_GRID_HEIGHT; ++y)
            for (int x = 0; x < WB_GRID_WIDTH; ++x)
                out[static_cast<size_t>(y * WB_GRID_WIDTH + x)] = wb_korvane_get_smart_matrix_cell(x, y) ? '*' : '.';
        return out;
    });
    if (!map)
        return -1;
    for (int y = 0; y < WB_GRID_HEIGHT; ++y) {
        con_write(channel_of(arg), map->data() + y * WB_GRID_WIDTH, WB_GRID_WIDTH);
        con_puts(channel_of(arg), "\n");
    }
    con_puts(channel_of(arg), "\n");
    return 1;
}

int wb_maxlut(const command_arg* arg)
{
    if (extra(arg) > 1)
        return 1;
    std::optional<long> typed = extra(arg) == 1 ? console::parse_integer(arg->argv[2]) : 1;
    if (!typed)
        return 1;
    const long sensor = *typed < 1 ? 1 : *typed > WB_NUM_SENSORS ? WB_NUM_SENSORS : *typed;
    using Lut = std::array<uint8_t, WB_RATIO_BINS * WB_RATIO_BINS>;
    auto lut = ask_event_loop<std::optional<Lut>>(arg, [index = sensor - 1]() -> std::optional<Lut> {
        const wb_state* wb = wb_korvane_get_obj();
        if (!wb || !wb->sensors[index])
            return std::nullopt;
        Lut out{};
        std::memcpy(out.data(), wb->sensors[index]->max_mask, out.size());
        return out;
    });
    if (!lut)
        return -1;
    if (!*lut) {
        con_puts(channel_of(arg), "White balance is not running\n");
        return -1;
    }
    for (int row = 0; row < WB_RATIO_BINS; ++row) {
        for (int col = 0; col < WB_RATIO_BINS; ++col)
            con_out(channel_of(arg), "%d", (**lut)[static_cast<size_t>(row * WB_RATIO_BINS + col)]);
        con_puts(channel_of(arg), "\n");
    }
    con_puts(channel_of(arg), "\n");
    return 1;
}

// The next frame's statistics: waits for the frame counter to move on.
// False when the commands were released meanwhile: a dump of an hour must
// not run on into the camera's teardown.
bool wait_for_next_frame()
{
    const uint32_t start = get_frame_counter();
    int polls = 0;
    do {
        if (!pause_command(std::chrono::milliseconds(FRAME_POLL_MS)))
            return false;
    } while (++polls < FRAME_WAIT_POLLS && get_frame_counter() == start);
    return true;
}

bool write_words(FILE* file, const uint32_t* words, size_t count)
{
    return std::fwrite(words, sizeof words[0], count, file) == count;
}

int wb_rgb_dump(const command_arg* arg)
{
    const int n = extra(arg);
    if (n > 3)
        return usage(arg, usage_rgb_dump, -5);
    const std::optional<int> typed_sensor = n >= 1 ? parse_int(arg->argv[2], 0, AAA_NUM_SENSORS) : 0;
    const char* file_name = n >= 2 ? arg->argv[3] : "/tmp/rgb.dat";
    const std::optional<long> typed_frames = n >= 3 ? console::parse_integer(arg->argv[4], 0) : 1;
    console_output* co = channel_of(arg);
    if (typed_frames && *typed_frames > MAX_DUMP_FRAMES) {
        con_puts(co, "Max number of dumped frames is 3600\n");
        return -5;
    }
    if (!typed_sensor || !typed_frames || std::strlen(file_name) > MAX_DUMP_PATH)
        return usage(arg, usage_rgb_dump, -5);
    const int sensor = *typed_sensor;
    const long frames = *typed_frames;
    // A named file may be anywhere the camera can write.
    if (n >= 2 && !authorized(arg, kvshell::ADMIN_ROLE))
        return -2;

    con_out(co, "argc:%d\n", arg->argc);
    con_puts(co, "Dump started!\n");
    FILE* file = open_dump_file(file_name);
    if (!file) {
        con_out(co, "Unable to open file %s\n", file_name);
        return -1;
    }
    const int width = wbstat_get_grid_width();
    const int height = wbstat_get_grid_height();
    const int cell_pixels = wbstat_get_grid_cell_width() * wbstat_get_grid_cell_height();
    const uint64_t bytes = rgb_dump_bytes(static_cast<uint64_t>(frames < 0 ? 0 : frames), static_cast<uint64_t>(width),
                                          static_cast<uint64_t>(height));
    struct statvfs fs {};
    if (fstatvfs(fileno(file), &fs) == 0 && !rgb_dump_fits(bytes, fs.f_bsize, fs.f_bfree, fs.f_blocks)) {
        con_puts(co, "Not enough space on device! Require 10% free space after file write.\n");
        con_out(co, "bytes to write = %10llu\n", static_cast<unsigned long long>(bytes));
        con_out(co, "free space     = %10llu\n", static_cast<unsigned long long>(fs.f_bsize) * fs.f_bfree);
        con_out(co, "device space   = %10llu\n", static_cast<unsigned long long>(fs.f_bsize) * fs.f_blocks);
        con_out(co, "wb stat dump h:%d w:%d cellsize:%d statSs:%d sensor:%d\n", height, width, cell_pixels, STAT_SIZE,
                sensor);
        con_puts(co, "File write failed\n");
        std::fclose(file);
        return 1;
    }
    con_out(co, "wb stat dump h:%d w:%d cellsize:%d statSs:%d sensor:%d\n", height, width, cell_pixels, STAT_SIZE,
            sensor);

    auto cells = std::make_unique<wbstat_cell[]>(AAA_GRID_CELLS * AAA_NUM_SENSORS);
    const int black = sensor_blacklevel();
    for (long frame = 0; frame < frames; ++frame) {
        if (!wait_for_next_frame()) {
            std::fclose(file);
            return stopped_by_release(arg);
        }
        if (wbstat_get_all_wb_values(cells.get()) < 0) {
            con_puts(co, "RGB stat no mem\n");
            continue;
        }
        FILE* ratios = open_dump_file("/tmp/grgb.dat");
        if (!ratios) {
            con_puts(co, "Unable to open file /tmp/grgb.dat \n");
            std::fclose(file);
            return -1;
        }
        if (sensor > 0) {
            const uint32_t dump_header[3] = {static_cast<uint32_t>(height), static_cast<uint32_t>(width), 3};
            const uint32_t ratio_header[2] = {static_cast<uint32_t>(height), static_cast<uint32_t>(width)};
            write_words(file, dump_header, 3);
            write_words(ratios, ratio_header, 2);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const wbstat_cell& c = cells[static_cast<size_t>((y * width + x) * AAA_NUM_SENSORS + sensor - 1)];
                    const uint32_t sums[3] = {c.red, c.green, c.blue};
                    write_words(file, sums, 3);
                    const GrgbRatios q = grgb_ratios(c.red, c.green, c.blue, cell_pixels, black);
                    const uint16_t pair[2] = {q.gr, q.gb};
                    std::fwrite(pair, sizeof pair[0], 2, ratios);
                    if (y < 2 && x < 10) {
                        con_out(co, "%d,%d - %d/%d    GB:%.4f/%.4f = %d ", y, x, q.gr, q.gb, q.g, q.b, q.gb);
                        con_out(co, "GR:%.4f/%.4f = %d\n", q.g, q.r, q.gr);
                        con_out(co, "0x%x 0x%x 0x%x R%u G%u B%u  r%.4f g%.4f b%.4f  GB:%d GR:%d\n", c.red, c.green,
                                c.blue, c.red, c.green, c.blue, q.r, q.g, q.b, q.gb, q.gr);
                    }
                }
        }
        std::fclose(ratios);
    }
    std::fclose(file);
    return 1;
}

} // namespace

extern "C" int com_white_balance(const command_arg* arg)
{
    if (com_isHelp(arg->argc, arg->argv))
        return usage(arg, wb_list, 2);
    if (arg->argc < 2)
        return usage(arg, wb_list);
    const char* sub = arg->argv[1];
    if (std::strcmp(sub, "info") == 0)
        return wb_info(arg);
    if (std::strcmp(sub, "mode") == 0)
        return wb_one_number(arg, usage_mode, wb_korvane_set_mode);
    if (std::strcmp(sub, "smart") == 0)
        // A mask, written in hexadecimal by its usage.
        return wb_one_number(arg, usage_smart, wb_korvane_set_smart, console::IntegerBase::DecimalOrHex);
    if (std::strcmp(sub, "temp") == 0)
        return wb_one_number(arg, usage_temp, wb_korvane_set_whitepoint);
    if (std::strcmp(sub, "index") == 0)
        return wb_one_number(arg, usage_index, wb_korvane_set_manual_index);
    if (std::strcmp(sub, "debug") == 0)
        return wb_debug(arg);
    if (std::strcmp(sub, "sensor-color-matrix") == 0)
        return wb_color_matrix(arg);
    if (std::strcmp(sub, "tint") == 0)
        return wb_tint(arg);
    if (std::strcmp(sub, "rgb-dump") == 0)
        return wb_rgb_dump(arg);
    if (std::strcmp(sub, "osd") == 0)
        return wb_osd(arg);
    if (std::strcmp(sub, "grgb") == 0)
        return wb_grgb(arg);
    if (std::strcmp(sub, "banana") == 0)
        return wb_banana(arg);
    if (std::strcmp(sub, "maxlut") == 0)
        return wb_maxlut(arg);
    return usage(arg, wb_list);
}
