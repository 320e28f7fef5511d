// The peer side of the kvshell protocol: what a local program uses to run
// console commands in the camera (the operator's client, scripts, tests).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvshell {

struct Frame {
    uint32_t type = 0;
    std::string payload;
};

// How a peer meets what the camera sends while it waits for an answer.
struct PeerHandlers {
    // Text for the user (STDOUT pieces as they come).
    std::function<void(std::string_view)> output;
    // One line for a STDIN_REQ; nullopt sends an empty line.
    std::function<std::optional<std::string>()> input;
    // ECHOON (true) and ECHOOFF (false).
    std::function<void(bool)> echo;
};

// The bytes of one message.
std::string encode(uint32_t type, std::string_view payload);
// A connection request's 392 bytes.
std::string connect_payload(std::string_view user, uint32_t flags, std::string_view origin);

class Peer {
public:
    // Takes over a connected socket.
    explicit Peer(int fd);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // A TCP connection to address:port; -1 with errno set on failure.
    static int connect_tcp(const std::string& address, int port);

    int fd() const { return fd_; }
    bool send(uint32_t type, std::string_view payload);
    bool send_raw(std::string_view bytes);
    // The next message; false at end of stream, on an error, or for a
    // header that declares more than the protocol allows.
    bool receive(Frame& frame);

    // CONNECT, then everything up to the DONE that opens the session
    // (a password prompt is answered through `handlers`). False when the
    // camera refused or the connection ended.
    bool open(std::string_view user, uint32_t flags, const PeerHandlers& handlers);
    // One command line (split into parts of at most 2047 bytes): the DONE
    // word (0 success, 1 failure), or -1 when the connection ended.
    int command(std::string_view line, const PeerHandlers& handlers);
    // Completion candidates of the word from `start` to `cursor`.
    std::optional<std::vector<std::string>> complete(std::string_view line, int start, int cursor);
    // DISCONNECT; the camera closes without answering.
    void disconnect();

private:
    // Handles the messages that may come while waiting; the frame that ends
    // the wait is returned in `frame`.
    bool wait_for(uint32_t type, Frame& frame, const PeerHandlers& handlers);

    int fd_;
    std::string buffer_;
};

} // namespace kvshell
