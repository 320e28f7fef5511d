#include "motorserial.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "motor/motor.h"
#include "tumbel_runtime/tumbel_runtime.h"

namespace {

// The drive's own text: "No ser#" only when the read fails, so a drive
// that holds 0 prints its prefix and eight zeros.
void read_serial(int id, char* text, size_t size)
{
    uint8_t data[4] = {};
    if (motor_get_param(id, MOTOR_PARAM_SERIAL, data) != 0) {
        snprintf(text, size, "%s", "No ser#");
        return;
    }
    uint32_t v = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                 static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    if ((v >> 24) == 0xFF)
        v &= 0xFFFF;
    snprintf(text, size, "%02d%08u", id == PAN ? 80 : 81, v);
}

} // namespace

int motorserial_main(int argc, char** argv)
{
    tumbel_runtime_init();
    if (argc != 2) {
        fputs("usage: motorserial -p | -t\n-p: pan motor, -t: tilt motor\n", stderr);
        return 0;
    }
    if (motor_init_fd_only() != 0 || motor_error_init() != 0) {
        printf("Failed to init\n");
        return 1;
    }
    int id = strcmp(argv[1], "-p") == 0 ? PAN : (strcmp(argv[1], "-t") == 0 ? TILT : -1);
    if (id >= 0) {
        char text[16];
        read_serial(id, text, sizeof text);
        printf("%s", text);
        fflush(stdout);
    }
    motor_exit_fd_only();
    return 0;
}
