// What the camera program needs around it in a multi-process test: the files
// of its system root that no simulated device writes, and the socket systemd
// hands a Type=notify service.
#pragma once

#include <string>

#include "testsupport/sysroot_fixture.h"
#include "testsupport/temp_dir.h"

namespace testsupport {

// Writes the board's identity, the running version, the TLS group
// parameters and the directories the camera writes into. False when the
// parameters could not be made.
bool seed_camera_root(TempSysroot& root);

class NotifySocket {
public:
    NotifySocket();
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    const std::string& path() const { return path_; }
    // The next message; empty when none came within the limit.
    std::string receive(int limit_ms) const;
    bool ready(int limit_ms) const { return receive(limit_ms) == "READY=1"; }

private:
    TempDir dir_;
    std::string path_;
    int fd_ = -1;
};

} // namespace testsupport
