#include "kvshell/peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kvshell/kvshelld.h"

namespace kvshell {

namespace {

void put_be32(std::string& out, uint32_t value)
{
    const uint32_t wire = htonl(value);
    out.append(reinterpret_cast<const char*>(&wire), 4);
}

uint32_t get_be32(const char* bytes)
{
    uint32_t wire;
    memcpy(&wire, bytes, 4);
    return ntohl(wire);
}

} // namespace

std::string encode(uint32_t type, std::string_view payload)
{
    std::string out;
    put_be32(out, static_cast<uint32_t>(payload.size()));
    put_be32(out, type);
    out.append(payload);
    return out;
}

std::string connect_payload(std::string_view user, uint32_t flags, std::string_view origin)
{
    std::string payload(KVSHELL_CONNECT_SIZE, '\0');
    payload.replace(0, std::min(user.size(), KVSHELL_CONNECT_USER_SIZE - 1),
                    user.substr(0, KVSHELL_CONNECT_USER_SIZE - 1));
    // Payload words are in the camera's own byte order.
    memcpy(payload.data() + KVSHELL_CONNECT_FLAGS_OFFSET, &flags, 4);
    const size_t origin_room = KVSHELL_CONNECT_SIZE - KVSHELL_CONNECT_ORIGIN_OFFSET;
    payload.replace(KVSHELL_CONNECT_ORIGIN_OFFSET, std::min(origin.size(), origin_room), origin.substr(0, origin_room));
    return payload;
}

Peer::Peer(int fd) : fd_(fd) {}

Peer::~Peer()
{
    if (fd_ >= 0)
        close(fd_);
}

int Peer::connect_tcp(const std::string& address, int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool Peer::send_raw(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool Peer::send(uint32_t type, std::string_view payload)
{
    return send_raw(encode(type, payload));
}

bool Peer::receive(Frame& frame)
{
    for (;;) {
        if (buffer_.size() >= KVSHELL_HEADER_SIZE) {
            const uint32_t length = get_be32(buffer_.data());
            if (length > KVSHELL_MAX_PAYLOAD)
                return false;
            if (buffer_.size() >= KVSHELL_HEADER_SIZE + length) {
                frame.type = get_be32(buffer_.data() + 4);
                frame.payload = buffer_.substr(KVSHELL_HEADER_SIZE, length);
                buffer_.erase(0, KVSHELL_HEADER_SIZE + length);
                return true;
            }
        }
        char chunk[4096];
        const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer_.append(chunk, static_cast<size_t>(got));
    }
}

bool Peer::wait_for(uint32_t type, Frame& frame, const PeerHandlers& handlers)
{
    while (receive(frame)) {
        if (frame.type == type)
            return true;
        switch (frame.type) {
        case KVSHELL_STDOUT:
            if (!frame.payload.empty() && handlers.output)
                handlers.output(std::string_view(frame.payload).substr(1));
            break;
        case KVSHELL_STDIN_REQ: {
            std::optional<std::string> line = handlers.input ? handlers.input() : std::nullopt;
            std::string payload(1, '\0');
            payload += line.value_or("").substr(0, KVSHELL_MAX_PAYLOAD - 1);
            if (!send(KVSHELL_STDIN, payload))
                return false;
            break;
        }
        case KVSHELL_ECHOON:
        case KVSHELL_ECHOOFF:
            if (handlers.echo)
                handlers.echo(frame.type == KVSHELL_ECHOON);
            break;
        case KVSHELL_DISCONNECT: return false;
        default: break;
        }
    }
    return false;
}

bool Peer::open(std::string_view user, uint32_t flags, const PeerHandlers& handlers)
{
    Frame frame;
    if (!send(KVSHELL_CONNECT, connect_payload(user, flags, "")))
        return false;
    if (!receive(frame) || frame.type != KVSHELL_CONFIRM)
        return false;
    return wait_for(KVSHELL_DONE, frame, handlers);
}

int Peer::command(std::string_view line, const PeerHandlers& handlers)
{
    constexpr size_t part = KVSHELL_MAX_PAYLOAD - 1;
    do {
        const std::string_view piece = line.substr(0, part);
        line.remove_prefix(piece.size());
        std::string payload(1, line.empty() ? '\0' : static_cast<char>(KVSHELL_COMMAND_MORE));
        payload.append(piece);
        if (!send(KVSHELL_COMMAND, payload))
            return -1;
    } while (!line.empty());
    Frame frame;
    if (!wait_for(KVSHELL_DONE, frame, handlers) || frame.payload.size() != 4)
        return -1;
    uint32_t result;
    memcpy(&result, frame.payload.data(), 4);
    return static_cast<int>(result);
}

std::optional<std::vector<std::string>> Peer::complete(std::string_view line, int start, int cursor)
{
    std::string payload;
    payload += static_cast<char>(start);
    payload += static_cast<char>(cursor);
    payload.append(line.substr(0, KVSHELL_MAX_PAYLOAD - 2));
    Frame frame;
    if (!send(KVSHELL_COMPLETE, payload) || !wait_for(KVSHELL_COMPLETE, frame, {}) || frame.payload.empty())
        return std::nullopt;
    std::vector<std::string> candidates;
    const size_t count = static_cast<unsigned char>(frame.payload[0]);
    size_t at = 1;
    for (size_t i = 0; i < count && at < frame.payload.size(); ++i) {
        const size_t length = static_cast<unsigned char>(frame.payload[at]);
        candidates.push_back(frame.payload.substr(at + 1, length));
        at += 1 + length;
    }
    return candidates;
}

void Peer::disconnect()
{
    send(KVSHELL_DISCONNECT, "");
}

} // namespace kvshell
