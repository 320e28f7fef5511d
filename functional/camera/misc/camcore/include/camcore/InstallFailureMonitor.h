// Watches, once a package has been handed to the installer, for the
// installer's failure report and then restarts the system. A successful
// installation restarts the system by itself, so the watch has no end of its
// own.
#pragma once

#include <functional>

#include "director/Scheduler.h"
#include "logging/logger.h"

class InstallFailureMonitor {
public:
    // `restart` replaces the system restart, for tests; by default the file
    // systems are synced and the system restarts.
    InstallFailureMonitor(director::Scheduler& scheduler, logging::Logger& logger, std::function<void()> restart = {});

    // Checks at once and then once a second. A second start runs a second
    // chain of checks.
    void startCheckForInstallationFailure();
    void checkForFailure();
    // True when the installer has left a reason in its failure report.
    bool checkFileForFailure();
    void rebootSystem();

private:
    director::Scheduler& scheduler_;
    logging::Logger& logger_;
    std::function<void()> restart_;
};
