// The NTP daemon's peers over NTP control messages (mode 6).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "eventlog/eventlog.h"
#include "libkvc/llist.h"
#include "ntp_internal.h"

namespace {

using ntp_internal::be16;

// The fields are flags, opcode, sequence, status, association, offset and count; the payload
// follows at byte 12.
constexpr std::size_t header_size = 12;
constexpr int reply_timeout_ms = 1000;
// A response of more fragments than this is not from a sane daemon: a
// complete peer variable list takes a handful.
constexpr std::size_t max_fragments = 64;
// Replies for other (earlier, timed-out) requests are dropped while waiting;
// at most this many, so a flood cannot keep the query alive.
constexpr int max_stale_replies = 16;
// A peer's variable list takes about a kilobyte; the bounds keep a hostile
// daemon from filling memory with text nobody reads.
constexpr std::size_t max_peer_text = 16 * 1024;
// Reached after 32 peers that each use the full 16 KiB.
constexpr std::size_t max_total_text = 512 * 1024;
// The association list comes in one fragment.
constexpr std::size_t max_statlist = 0xffff;
constexpr uint8_t version_mode = 0x16; // version 2, mode 6
constexpr uint8_t response_bit = 0x80;
constexpr uint8_t error_bit = 0x40;
constexpr uint8_t more_bit = 0x20;
constexpr uint8_t NTP_CMD_READSTAT = 1;
constexpr uint8_t NTP_CMD_READVAR = 2;

// Raised before each request and wrapping from 65535 to 0. It runs on across queries, so late
// replies can be told apart.
uint16_t ntp_sequence = 0;

void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

using ntp_internal::ntp_control_msg;
using response = std::vector<ntp_control_msg>;

// Status, offset and count stay zero, as a request carries no data. A short send counts as a
// failure.
bool send_request(int fd, uint8_t opcode, uint16_t sequence, uint16_t assoc_id)
{
    uint8_t packet[header_size] = {version_mode, opcode};
    put16(packet + 2, sequence);
    put16(packet + 6, assoc_id);
    return ::send(fd, packet, sizeof packet, 0) == static_cast<ssize_t>(sizeof packet);
}

bool recv_fragment(int fd, uint8_t opcode, uint16_t sequence, ntp_control_msg& msg)
{
    // Larger than any UDP datagram, so recv cannot cut one short and the length check in
    // mode6_decode sees the real size.
    std::vector<uint8_t> buffer(65536);
    for (int stale = 0; stale <= max_stale_replies; ++stale) {
        const int wait_ms = ntp_internal::reply_wait_ms(reply_timeout_ms);
        pollfd pfd{fd, POLLIN, 0};
        int r = wait_ms > 0 ? ::poll(&pfd, 1, wait_ms) : 0;
        // An expired budget has been logged by query_expired; other timeouts are logged just
        // below.
        if (r == 0 && ntp_internal::query_expired())
            return false;
        if (r <= 0) {
            eventlog("ntp: recv_response: poll() failed or timed out.\n");
            return false;
        }
        if (!(pfd.revents & POLLIN)) {
            eventlog("ntp: recv_response: socket not readable (probably not open)\n");
            return false;
        }
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // A failed recv is passed on as length 0, which mode6_decode rejects as shorter than a
        // header.
        const int decoded =
            ntp_internal::mode6_decode(buffer.data(), n < 0 ? 0 : static_cast<std::size_t>(n), opcode, sequence, msg);
        if (decoded < 0)
            return false;
        if (decoded > 0)
            return true;
    }
    eventlog("ntp: recv_response: Invalid response from server.\n");
    return false;
}

// At most `max_bytes` of data in all the fragments.
bool recv_response(int fd, uint8_t opcode, uint16_t sequence, std::size_t max_bytes, response& out)
{
    out.clear();
    std::size_t received = 0;
    do {
        // Tested before receiving, so a 65th fragment is not waited for.
        if (out.size() == max_fragments) {
            eventlog("ntp: recv_response: More than %zu fragments.\n", max_fragments);
            return false;
        }
        ntp_control_msg msg;
        if (!recv_fragment(fd, opcode, sequence, msg))
            return false;
        // Fragments arrive in order on the loopback; anything else would
        // join into a wrong text.
        if (msg.offset != received) {
            eventlog("ntp: recv_response: Fragment at offset %u, expected %zu.\n", msg.offset, received);
            return false;
        }
        received += msg.payload.size();
        if (received > max_bytes) {
            eventlog("ntp: recv_response: More than %zu bytes.\n", max_bytes);
            return false;
        }
        out.push_back(std::move(msg));
    } while (out.back().more);
    return true;
}

// `text_left`: what the peers' texts may still take in all.
bool do_READVAR(int fd, uint16_t assoc_id, uint16_t status, list* peers, std::size_t& text_left)
{
    const uint16_t sequence = ++ntp_sequence;
    response reply;
    bool ok = true;
    if (!send_request(fd, NTP_CMD_READVAR, sequence, assoc_id)) {
        eventlog("ntp: Failed to send READVAR request to NTP daemon.\n");
        ok = false;
    } else if (!recv_response(fd, NTP_CMD_READVAR, sequence, max_peer_text, reply)) {
        eventlog("ntp: Failed to recv READVAR response from NTP daemon.\n");
        ok = false;
    }
    char* text = nullptr;
    if (ok) {
        std::size_t total = 0;
        for (const auto& msg : reply)
            total += msg.payload.size();
        // Compared before the subtraction, because text_left is unsigned and would wrap to a huge
        // allowance.
        if (total > text_left) {
            eventlog("ntp: Peer variables of more than %zu bytes in all.\n", max_total_text);
            return false;
        }
        text_left -= total;
        // One byte more for the NUL that parse_vars stops at; an empty reply thus becomes an empty
        // string.
        text = static_cast<char*>(std::malloc(total + 1));
        if (!text) {
            eventlog("ntp: realloc(%zu) failed.\n", total + 1);
            ok = false;
        } else {
            std::size_t at = 0;
            for (const auto& msg : reply) {
                // The data pointer of an empty vector may be null, which memcpy must not be given
                // even for zero bytes.
                if (!msg.payload.empty())
                    std::memcpy(text + at, msg.payload.data(), msg.payload.size());
                at += msg.payload.size();
            }
            text[at] = '\0';
        }
    }
    if (!ok) {
        eventlog("ntp: READVAR(assocID = %d) failed (returned %ld).\n", assoc_id, -1L);
        return false;
    }
    auto* peer = static_cast<ntp_peer_info*>(std::calloc(1, sizeof(ntp_peer_info)));
    if (!peer) {
        eventlog("ntp: Failed to allocate ntp_peer_info.\n");
        std::free(text);
        return false;
    }
    peer->assoc_id = assoc_id;
    peer->status = status;
    // Taken from the status in the header of this reply, while peer->status keeps the word from
    // the association list.
    peer->select = reply.front().select();
    peer->vars_text = text;
    // Cuts the text up in place, so vars_text is no longer one readable string afterwards. If
    // parsing fails, vars is null and the peer is kept without variables.
    peer->vars = ntp_internal::parse_vars(text);
    // A peer the list did not take is freed here, and the query goes on without it.
    if (!list_add(peers, peer))
        ntp_internal::free_ntp_peer_info(peer);
    return true;
}

// Association 0 addresses the daemon itself, which answers with its association list. An empty
// list is a success with no peers, while one failed do_READVAR fails the whole call.
bool do_READSTAT(int fd, list* peers)
{
    const uint16_t sequence = ++ntp_sequence;
    if (!send_request(fd, NTP_CMD_READSTAT, sequence, 0)) {
        eventlog("ntp: Failed to send READSTAT request to NTP daemon.\n");
        return false;
    }
    response reply;
    if (!recv_response(fd, NTP_CMD_READSTAT, sequence, max_statlist, reply)) {
        eventlog("ntp: Failed to recv READSTAT response from NTP daemon.\n");
        return false;
    }
    if (reply.size() > 1) {
        eventlog("ntp: parse_READSTAT_data: Don't know how to handle READSTAT responses spanning "
                 "multiple NTP packets.\n");
        return false;
    }
    const auto& data = reply.front().payload;
    // Each item is a 16-bit association id and a 16-bit status word, so 12 bytes are three peers.
    // The bytes 00 01 96 14 stand for association 1 with status 0x9614.
    if (data.size() % 4 != 0) {
        eventlog("ntp: parse_READSTAT_data: Received data (%zu) is not a multiple of READSTAT item "
                 "size (%zu).\n",
                 data.size(), static_cast<std::size_t>(4));
        return false;
    }
    // One allowance shared by all peers, which do_READVAR reduces through the reference.
    std::size_t text_left = max_total_text;
    for (std::size_t i = 0; i < data.size(); i += 4)
        if (!do_READVAR(fd, be16(&data[i]), be16(&data[i + 2]), peers, text_left))
            return false;
    return true;
}

} // namespace

