// netmsg: the command-line face of the network-manager daemon. Each line of
// standard input goes to the daemon as one datagram and its reply is printed
// as received.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "cmdline/cmdline.h"

namespace {

constexpr int kSendWaitMs = 1000;
constexpr int kReplyWaitMs = 10000;
constexpr size_t kLineSize = 128;
constexpr size_t kReplySize = 1024;

int wait_for(int fd, short events, int timeout_ms)
{
    pollfd p{fd, events, 0};
    int n;
    while ((n = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    return n;
}

// Replies that came after their line had timed out would otherwise be read
// as the answer to the next line.
void drain_stale_replies(int fd)
{
    char buf[kReplySize];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0 || errno == EINTR) {
    }
}

// Connecting before each line makes the kernel refuse datagrams to us from
// anyone but the daemon, and follows a daemon that was restarted.
bool send_line(int fd, const sockaddr_un& peer, const char* line)
{
    const auto* addr = reinterpret_cast<const sockaddr*>(&peer);
    if (connect(fd, addr, sizeof peer) != 0 || sendto(fd, line, strlen(line), 0, addr, sizeof peer) < 0) {
        perror("netmsg: sendto()");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string usage = std::string("usage: ") + argv[0] + " <socket>\n";
    if (const int status = cmdline_check(argc, argv, usage.c_str(), nullptr, 0); status >= 0)
        return status;
    if (argc != 2) {
        fputs(usage.c_str(), stderr);
        return 1;
    }
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    if (strlen(argv[1]) > sizeof peer.sun_path - 1) {
        fprintf(stderr, "Socket name too long: %s\n", argv[1]);
        return 1;
    }
    strcpy(peer.sun_path, argv[1]);

    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("netmsg: socket() failed");
        return 1;
    }
    sockaddr_un self{};
    self.sun_family = AF_UNIX;
    snprintf(self.sun_path + 1, sizeof self.sun_path - 1, "ifwarden-client-%d", int(getpid()));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        perror("netmsg: bind() failed");
        close(fd);
        return 1;
    }

    bool failed = false;
    char line[kLineSize];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        if (wait_for(fd, POLLOUT, kSendWaitMs) <= 0) {
            fputs("netmsg: poll() timed out while waiting to send\n", stderr);
            failed = true;
            continue;
        }
        drain_stale_replies(fd);
        if (!send_line(fd, peer, line)) {
            failed = true;
            continue;
        }
        if (wait_for(fd, POLLIN, kReplyWaitMs) <= 0) {
            fputs("netmsg: poll() timed out while waiting for response\n", stderr);
            failed = true;
            continue;
        }
        char reply[kReplySize];
        ssize_t n = recv(fd, reply, sizeof reply - 1, 0);
        if (n < 0) {
            perror("netmsg: recv()");
            failed = true;
            continue;
        }
        reply[n] = '\0';
        fputs(reply, stdout);
        fflush(stdout);
    }
    close(fd);
    return failed ? 1 : 0;
}
