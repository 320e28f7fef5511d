/*
 * Lays out a temporary system root with fixed identity files, and plays the receiving end of
 * service notifications through a bound Unix datagram socket that a test polls.
 */
#include "testsupport/camera_root.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "testsupport/netns_fixture.h"

namespace testsupport {

bool seed_camera_root(TempSysroot& root)
{
    // openssl does not create the directory of its -out file, so this comes first.
    root.mkdir("/config/dh");
    if (!shell("openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out " +
               root.path("/config/dh/param_2048.pem") + " 2>/dev/null"))
        return false;
    root.write("/run/hwconfig/target", "camera-board-3\n");
    root.write("/run/hwconfig/msno", "SN000042\n");
    root.write("/run/hwconfig/pcb", "73-100746\n");
    root.write("/run/hwconfig/ver", "2\n");
    root.write("/mnt/base/active/vcinfo.txt", "Revision: v1-0-g0000000\n");
    root.write("/mnt/base/active/version", "jnc1.0.0.1 00 2026-01-01\n");
    root.mkdir("/config/sysconfig");
    root.mkdir("/tmp");
    root.mkdir("/sys/class/hwmon/hwmon0");
    return true;
}

// path_ is built from dir_, so dir_ must stay declared before it.
NotifySocket::NotifySocket() : path_(dir_.path() + "/notify")
{
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the byte held back keep the name terminated.
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

NotifySocket::~NotifySocket()
{
    if (fd_ >= 0)
        close(fd_);
}

// A failed setup, a timeout and an empty datagram all give an empty string.
std::string NotifySocket::receive(int limit_ms) const
{
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, limit_ms) != 1)
        return {};
    char buffer[256];
    // Each call consumes one whole datagram, and bytes past 256 are dropped.
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

} // namespace testsupport
