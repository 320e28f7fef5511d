// A NOD node: one UDP socket on the reactor at port 13491. A client
// multicasts probes to all nodes of the link; a server answers each probe,
// directly to the prober, with its device type and name. The camera runs
// one server on eth0 and sends nothing unsolicited.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "eventlog/line_limiter.h"
#include "reactor/Listener.h"
#include "reactor/RegisteredDescriptor.h"

class NodNode {
public:
    using NodDevType = uint32_t;
    enum NodMode { NOD_CLIENT = 0, NOD_SERVER = 1, NOD_CLIENT_SERVER = 2 };
    using Filter = bool (*)(const char* interface);
    using FoundCallback = std::function<void(const std::string& address, const std::string& interface, int deviceType,
                                             std::string& name)>;
    using SendFunction = std::function<ssize_t(int, const void*, size_t, int, const sockaddr*, socklen_t)>;
    using ReceiveFunction = std::function<ssize_t(int, void*, size_t, int, sockaddr*, socklen_t*)>;

    static constexpr unsigned short port = 13491;
    static constexpr const char* allNodes = "ff02::1";

    // `name` is not copied and must outlive the node; `address` is used in
    // client mode only and may be null; `filter` may be null.
    NodNode(NodDevType deviceType, NodMode mode, socklib::Listener& listener, const char* name,
            const std::string& interface, const in6_addr* address, Filter filter, FoundCallback found,
            SendFunction send = ::sendto, ReceiveFunction receive = ::recvfrom);
    ~NodNode();
    NodNode(const NodNode&) = delete;
    NodNode& operator=(const NodNode&) = delete;

    // 0 when the whole probe went out, else the errno value.
    int send_probe();
    ssize_t send_ind(sockaddr_in6* to, unsigned length);
    void on_receive();
    // 0 or an errno value.
    int multicast_join(const char* group);
    const char* mode_to_str() const;

private:
    // Datagrams read in one turn of the reactor at most: about as many of
    // the smallest as the socket's receive buffer holds. Read one a turn, a
    // flood faster than the loop turns keeps the buffer full, and a probe
    // right after it is dropped by the kernel or waits behind hundreds of
    // turns; read all at once, a turn takes a few milliseconds at most.
    static constexpr int datagramsPerTurn = 256;

    // Input ready: reads what waits, up to datagramsPerTurn.
    void on_readable();
    // Handles one datagram; false when none was waiting.
    bool receiveOne();

    NodDevType deviceType_;
    NodMode mode_;
    socklib::Listener& listener_;
    Filter filter_;
    FoundCallback found_;
    const char* name_;
    SendFunction send_;
    ReceiveFunction receive_;
    std::string interface_;
    int socket_ = -1;
    // Owns socket_ once it exists: unregisters and closes it.
    std::unique_ptr<velka::RegisteredDescriptor> registration_;
    sockaddr_in6 local_{};
    sockaddr_in6 destination_{};
    // Anyone on the link can send datagrams by the thousand.
    evlog::LineLimiter unknownOpcodeLines_{"nod: received unknown opcode"};
    evlog::LineLimiter undecodableLines_{"nod: decoding failed"};
    // An answer too long to build fails for every probe alike.
    evlog::LineLimiter unbuiltAnswerLines_{"nod: answer not built"};
};
