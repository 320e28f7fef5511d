#include "motorserial.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cmdline/cmdline.h"
#include "motor/motor.h"
#include "tumbel_runtime/tumbel_runtime.h"

namespace {

// The drive's own text: "No ser#" only when the read fails, so a drive
// that holds 0 prints its prefix and eight zeros.
void read_serial(int id, char* text, size_t size)
{
    uint32_t serial = 0;
    if (motor_get_serial(id, &serial) != 0)
        snprintf(text, size, "%s", "No ser#");
    else
        motor_format_serial(id, serial, text, size);
}

} // namespace

int motorserial_main(int argc, char** argv)
{
    static const char usage[] = "usage: motorserial -p | -t\n-p: pan motor, -t: tilt motor\n";
    static const char* const options[] = {"-p", "-t", nullptr};
    if (const int status = cmdline_check(argc, argv, usage, options, 0); status >= 0)
        return status;
    tumbel_runtime_init();
    if (argc != 2) {
        fputs(usage, stderr);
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
