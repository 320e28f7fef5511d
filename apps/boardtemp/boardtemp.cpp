// boardtemp: the temperatures of the main board (two sensor chips and the
// FPGA's own sensor) and of the sensor board, one line each.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmdline/cmdline.h"
#include "fpga/fpgareg.h"
#include "kvpath/sysroot.h"
#include "tumbel_runtime/tumbel_clock.h"
#include "tumbel_runtime/tumbel_runtime.h"

namespace {

constexpr unsigned CTRL = 0x0;
constexpr unsigned STATUS = 0x4;
constexpr unsigned MEASURED = 0x8;
constexpr int MAX_POLLS = 20;

volatile uint32_t* temp_sense_reg(unsigned offset)
{
    return reinterpret_cast<volatile uint32_t*>(static_cast<char*>(mempmap.cam0.temp_sense) + offset);
}

} // namespace

extern "C" {

int temp_sense_start_read(void)
{
    *temp_sense_reg(CTRL) = 1;
    return 0;
}

int temp_sense_read_abort(void)
{
    *temp_sense_reg(CTRL) = 2;
    return 0;
}

int temp_sense_read_in_progress(void)
{
    return static_cast<int>(*temp_sense_reg(STATUS) & 1u);
}

int temp_sense_read_done(void)
{
    return static_cast<int>((*temp_sense_reg(STATUS) >> 1) & 1u);
}

int temp_sense_measured_temp(void)
{
    return static_cast<int>(*temp_sense_reg(MEASURED));
}

// Wraps rather than overflows for a register value near the bottom of an
// int, as the register word itself would.
int temp_sense_conv_to_celsius(int raw)
{
    return static_cast<int>(static_cast<unsigned>(raw) - 128u);
}

int fpga_temperature(int* out)
{
    *out = 0;
    temp_sense_start_read();
    int polls = 0;
    int busy;
    do {
        tumbel_clock_msleep(10);
        busy = temp_sense_read_in_progress();
        ++polls;
    } while (busy && polls < MAX_POLLS);
    // The twentieth poll counts as a timeout even when it finds the
    // conversion finished.
    if (polls >= MAX_POLLS)
        return -1;
    if (!temp_sense_read_done()) {
        temp_sense_read_abort();
        return -2;
    }
    *out = temp_sense_conv_to_celsius(temp_sense_measured_temp());
    return 0;
}

// True when the reading was printed, false after "Error".
bool print_temp(const char* label, const char* path)
{
    std::printf("%s", label);
    char line[80] = {};
    bool got = false;
    if (FILE* file = std::fopen(kvpath::sysroot_path(path).c_str(), "re")) {
        got = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
    }
    const size_t length = std::strlen(line);
    if (!got || length == 0 || line[length - 1] != '\n') {
        std::printf("Error\n");
        return false;
    }
    line[length - 1] = '\0';
    errno = 0;
    const long v = std::strtol(line, nullptr, 0);
    // strtol saturates a reading beyond a long: the value printed would not
    // be the one read.
    if (errno == ERANGE) {
        std::printf("Error\n");
        return false;
    }
    // Negated as unsigned: the negation of the smallest long overflows a long.
    const unsigned long magnitude = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    std::printf("%s%lu.%lu C\n", v < 0 ? "-" : "", magnitude / 1000, (magnitude % 1000) / 100);
    return true;
}

} // extern "C"

int main(int argc, char** argv)
{
    static const char usage[] = "usage: boardtemp\n";
    if (const int status = cmdline_check(argc, argv, usage, nullptr, 0); status >= 0)
        return status;
    tumbel_runtime_init();
    int read = 0;
    read += print_temp("Main Board, ADT7411:   ", "/sys/devices/platform/i2c_davinci.1/i2c-1/1-004b/temp1_input");
    read += print_temp("Main Board, LM73:      ", "/sys/devices/platform/i2c_davinci.1/i2c-1/1-0048/temp1_input");
    if (fpgareg_init() != 0) {
        std::printf("Main Board, FPGA:       Error, fpgareg_init() failed\n");
    } else {
        std::printf("Main Board, FPGA:      ");
        int celsius = 0;
        switch (const int result = fpga_temperature(&celsius)) {
        case 0:
            std::printf("%d C\n", celsius);
            ++read;
            break;
        case -1: std::printf("Error: Read timeout\n"); break;
        case -2: std::printf("Error: Read done not set\n"); break;
        default: std::printf("Error: Unknown error %d\n", result); break;
        }
    }
    std::printf("\n");
    read += print_temp("Sensor Board, ADT7411: ", "/sys/devices/platform/ocores-i2c.2/i2c-2/2-004b/temp1_input");
    // Each reading reports its own failure and the others still count; a
    // report with no reading at all is a failure a caller must see.
    return read > 0 ? 0 : 1;
}
