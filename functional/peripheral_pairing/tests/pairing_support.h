// Shared pieces of the pairing tests: a system root with the files the
// server reads, a platform table on the loopback interface with a settable
// clock, and a server driven on a thread of the test.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "logging/log.h"
#include "peripheral_pairing/pairingEnvironment.h"
#include "peripheral_pairing/pairingServer.h"
#include "peripheral_pairing/pairingTypes.h"
#include "peripheral_pairing/peripheral_pairing.h"
#include "testsupport/sysroot_fixture.h"

namespace pairingtest {

inline const bool sigpipeIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// Milliseconds added to the monotonic clock the server reads.
inline std::atomic<long> clockOffsetMs{0};
// While frozen, the server's clock stands still however long a loaded
// machine takes between two steps of a test; thawed, it goes on from where
// it stood.
inline std::atomic<long> frozenAtMs{-1};
inline std::atomic<long> pausedMs{0};
inline std::atomic<int> linkUp{1};
inline unsigned short port = 0;
inline std::string apiName;

inline const char* loopback()
{
    return "lo";
}
inline int fixedMac(const char*, char* buffer, unsigned size)
{
    snprintf(buffer, size, "00:11:22:33:44:55");
    return 1;
}
inline int testLinkUp()
{
    return linkUp.load();
}
inline const char* version()
{
    return "9.1.2";
}
inline long realMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}
inline void freezeClock()
{
    frozenAtMs = realMs();
}
inline void thawClock()
{
    const long since = frozenAtMs.exchange(-1);
    if (since >= 0)
        pausedMs += realMs() - since;
}
inline void shiftedNow(timespec* out)
{
    const long frozen = frozenAtMs.load();
    const long ms = (frozen >= 0 ? frozen : realMs()) - pausedMs.load() + clockOffsetMs.load();
    out->tv_sec = ms / 1000;
    out->tv_nsec = (ms % 1000) * 1000000L;
}

// A port nobody listens on right now.
inline unsigned short freePort()
{
    const int probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin6_port);
}

inline pairingEnvironment& environment()
{
    static pairingEnvironment e = [] {
        Log_globInitOnce();
        pairingEnvironment made = *pairingEnvironmentDefault();
        made.defaultInterface = loopback;
        made.currentInterface = loopback;
        made.macString = fixedMac;
        made.ethernetLinkUp = testLinkUp;
        made.softwareVersion = version;
        made.now = shiftedNow;
        return made;
    }();
    return e;
}

// Installs the test table with a fresh port and API socket name.
inline void useTestEnvironment()
{
    port = freePort();
    apiName = "pairing_test_" + std::to_string(getpid()) + "_" + std::to_string(port);
    pairingEnvironment& e = environment();
    e.port = port;
    e.apiSocketName = apiName.c_str();
    clockOffsetMs = 0;
    frozenAtMs = -1;
    pausedMs = 0;
    linkUp = 1;
    pairingEnvironmentSet(&e);
}

// Diffie-Hellman parameters of a named group: generating fresh ones takes
// far too long for a test.
inline const std::string& dhParameters()
{
    static const std::string pem = [] {
        std::string text;
        if (FILE* p = popen("openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 2>/dev/null", "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
                text.append(buffer, n);
            pclose(p);
        }
        return text;
    }();
    return pem;
}

// The files the server reads at start.
inline void layOut(const testsupport::TempSysroot& root)
{
    root.write("/config/dh/param_2048.pem", dhParameters());
    root.write("/run/hwconfig/target", "camera-board-3\n");
    root.write("/run/hwconfig/msno", "SN123456\n");
    root.mkdir("/config/sysconfig");
}

// The server's records, initialised on the test thread and polled on a
// thread of its own while running.
class Server {
public:
    Server() = default;
    ~Server()
    {
        pause();
        if (initialised_)
            peripheral_pairing_server_cleanup(&common, &instance);
        SSL_CTX_free(context);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // A successful start queues the codec link's context; the test takes it.
    bool init()
    {
        initialised_ = peripheral_pairing_server_init(&common, &instance) == 1;
        if (initialised_)
            context = peripheral_pairing_wait_for_crypto_ready();
        return initialised_;
    }
    void run()
    {
        stop_ = false;
        thread_ = std::thread([this] {
            while (!stop_)
                peripheral_pairing_server_one_poll_bounded(&common, &instance, 10);
        });
    }
    // Stops the thread, so that the test may look at the records.
    void pause()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    void cycle(int maxWaitMs = 10) { peripheral_pairing_server_one_poll_bounded(&common, &instance, maxWaitMs); }

    pairingCommon common{};
    pairingInstance instance{};
    SSL_CTX* context = nullptr;

private:
    std::thread thread_;
    std::atomic<bool> stop_{true};
    bool initialised_ = false;
};

// Runs `command` through the shell; its standard output.
inline std::string run(const std::string& command, int* status = nullptr)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        const int s = pclose(p);
        if (status)
            *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    }
    return out;
}

} // namespace pairingtest
