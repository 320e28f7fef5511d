#include "testsupport/netns_fixture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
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
