#include "exposure_backend/exposure_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "kvpath/regular_file.h"
#include "logging/hlog.h"

namespace {

int debugPrintLevel = 0;
bool debugLogOn = false;
FILE* fp = nullptr;
// The console and the frame loop both print.
std::mutex fileLock;

void vprint(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    vhlog_debug(format, args);
    std::lock_guard lock(fileLock);
    if (debugLogOn && fp) {
        vfprintf(fp, format, copy);
        fflush(fp);
    }
    va_end(copy);
}

} // namespace

void exposure_logger_debug_print(int level, const char* format, ...)
{
    if (debugPrintLevel < level)
        return;
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void exposure_logger_error_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    vprint(format, args);
    vhlog_error(format, copy);
    va_end(copy);
    va_end(args);
}

int exposure_logger_debug_get_level()
{
    return debugPrintLevel;
}
void exposure_logger_debug_set_level(int level)
{
    debugPrintLevel = level;
}

void exposure_logger_file_store_start()
{
    std::lock_guard lock(fileLock);
    if (fp)
        return;
    // /tmp is shared: never follow a link or wait on a FIFO planted there,
    // keep the file private.
    const int fd = kvpath_open_regular_for_writing("/tmp/exposure.log", O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    fp = fdopen(fd, "w");
    if (!fp) {
        ::close(fd);
        return;
    }
    debugLogOn = true;
}

void exposure_logger_file_store_stop()
{
    std::lock_guard lock(fileLock);
    debugLogOn = false;
    if (fp)
        fclose(fp);
    fp = nullptr;
}
