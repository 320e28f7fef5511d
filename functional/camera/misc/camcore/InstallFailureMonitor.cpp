#include "camcore/InstallFailureMonitor.h"

#include <fcntl.h>
#include <sys/reboot.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

namespace {

constexpr const char* install_error_report = "/tmp/install-error";
// Only the first line counts; a report without a line end is not read
// further than this.
constexpr size_t max_reason = 4096;

void restart_system()
{
    sync();
    // Under a system root of its own the program runs on a PC beside the
    // board simulator: restarting would take the host down with it.
    if (!kvpath::sysroot().empty())
        return;
    reboot(RB_AUTOBOOT);
}

} // namespace

InstallFailureMonitor::InstallFailureMonitor(director::Scheduler& scheduler, logging::Logger& logger,
                                             std::function<void()> restart)
    : scheduler_(scheduler), logger_(logger), restart_(restart ? std::move(restart) : restart_system)
{
}

void InstallFailureMonitor::startCheckForInstallationFailure()
{
    checkForFailure();
}

void InstallFailureMonitor::checkForFailure()
{
    if (checkFileForFailure()) {
        rebootSystem();
        return;
    }
    scheduler_.schedule([this] { checkForFailure(); }, std::chrono::nanoseconds(1000000000));
}

bool InstallFailureMonitor::checkFileForFailure()
{
    // The report lies in a directory everybody may write to: a link planted
    // there is not followed.
    int fd = kvpath_open_regular(install_error_report, O_NOFOLLOW);
    if (fd < 0)
        return false;
    std::string reason;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        std::string_view piece(buffer, static_cast<size_t>(n));
        size_t end = piece.find('\n');
        reason.append(piece.substr(0, end));
        if (end != std::string_view::npos || reason.size() >= max_reason)
            break;
    }
    close(fd);
    if (reason.empty())
        return false;
    logger_.error("Installation failure detected: {}!\n", reason);
    return true;
}

void InstallFailureMonitor::rebootSystem()
{
    logger_.info("{}", "Rebooting system due to installation failure...\n");
    restart_();
}
