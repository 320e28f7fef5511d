// chronyd's sources over its command socket.
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "eventlog/eventlog.h"
#include "kvpath/sysroot.h"
#include "libkvc/llist.h"
#include "ntp_internal.h"

namespace {

using ntp_internal::be16;

constexpr std::size_t request_size = 76; // as long as the reply, or chronyd ignores it
constexpr std::size_t reply_header = 28;
constexpr std::size_t reply_size = 76;
constexpr uint8_t protocol_version = 6;
constexpr uint8_t packet_request = 1;
constexpr uint8_t packet_reply = 2;
constexpr uint16_t command_source_data = 15;
constexpr uint16_t reply_source_data = 3;
constexpr uint16_t family_inet4 = 1;
constexpr uint16_t family_inet6 = 2;
constexpr uint16_t family_unresolved = 3;
constexpr int reply_timeout_ms = 1000;
// chronyd has no fixed source limit; the walk ends with its error answer
// long before this.
constexpr int32_t max_sources = 1024;
// Stale replies (from a request that timed out) dropped while waiting.
constexpr int max_stale_replies = 16;
constexpr const char* client_name = "client.sock";

// Goes up with each request for the life of the process, across queries, so a late reply to an
// earlier request does not match the current one.
uint32_t chrony_sequence = 1;

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 does not fit an
// int.
uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// Fills from the last byte back, so 0x01020304 is stored as 01 02 03 04.
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 3; i >= 0; --i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

// Gives /run/chrony for /run/chrony/chronyd.sock, / for /chronyd.sock and . for a path without a
// slash.
std::string dirname_of(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Fails when the path and its NUL do not fit sun_path: a path cut short would name another file.
bool make_address(const std::string& path, sockaddr_un& sa)
{
    sa = {};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path)
        return false;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits for the reply to `sequence`; false (logged) when none comes.
bool receive_reply(int fd, uint32_t sequence, uint8_t (&reply)[reply_size], ssize_t& length)
{
    // With the limit at 16 the loop reads at most 17 datagrams. Each gets a new wait of up to a
    // second, within what is left of the query's budget.
    for (int stale = 0; stale <= max_stale_replies; ++stale) {
        const int wait_ms = ntp_internal::reply_wait_ms(reply_timeout_ms);
        pollfd pfd{fd, POLLIN, 0};
        const int r = wait_ms > 0 ? ::poll(&pfd, 1, wait_ms) : 0;
        // query_expired logs the passed limit itself, so nothing is added here. A timeout with
        // budget left falls through to the message below.
        if (r == 0 && ntp_internal::query_expired())
            return false;
        if (r <= 0 || !(pfd.revents & POLLIN)) {
            eventlog("ntp: No response from chrony server\n");
            return false;
        }
        std::memset(reply, 0, sizeof reply);
        length = ::recv(fd, reply, sizeof reply, 0);
        if (length < 0) {
            eventlog("ntp: Bad response from chrony server: %s\n", std::strerror(errno));
            return false;
        }
        const int checked = ntp_internal::chrony_check_reply(reply, static_cast<std::size_t>(length), sequence);
        if (checked < 0)
            return false;
        if (checked > 0)
            return true;
    }
    eventlog("ntp: Bad response from chrony server: %s\n", "no reply to the request");
    return false;
}

// Asks for index 0, 1, 2 and so on, one request and one reply at a time, until
// chrony_decode_source reports the end. A failed send or a missing reply also just stops the walk:
// the peers gathered so far stay in the list, and chrony_get_info discards them only when the
// query's budget has passed.
void walk_sources(int fd, list* peers)
{
    for (int32_t index = 0; index < max_sources; ++index) {
        uint8_t request[request_size] = {protocol_version, packet_request};
        // The command is a 16-bit big-endian field at offset 4. Its value 15 fits the low byte,
        // and the zeroed array supplies the high one.
        request[5] = command_source_data;
        const uint32_t sequence = chrony_sequence++;
        put32(request + 8, sequence);
        put32(request + 20, static_cast<uint32_t>(index));
        if (::send(fd, request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) {
            eventlog("ntp: Failed to send request to chrony server\n");
            return;
        }
        uint8_t reply[reply_size];
        ssize_t length = 0;
        if (!receive_reply(fd, sequence, reply, length))
            return;
        chrony_source src;
        const int r = ntp_internal::chrony_decode_source(reply, static_cast<std::size_t>(length), src);
        if (r < 0)
            return;
        if (r == 0)
            continue;
        // Zeroed, so vars and vars_text stay null and free_ntp_peer_info can release the peer at
        // any stage.
        auto* peer = static_cast<ntp_peer_info*>(std::calloc(1, sizeof(ntp_peer_info)));
        auto* copy = static_cast<chrony_source*>(std::malloc(sizeof(chrony_source)));
        if (!peer || !copy) {
            eventlog("ntp: Failed to allocate memory\n");
            std::free(peer);
            std::free(copy);
            continue;
        }
        *copy = src;
        peer->chrony_source = copy;
        if (!list_add(peers, peer))
            ntp_internal::free_ntp_peer_info(peer);
    }
}

} // namespace

namespace ntp_internal {

int chrony_check_reply(const uint8_t* reply, std::size_t length, uint32_t sequence)
{
    // These 28 bytes cover every field read here, the last being the sequence at 16 to 19.
    if (length < reply_header || reply[0] != protocol_version || reply[1] != packet_reply ||
        be16(reply + 4) != command_source_data) {
        eventlog("ntp: Bad response from chrony server: %s\n", "not a source data reply");
        return -1;
    }
    return be32(reply + 16) == sequence ? 1 : 0;
}

// Reads big-endian fields at fixed offsets, the last ending at 72 + 4 = 76, which is reply_size.
// src is written only when 1 is returned.
int chrony_decode_source(const uint8_t* reply, std::size_t length, chrony_source& src)
{
    // chronyd answers an index past its last source with an error status.
    if (length < reply_header || be16(reply + 8) != 0)
        return -1;
    if (length < reply_size || be16(reply + 6) != reply_source_data) {
        eventlog("ntp: Bad response from chrony server: %s\n", "short source data");
        return -1;
    }
    const uint16_t family = be16(reply + 44);
    // Sources whose name is not resolved yet carry no address.
    if (family == family_unresolved)
        return 0;
    if (family != family_inet4 && family != family_inet6)
        return -1;
    src = {};
    // The address starts at 28, with 4 bytes used for IPv4 and 16 for IPv6. The 64-byte buffer has
    // room for the longest IPv6 text.
    inet_ntop(family == family_inet4 ? AF_INET : AF_INET6, reply + 28, src.address, sizeof src.address);
    src.poll = be16(reply + 48);
    src.stratum = be16(reply + 50);
    src.state = be16(reply + 52);
    src.reach = be16(reply + 58);
    src.since_sample = be32(reply + 60);
    const double original = ntp_internal::get_float(be32(reply + 64));
    src.latest_meas = ntp_internal::get_float(be32(reply + 68));
    src.latest_meas_err = ntp_internal::get_float(be32(reply + 72));
    src.orig_minus_latest = original - src.latest_meas;
    return 1;
}

// The top 7 bits are a signed exponent and the low 25 a signed coefficient; the value is
// coefficient * 2^(exponent - 25). For 0x04800000 the exponent is 2 and the coefficient 2^23,
// which gives 2^23 * 2^-23 = 1.0. For 0x05800000 the coefficient wraps to -2^23, which gives -1.0.
double get_float(uint32_t x)
{
    int exp = static_cast<int>(x >> 25);
    if (exp >= 64)
        exp -= 128;
    exp -= 25;
    int32_t coef = static_cast<int32_t>(x & 0x1ffffff);
    if (coef >= (1 << 24))
        coef -= 1 << 25;
    return std::ldexp(static_cast<double>(coef), exp);
}

int chrony_get_info(ntp_info* handle)
{
    const std::string server = kvpath::sysroot_path(ntp_get_chrony_socket());
    // chronyd may run under its own user and must be able to answer, so the
    // client socket is open to all. It is made in a directory of its own
    // that only this process can write, and changed through that directory's
    // descriptor: no one can put another file in its place in between.
    std::string dir = dirname_of(server) + "/ntpq.XXXXXX";
    sockaddr_un own_sa, server_sa;
    // Checked before anything is created, so a path that is too long leaves nothing to remove.
    // mkdtemp replaces the X characters without changing the length, so the second make_address
    // below fits as well.
    if (!make_address(dir + "/" + client_name, own_sa) || !make_address(server, server_sa))
        return 0;
    if (!::mkdtemp(dir.data())) {
        eventlog("Failed to make chrony client directory: %s\n", std::strerror(errno));
        return 0;
    }
    make_address(dir + "/" + client_name, own_sa);
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int fd = -1;
    struct stat dir_stat {};
    // mkdtemp leaves the directory at 0700. Mode 0711 lets chronyd's user pass through to the
    // socket but not list or change the directory.
    bool ok =
        dir_fd >= 0 && ::fstat(dir_fd, &dir_stat) == 0 && dir_stat.st_uid == ::geteuid() && ::fchmod(dir_fd, 0711) == 0;
    if (!ok)
        eventlog("Failed to set up chrony client directory: %s\n", std::strerror(errno));
    if (ok) {
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ok = fd >= 0;
    }
    // A datagram client must be bound to a path of its own, or chronyd has no address to answer
    // to.
    if (ok && ::bind(fd, reinterpret_cast<sockaddr*>(&own_sa), sizeof own_sa) != 0) {
        eventlog("Chrony daemon local bind failed: %m\n");
        ok = false;
    }
    if (ok && ::fchmodat(dir_fd, client_name, 0666, 0) != 0) {
        eventlog("Failed to chmod chrony client socket: %s\n", std::strerror(errno));
        ok = false;
    }
    if (ok && ::connect(fd, reinterpret_cast<sockaddr*>(&server_sa), sizeof server_sa) != 0) {
        eventlog("Chrony daemon connect failed: %m\n");
        ok = false;
    }
    list* peers = nullptr;
    if (ok) {
        peers = list_new(nullptr, nullptr);
        if (peers)
            walk_sources(fd, peers);
        // What was read before the time ran out is not the daemon's list.
        if (peers && query_expired()) {
            eventlog("ntp: chronyd's sources not read in time.\n");
            list_free(peers, free_ntp_peer_info);
            peers = nullptr;
        }
    }
    // Reached on success and on failure alike. The socket file has to go before rmdir, which
    // removes only an empty directory.
    if (fd >= 0)
        ::close(fd);
    if (dir_fd >= 0) {
        ::unlinkat(dir_fd, client_name, 0);
        ::close(dir_fd);
    }
    ::rmdir(dir.c_str());
    if (!peers)
        return 0;
    *handle = peers;
    return 1;
}

} // namespace ntp_internal
