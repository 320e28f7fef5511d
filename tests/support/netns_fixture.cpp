#include "testsupport/netns_fixture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testsupport {

namespace {

std::atomic<int> counter{0};

} // namespace

bool shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

std::string shell_output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

bool listening(unsigned short port)
{
    // The kernel's socket tables, of the calling thread's own namespace:
    // "sl local_address rem_address st ...", the port in hex after the
    // address, state 0A for a listening socket.
    for (const char* table : {"/proc/thread-self/net/tcp", "/proc/thread-self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            if (!(fields >> slot >> local >> remote >> state))
                continue;
            const size_t colon = local.rfind(':');
            if (colon != std::string::npos && state == "0A" &&
                std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port)
                return true;
        }
    }
    return false;
}

bool NetNamespace::listening(unsigned short port) const
{
    const Inside inside(*this);
    return testsupport::listening(port);
}

std::string NetNamespace::unavailable_reason()
{
    if (geteuid() != 0)
        return "network namespaces need root";
    std::string probe = "kvprobe" + std::to_string(getpid());
    if (!shell("ip netns add " + probe + " >/dev/null 2>&1"))
        return "'ip netns add' is not permitted here";
    shell("ip netns del " + probe + " >/dev/null 2>&1");
    return {};
}

NetNamespace::NetNamespace(const std::string& stem)
    : name_(stem + std::to_string(getpid()) + "_" + std::to_string(counter++))
{
    if (!shell("ip netns add " + name_))
        ADD_FAILURE() << "cannot make namespace " << name_;
    run("ip link set lo up");
}

NetNamespace::~NetNamespace()
{
    shell("ip netns del " + name_ + " >/dev/null 2>&1");
}

bool NetNamespace::run(const std::string& command) const
{
    return shell("ip netns exec " + name_ + " sh -c '" + command + "'");
}

std::string NetNamespace::output(const std::string& command) const
{
    return shell_output("ip netns exec " + name_ + " sh -c '" + command + "'");
}

bool NetNamespace::add_camera_link(const std::string& mac) const
{
    return run("ip link add eth0 address " + mac +
               " type veth peer name peer0 && "
               "sysctl -qw net.ipv6.conf.eth0.accept_dad=0 && "
               "sysctl -qw net.ipv6.conf.peer0.accept_dad=0 && "
               "ip addr add 169.254.10.2/16 dev eth0 && ip addr add 169.254.10.1/16 dev peer0 && "
               "ip link set peer0 up && ip link set eth0 up && "
               "ip route add default via 169.254.10.1 dev eth0");
}

NetNamespace::Inside::Inside(const NetNamespace& ns)
{
    previous_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int target = open(("/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0 || setns(target, CLONE_NEWNET) != 0)
        ADD_FAILURE() << "cannot enter namespace " << ns.name();
    if (target >= 0)
        close(target);
}

NetNamespace::Inside::~Inside()
{
    if (previous_ >= 0) {
        setns(previous_, CLONE_NEWNET);
        close(previous_);
    }
}

} // namespace testsupport
