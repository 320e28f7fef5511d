// ntpconfd: keeps chronyd in line with the NTP and network settings files.
//
// One thread: a loop that waits for a settings file to be written (inotify)
// or for the re-resolution timer, and reconfigures chronyd through chronyc.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <syslog.h>
#include <unistd.h>

#include <fmt/format.h>

#include "cmdline/cmdline.h"
#include "eventlog/jn_eventlog.h"
#include "kvpath/sysroot.h"
#include "logging/log.h"
#include "ntp/ntp_info.h"
#include "ntpconfd/chrony.h"
#include "ntpconfd/ntp_config.h"
#include "password-encryption/password.h"

namespace {

constexpr int short_wait_ms = 60000;
constexpr int long_wait_ms = 21600000;
constexpr const char* settings_dir = "/config/sysconfig";
constexpr const char* ntp_settings = "ntp";
constexpr const char* network_settings = "network";

// The value of an environment variable, null when unset or empty.
const char* setting(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Settings that have no place in the settings files: where the daemon finds
// chronyc, chronyd's socket and key file, and the groups that read the keys.
ChronySettings settings_from_environment()
{
    ChronySettings s;
    if (const char* value = setting("KV_NTPCONFD_CHRONYC"))
        s.chronyc = value;
    if (const char* value = setting("KV_NTPCONFD_KEY_FILE"))
        s.keyFile = value;
    if (const char* value = setting("KV_NTPCONFD_CHRONY_GROUP"))
        s.keyGroup = value;
    if (const char* value = setting("KV_NTPCONFD_COMMAND_SOCKET"))
        ntp_set_chrony_socket(value);
    if (const char* value = setting("KV_NTPCONFD_PASSWORD_KEYS_GROUP"))
        password::set_keys_group(value);
    return s;
}

// Same names with the same addresses, in any order.
bool same_resolution(const resolution& current, const resolution& fresh)
{
    if (current.size() != fresh.size())
        return false;
    for (const auto& [name, address] : current) {
        auto [begin, end] = fresh.equal_range(name);
        bool found = false;
        for (auto it = begin; it != end && !found; ++it)
            found = it->second == address;
        if (!found)
            return false;
    }
    return true;
}

long long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool reopen(const char* mode, FILE* stream)
{
    return std::freopen(kvpath::sysroot_path("/dev/null").c_str(), mode, stream) != nullptr;
}

// The settings files that were closed after writing or moved into place, of
// the events in `buffer`.
int settings_events(const char* buffer, ssize_t length, int watch)
{
    int count = 0;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
        if (event->wd == watch && (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) &&
            (name == ntp_settings || name == network_settings))
            ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return count;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string usage = fmt::format("Usage: {} -F\n\n   -F  Run in forground.\n\n", argv[0]);
    // "-h" is the daemon's own (usage, then it starts); a request for help
    // in the long form, or an option it does not know, ends it here.
    std::string help = usage;
    help[0] = 'u';
    static const char* const options[] = {"-F", "-h", "-p file", nullptr};
    if (const int status = cmdline_check(argc, argv, help.c_str(), options, 0); status >= 0)
        return status;
    // A program of the second board: its event log is its standard output,
    // which the service manager keeps.
    eventlog_set_sink(EVENTLOG_SINK_STDOUT);
    eventlog_syslog_init("ntpconfd", LOG_DAEMON, LOG_INFO);
    Log_globInitOnce();

    bool foreground = false;
    std::string pid_file;
    int opt;
    while ((opt = getopt(argc, argv, "Fhp:")) != -1) {
        switch (opt) {
        case 'F': foreground = true; break;
        case 'h': fmt::print(stderr, "{}", usage); break;
        case 'p': pid_file = optarg; break;
        default: break;
        }
    }

    if (!foreground) {
        pid_t pid = fork();
        if (pid < 0) {
            perror("fork");
            return 1;
        }
        if (pid > 0) {
            if (!pid_file.empty()) {
                std::ofstream out(pid_file, std::ios::out | std::ios::trunc);
                out << pid;
            }
            return 0;
        }
        if (setsid() < 0)
            return 1;
        fmt::print("Running as deamon\n");
        std::fflush(stdout);
        if (!reopen("r", stdin) || !reopen("w", stdout) || !reopen("w", stderr))
            return 1;
    }

    Chrony chrony(settings_from_environment());
    NetworkConfig network(std::string(settings_dir) + "/" + network_settings);
    NtpConfig ntp(std::string(settings_dir) + "/" + ntp_settings);

    std::vector<server> servers = ntp.getServers(network.getIpStack());
    resolution current = chrony.resolveServers(servers, network.getIpStack());
    if (!current.empty())
        chrony.configure(servers, current);

    const int epoll_fd = epoll_create(1);
    if (epoll_fd < 0)
        jn::eventlog_die("Failed creating epoll instance: {}\n", std::strerror(errno));
    const int inotify_fd = inotify_init1(IN_CLOEXEC);
    if (inotify_fd < 0)
        jn::eventlog_die("Failed creating inotify instance\n");
    // The directory is watched rather than the files: a file replaced by a
    // rename is a new inode that a watch on the old one never sees.
    const int watch =
        inotify_add_watch(inotify_fd, kvpath::sysroot_path(settings_dir).c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    if (watch < 0)
        jn::eventlog("Cannot watch {}: {}\n", settings_dir, std::strerror(errno));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = inotify_fd;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, inotify_fd, &ev);

    int wait_ms = short_wait_ms;
    long long deadline = now_ms() + wait_ms;
    for (;;) {
        epoll_event event{};
        const long long left = deadline - now_ms();
        const int n = epoll_wait(epoll_fd, &event, 1, left > 0 ? static_cast<int>(left) : 0);
        if (n < 0) {
            // A stop and continue (or any handled signal) interrupts the
            // wait; the timer keeps its deadline.
            if (errno == EINTR)
                continue;
            jn::eventlog("epoll_wait failed: {}\n", std::strerror(errno));
            close(inotify_fd);
            close(epoll_fd);
            return 1;
        }
        if (n == 1) {
            if (event.data.fd != inotify_fd)
                continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t length = read(inotify_fd, buffer, sizeof buffer);
            if (length <= 0) {
                static constexpr std::string_view message = "Failed reading inotify event\n";
                eventlogwrite(message.data(), static_cast<int>(message.size()));
                continue;
            }
            // One reconfiguration per write of a settings file.
            for (int i = settings_events(buffer, length, watch); i > 0; --i) {
                chrony.read(false);
                network.load();
                ntp.load();
                servers = ntp.getServers(network.getIpStack());
                current = chrony.resolveServers(servers, network.getIpStack());
                chrony.configure(servers, current);
                wait_ms = current.empty() ? short_wait_ms : long_wait_ms;
                deadline = now_ms() + wait_ms;
            }
            continue;
        }
        resolution fresh = chrony.resolveServers(servers, network.getIpStack());
        if (!same_resolution(current, fresh)) {
            current = std::move(fresh);
            chrony.read(true);
            chrony.configure(servers, current);
        }
        wait_ms = current.empty() ? short_wait_ms : long_wait_ms;
        deadline = now_ms() + wait_ms;
    }
}
