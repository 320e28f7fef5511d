// Network namespaces made by a test and removed with it, for network code
// that needs interfaces, addresses and routes of its own. Tests skip with
// the reason from available() when the machine does not allow them.
#pragma once

#include <string>

namespace testsupport {

class NetNamespace {
public:
    // Empty when namespaces can be made here, else why not.
    static std::string unavailable_reason();

    // A fresh namespace with its loopback up; the name is unique to this
    // process and starts with `stem`.
    explicit NetNamespace(const std::string& stem);
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    const std::string& name() const { return name_; }
    // Runs a shell command inside the namespace (with its own /sys); true
    // when it exits 0.
    bool run(const std::string& command) const;
    // The command's standard output.
    std::string output(const std::string& command) const;

    // The camera's link as a test needs it: a veth "eth0" with `mac`, its
    // IPv6 link-local address (no duplicate detection), 169.254.10.2/16 and
    // a default route via 169.254.10.1, the address of its peer "peer0" in
    // the same namespace; both ends up.
    bool add_camera_link(const std::string& mac) const;

    // True while a server in the namespace listens on TCP `port` (see
    // testsupport::listening).
    bool listening(unsigned short port) const;

    // While it lives, the calling thread is inside the namespace: sockets it
    // opens belong there.
    class Inside {
    public:
        explicit Inside(const NetNamespace& ns);
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        int previous_ = -1;
    };

private:
    std::string name_;
};

// True while a socket of the calling thread's network namespace listens on
// TCP `port`, IPv4 or IPv6: a connection now would be accepted. Read from the
// kernel's socket table, so the server never sees a probe connection. A test
// that starts a server waits for this (with waitUntil) before it connects,
// not for a notification the server sends before it listens.
bool listening(unsigned short port);

// Runs a shell command on the host side; true when it exits 0.
bool shell(const std::string& command);
std::string shell_output(const std::string& command);

} // namespace testsupport

// Skips the running test, with the reason, where namespaces cannot be made.
#define KV_SKIP_WITHOUT_NETNS()                                                                                        \
    do {                                                                                                               \
        const std::string kv_netns_reason = testsupport::NetNamespace::unavailable_reason();                           \
        if (!kv_netns_reason.empty())                                                                                  \
            GTEST_SKIP() << kv_netns_reason;                                                                           \
    } while (0)
