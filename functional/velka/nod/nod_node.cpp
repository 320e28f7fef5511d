#include "nod/nod_node.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "nod/nod_message.h"

NodNode::NodNode(NodDevType deviceType, NodMode mode, socklib::Listener& listener, const char* name,
                 const std::string& interface, const in6_addr* address, Filter filter, FoundCallback found,
                 SendFunction send, ReceiveFunction receive)
    : deviceType_(deviceType), mode_(mode), listener_(listener), filter_(filter), found_(std::move(found)), name_(name),
      send_(std::move(send)), receive_(std::move(receive)), interface_(interface)
{
    socket_ = socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int socketErrno = errno;

    local_.sin6_family = AF_INET6;
    local_.sin6_port = htons(mode == NOD_CLIENT ? 0 : port);
    local_.sin6_addr = in6addr_any;
    if (mode == NOD_CLIENT && address)
        local_.sin6_addr = *address;
    local_.sin6_scope_id = interface_.empty() ? 0 : if_nametoindex(interface_.c_str());

    destination_.sin6_family = AF_INET6;
    destination_.sin6_port = htons(port);
    if (inet_pton(AF_INET6, allNodes, &destination_.sin6_addr) != 1)
        jn::eventlog("inet_pton failed (addr='{}') errno: {}({})\n", allNodes, errno, strerror(errno));

    if (socket_ < 0) {
        jn::eventlog("Nod: failed to create socket: errno: {}({})\n", socketErrno, strerror(socketErrno));
        return;
    }
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&local_), sizeof local_) != 0)
        jn::eventlog("Nod: bind failed: port: {} errno: {}({})\n", port, errno, strerror(errno));
    registration_ = std::make_unique<velka::RegisteredDescriptor>(socket_, listener_,
                                                                  &velka::RegisteredDescriptor::close_with_retry);
    registration_->enable_in([this](int) { on_readable(); });
    multicast_join(allNodes);
}

NodNode::~NodNode() = default;

const char* NodNode::mode_to_str() const
{
    switch (mode_) {
    case NOD_CLIENT: return "client";
    case NOD_SERVER: return "server";
    default: return "client-server";
    }
}

int NodNode::multicast_join(const char* group)
{
    const unsigned index = interface_.empty() ? 0 : if_nametoindex(interface_.c_str());
    ipv6_mreq request{};
    if (inet_pton(AF_INET6, group, &request.ipv6mr_multiaddr) != 1) {
        jn::eventlog("multicast_join: inet_pton failed (group='{}') {}({})\n", group, errno, strerror(errno));
        return EAFNOSUPPORT;
    }
    if (!interface_.empty() && setsockopt(socket_, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index) != 0) {
        jn::eventlog("multicast_join: setsockopt IP_MULTICAST_IF failed: {}({})\n", errno, strerror(errno));
        return errno;
    }
    const int loop = 0;
    if (setsockopt(socket_, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        jn::eventlog("multicast_join: setsockopt IPV6_MULTICAST_LOOP(={}) failed: {}({})\n", loop, errno,
                     strerror(errno));
        return errno;
    }
    request.ipv6mr_interface = index;
    if (setsockopt(socket_, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) != 0) {
        jn::eventlog("multicast_join: setsockopt IPV6_JOIN_GROUP failed: {}({})\n", errno, strerror(errno));
        return errno;
    }
    return 0;
}

int NodNode::send_probe()
{
    const NodMessage probe(NodMessage::NOD_PROBE);
    const ssize_t sent = send_(socket_, probe.data(), probe.length(), 0,
                               reinterpret_cast<const sockaddr*>(&destination_), sizeof destination_);
    if (sent == static_cast<ssize_t>(probe.length()))
        return 0;
    return sent < 0 ? errno : EMSGSIZE;
}

ssize_t NodNode::send_ind(sockaddr_in6* to, unsigned length)
{
    NodMessage indication(NodMessage::NOD_IND);
    const size_t nameLength = strlen(name_);
    try {
        indication.add_attribute_u32(NodMessage::NOD_ATTR_DEVICE_TYPE, deviceType_);
        if (nameLength > NodMessage::maxAttributeLength)
            throw 9;
        indication.add_attribute(NodMessage::NOD_ATTR_NAME, static_cast<unsigned short>(nameLength), name_);
    } catch (int e) {
        if (unbuiltAnswerLines_.admit())
            jn::eventlog("nod: decoding {} bytes failed with e={}\n", nameLength, e);
        return -1;
    }
    return send_(socket_, indication.data(), indication.length(), 0, reinterpret_cast<const sockaddr*>(to), length);
}

void NodNode::on_receive()
{
    registration_->enable_in([this](int) { on_readable(); });
    receiveOne();
}

void NodNode::on_readable()
{
    registration_->enable_in([this](int) { on_readable(); });
    for (int i = 0; i < datagramsPerTurn && receiveOne(); ++i) {
    }
}

bool NodNode::receiveOne()
{
    unsigned char datagram[NodMessage::maxLength];
    sockaddr_in6 sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t received =
        receive_(socket_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0)
        return false;
    if (received <= 3)
        return true;
    if (senderLength != sizeof sender || sender.sin6_family != AF_INET6)
        return true;
    try {
        const NodMessage message(datagram, static_cast<unsigned>(received));
        const unsigned opcode = message.get_opcode();
        if (opcode != NodMessage::NOD_PROBE && opcode != NodMessage::NOD_IND) {
            if (unknownOpcodeLines_.admit())
                jn::eventlog("nod: received unknown opcode {}\n", opcode);
            return true;
        }
        if (opcode == NodMessage::NOD_PROBE && mode_ != NOD_CLIENT && (!filter_ || filter_(interface_.c_str())))
            send_ind(&sender, sizeof sender);
        if (!found_)
            return true;
        char address[INET6_ADDRSTRLEN] = "";
        inet_ntop(AF_INET6, &sender.sin6_addr, address, sizeof address);
        char name[IF_NAMESIZE] = "";
        const std::string arrivedOn =
            sender.sin6_scope_id != 0 && if_indextoname(sender.sin6_scope_id, name) ? name : interface_;
        const auto* type = message.get_attribute(NodMessage::NOD_ATTR_DEVICE_TYPE);
        const auto* text = message.get_attribute(NodMessage::NOD_ATTR_NAME);
        std::string peerName =
            text ? std::string(reinterpret_cast<const char*>(text->value), text->length) : std::string();
        found_(address, arrivedOn, type ? static_cast<int>(type->number) : -1, peerName);
    } catch (int e) {
        if (undecodableLines_.admit())
            jn::eventlog("nod: decoding {} bytes failed with e={}\n", received, e);
    }
    return true;
}