namespace ntp_internal {

// The header length is checked first, since every field is read from those 12 bytes. The mask 0x3f
// leaves out the two leap bits, which may differ from the request's. msg is left alone when 0 is
// returned.
int mode6_decode(const uint8_t* buffer, std::size_t n, uint8_t opcode, uint16_t sequence, ntp_control_msg& msg)
{
    if (n < header_size || (buffer[0] & 0x3f) != version_mode || !(buffer[1] & response_bit)) {
        eventlog("ntp: recv_response: Invalid response from server.\n");
        return -1;
    }
    if ((buffer[1] & 0x1f) != opcode) {
        eventlog("ntp: recv_response: Unexpected NTP opcode %u.\n", buffer[1] & 0x1fu);
        return -1;
    }
    if (be16(&buffer[2]) != sequence)
        return 0;
    msg.opcode = opcode;
    msg.more = buffer[1] & more_bit;
    msg.sequence = sequence;
    msg.status = be16(&buffer[4]);
    msg.assoc_id = be16(&buffer[6]);
    msg.offset = be16(&buffer[8]);
    // The count comes from the sender and is held against n before the copy. With n = 24 and a
    // count of 10, bytes 12 to 21 are data and the last two are padding.
    const std::size_t count = be16(&buffer[10]);
    // Comes after the sequence test, so an error meant for an earlier request is dropped and does
    // not fail this one. The error code is the high byte of the status.
    if (buffer[1] & error_bit) {
        eventlog("ntp: recv_response: Error response from server (%u).\n", msg.status >> 8);
        return -1;
    }
    // The daemon pads the datagram; only the counted bytes are data.
    if (n < header_size + count) {
        eventlog("ntp: recv_response: recv() failed (%ld != %zu).\n", static_cast<long>(n), header_size + count);
        return -1;
    }
    msg.payload.assign(buffer + header_size, buffer + header_size + count);
    return 1;
}

// Connects the UDP socket, so send and recv need no address and the kernel delivers only datagrams
// from that peer.
int mode6_get_info(ntp_info* handle)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* res = nullptr;
    int err = getaddrinfo(control_host().c_str(), control_service().c_str(), &hints, &res);
    if (err != 0) {
        eventlog("ntp: Couldn't look up localhost, getaddrinfo: %s\n", gai_strerror(err));
        return 0;
    }
    int fd = ::socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
    if (fd < 0 || ::connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
        eventlog("ntp: Failed to connect socket to localhost: %s\n", std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        freeaddrinfo(res);
        return 0;
    }
    // Not earlier, since connect still reads the address from res.
    freeaddrinfo(res);

    list* peers = list_new(nullptr, nullptr);
    const bool ok = peers && do_READSTAT(fd, peers);
    ::close(fd);
    // A failure partway through discards the peers already read, so the caller gets the full list
    // or none.
    if (!ok) {
        eventlog("ntp: READSTAT failed.\n");
        list_free(peers, free_ntp_peer_info);
        *handle = nullptr;
        return 0;
    }
    *handle = peers;
    return 1;
}

} // namespace ntp_internal
