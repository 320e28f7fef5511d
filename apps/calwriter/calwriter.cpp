#include "calwriter.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "calibration.h"
#include "cmdline/cmdline.h"
#include "comcore/console_output.h"
#include "eeprom/eeprom.h"
#include "tumbel_runtime/tumbel_clock.h"
#include "tumbel_runtime/tumbel_runtime.h"

namespace {

constexpr const char* DEVICE = "production";
constexpr const char* PARTITION = "calibdata";
constexpr const char* FOCUS_HEADER = "zone,zoom,focus\n";
constexpr const char* const WB_HEADERS[] = {
    "d-r whitebalance command=print\n",
    "diagnostic-run whitebalance command=print\n",
    "wbcalib-print\n",
};
constexpr int LINE = 256;
// What the focus fields hold: 16-bit positions.
constexpr long long POSITION_MAX = 0xFFFF;

int print_stdout(console_output*, const char* format, va_list args)
{
    return std::vfprintf(stdout, format, args);
}

int puts_stdout(console_output*, const char* text)
{
    return std::printf("%s", text);
}

int write_stdout(console_output*, const char* data, unsigned length)
{
    return static_cast<int>(std::fwrite(data, 1, length, stdout));
}

console_output console = {print_stdout, puts_stdout, write_stdout, 0, 0};

int msleep_on_clock(unsigned ms)
{
    tumbel_clock_msleep(ms);
    return 0;
}

const char usage_text[] = "usage: calwriter <filename> | -d\n"
                          "read calibration data from file and store in EEPROM\n"
                          "-d:  Only print current EEPROM data\n";

void usage()
{
    std::fputs(usage_text, stdout);
}

bool read_line(FILE* file, char (&line)[LINE])
{
    if (std::fgets(line, LINE, file) != nullptr)
        return true;
    std::printf("Error, failed to read line\n");
    return false;
}

bool is_wb_calib_data_header(const char* line)
{
    for (const char* header : WB_HEADERS)
        if (std::strcmp(line, header) == 0)
            return true;
    return false;
}

int load_focus_calibration_data(FILE* file)
{
    char line[LINE];
    if (!read_line(file, line))
        return -1;
    if (std::strcmp(line, FOCUS_HEADER) != 0) {
        std::printf("Error, failed to read header for focus calibration data\n");
        return -1;
    }
    for (int i = 0; i < CALIB_FOCUS_ZONES; ++i) {
        if (!read_line(file, line))
            return -1;
        unsigned zone;
        int zoom, focus;
        if (std::sscanf(line, "%u,%d,%d", &zone, &zoom, &focus) != 3) {
            std::printf("Error, did not find 3 values (offset/pos/val)  as expected\n");
            return -1;
        }
        if (zone > CALIB_FOCUS_ZONES - 1) {
            std::printf("Error, zone is outiscide the range 0 to %u (%u)\n", CALIB_FOCUS_ZONES - 1, zone);
            return -1;
        }
        // Widened: a hostile offset must not wrap into a plausible position.
        const long long zoom_pos = (static_cast<long long>(zoom) + 1024) * 4;
        const long long focus_pos = static_cast<long long>(focus) + 4096;
        if (zoom_pos < 0 || zoom_pos > POSITION_MAX || focus_pos < 0 || focus_pos > POSITION_MAX) {
            std::printf("Error, zoom or focus offset out of range (%d,%d)\n", zoom, focus);
            return -1;
        }
        if (set_focus_offset(static_cast<int>(zone), static_cast<int>(zoom_pos), static_cast<int>(focus_pos)) != 0) {
            std::printf("Error, failed to set focus offset in eeprom\n");
            return -1;
        }
    }
    return 0;
}

int load_wb_calib_data(FILE* file)
{
    char line[LINE];
    if (!read_line(file, line))
        return -1;
    if (!is_wb_calib_data_header(line)) {
        std::printf("Error, failed to read header for wb calibration data\n");
        return -1;
    }
    for (int ref = 0; ref < 3; ++ref) {
        for (int pos = 0; pos < 3; ++pos) {
            if (!read_line(file, line))
                return -1;
            int rgb[3];
            if (std::sscanf(line, "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) != 3) {
                std::printf("Error, did not find 3 values (r/g/b) as expected\n");
                return -1;
            }
            if (set_white_calib_ref(ref, pos, rgb) != 0) {
                std::printf("Error, failed to set wb ref in eeprom\n");
                return -1;
            }
        }
    }
    for (int pos = 0; pos < 3; ++pos) {
        if (!read_line(file, line))
            return -1;
        float gain[3];
        if (std::sscanf(line, "%f,%f,%f", &gain[0], &gain[1], &gain[2]) != 3) {
            std::printf("Error, did not find 3 gain values for iris pos %d as expected\n", pos);
            return -1;
        }
        if (set_white_calib_gain(pos, gain) != 0) {
            std::printf("Error, failed to set wb gain in eeprom\n");
            return -1;
        }
    }
    for (int pos = 0; pos < 3; ++pos) {
        if (!read_line(file, line))
            return -1;
        unsigned iris;
        if (std::sscanf(line, "%x", &iris) != 1) {
            std::printf("Error, did not find 1 iris pos as expected\n");
            return -1;
        }
        if (iris > INT_MAX || set_white_calib_iris_pos(pos, static_cast<int>(iris)) != 0) {
            std::printf("Error, failed to set wb iris pos in eeprom\n");
            return -1;
        }
    }
    if (!read_line(file, line))
        return -1;
    unsigned sno;
    if (std::sscanf(line, "%u", &sno) != 1) {
        std::printf("Error, did not find golden sno as expected\n");
        return -1;
    }
    if (sno > INT_MAX || set_white_calib_golden_sno(static_cast<int>(sno)) != 0) {
        std::printf("Error, failed to set wb golden sno in eeprom\n");
        return -1;
    }
    if (!read_line(file, line))
        return -1;
    int procedure;
    if (std::sscanf(line, "%d", &procedure) != 1) {
        std::printf("Error, did not find procedure no as expected\n");
        return -1;
    }
    if (set_white_calib_procedure_number(procedure) != 0) {
        std::printf("Error, failed to set wb procedure no in eeprom\n");
        return -1;
    }
    return 0;
}

// The EEPROM may hold text that makes a record just written read back as
// something else (a record without its line end, an older duplicate of the
// key): the load is good only when everything written reads back.
bool reads_back(bool wb_only)
{
    char found[64];
    const int row = eeprom_read_back_sb(wb_only ? CALIB_FOCUS_ZONES : 0, found, sizeof found);
    if (row < 0)
        return true;
    if (row >= CALIB_KEYS)
        std::printf("Error, failed to read back calibration data from eeprom\n");
    else if (found[0] == '\0')
        std::printf("Error, %s does not read back from eeprom\n", eeprom_data_list[row].key);
    else
        std::printf("Error, %s reads back as \"%s\" instead of \"%s\"\n", eeprom_data_list[row].key, found,
                    eeprom_data_list[row].value);
    return false;
}

void dump()
{
    if (eeprom_init_read_only() != 0) {
        std::printf("Error, failed to initialize EEPROM on sensor board\n");
        return;
    }
    eeprom_partition* part = get_partition(DEVICE, PARTITION);
    if (part != nullptr && part->size > 0) {
        std::vector<uint8_t> data(part->size);
        eeprom_read_partition_data(DEVICE, PARTITION, data.data(), data.size());
        if (part->format == EEPROM_FORMAT_BINARY) {
            for (size_t i = 0; i < data.size(); ++i) {
                if (i % 16 == 0)
                    con_out(&console, "%4d: ", static_cast<int>(i));
                con_out(&console, "%02x ", data[i]);
                if (i % 16 == 15)
                    con_out(&console, "\n");
            }
        } else if (part->format == EEPROM_FORMAT_ASCII) {
            data.back() = 0;
            con_puts(&console, reinterpret_cast<const char*>(data.data()));
        } else {
            con_out(&console, "Unknown content type\n");
        }
    }
    eeprom_exit();
}

void erase()
{
    if (eeprom_init() != 0) {
        std::printf("Error, failed to initialize EEPROM on sensor board\n");
        return;
    }
    if (eeprom_erase_partition(DEVICE, PARTITION) != 0)
        std::printf("Failed to erase eeprom production partition calibdata");
    eeprom_exit();
}

void load(const char* name)
{
    FILE* file = std::fopen(name, "re");
    if (file == nullptr) {
        std::printf("Error, failed to open file %s\n", name);
        return;
    }
    char line[LINE];
    bool wb_only = false;
    if (read_line(file, line)) {
        wb_only = is_wb_calib_data_header(line);
        if (wb_only)
            std::printf("Info: Only loading white calibration data\n");
    }
    std::rewind(file);
    if (eeprom_init() != 0) {
        std::printf("Error, failed to initialize EEPROM on sensor board\n");
        std::fclose(file);
        return;
    }
    if ((wb_only || load_focus_calibration_data(file) == 0) && load_wb_calib_data(file) == 0 && reads_back(wb_only))
        std::printf("OK\n");
    eeprom_exit();
    std::fclose(file);
}

} // namespace

int calwriter_main(int argc, char** argv)
{
    static const char* const options[] = {"-d", "-e", nullptr};
    if (const int status = cmdline_check(argc, argv, usage_text, options, 0); status >= 0)
        return status;
    tumbel_runtime_init();
    eeprom_set_msleep(msleep_on_clock);
    if (argc != 2)
        usage();
    else if (std::strcmp(argv[1], "-d") == 0)
        dump();
    else if (std::strcmp(argv[1], "-e") == 0)
        erase();
    else
        load(argv[1]);
    // Callers judge success by the final "OK".
    return 0;
}
