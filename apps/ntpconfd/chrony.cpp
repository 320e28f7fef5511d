#include "ntpconfd/chrony.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "eventlog/jn_eventlog.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"
#include "ntp/ntp_info.h"
#include "ntpconfd/config_parsing.h"

extern char** environ;

namespace {

constexpr const char* default_command_socket = "/run/chrony/chronyd.sock";
// chronyc answers in a line or two; more is not worth keeping.
constexpr std::size_t max_answer = 4096;
constexpr int resolve_retries = 10;

bool safe_address(const char* text)
{
    if (!text || !*text)
        return false;
    for (const char* p = text; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && !std::strchr(":_-.", *p))
            return false;
    return true;
}

std::string joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const auto& a : args)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

long long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct ReadPeers {
    bool exceptSource;
    std::vector<std::string>* peers;
};

int collect_peer(void* ctx, ntp_peer_info* peer)
{
    auto* read = static_cast<ReadPeers*>(ctx);
    if (ntp_peer_is_local(peer))
        return 1;
    if (read->exceptSource && ntp_peer_status(peer) > 5)
        return 1;
    const char* address = ntp_peer_addr(peer);
    if (safe_address(address))
        read->peers->push_back(address);
    return 1;
}

} // namespace

Chrony::Chrony(ChronySettings s) : settings(std::move(s))
{
    read(false);
}

void Chrony::read(bool exceptSource)
{
    passEnd = now_ms() + settings.passTimeMs;
    undone.clear();
    peers.clear();
    ntp_info info;
    ntp_init_info(&info);
    if (ntp_get_info(&info)) {
        ReadPeers ctx{exceptSource, &peers};
        ntp_foreach_peer(&info, &ctx, collect_peer);
    } else {
        jn::eventlog("Could not read the servers chronyd has: none are removed\n");
    }
    ntp_free_info(&info);
}

bool Chrony::run(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {settings.chronyc};
    // chronyc finds chronyd's usual socket by itself; anywhere else it is told.
    const std::string socket = kvpath::sysroot_path(ntp_get_chrony_socket());
    if (socket != default_command_socket) {
        argv.push_back("-h");
        argv.push_back(socket);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);

    if (now_ms() >= passEnd) {
        jn::eventlog("chronyc {} not run: the configuration pass is out of time\n", joined(args));
        undone.push_back(joined(args));
        return false;
    }
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        jn::eventlog("Failed to run chronyc {}: {}\n", joined(args), std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDERR_FILENO);
    // A group of its own, so that a chronyc stopped at the end of the pass
    // leaves no child behind holding the pipe.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, cargs[0], &actions, &attributes, cargs.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (err != 0) {
        ::close(pipefd[0]);
        jn::eventlog("Failed to run chronyc {}: {}\n", joined(args), std::strerror(err));
        return false;
    }
    std::string answer;
    char buffer[512];
    bool stopped = false;
    for (;;) {
        const long long left = passEnd - now_ms();
        pollfd pfd{pipefd[0], POLLIN, 0};
        const int ready = left > 0 ? ::poll(&pfd, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            ::kill(-pid, SIGKILL);
            stopped = true;
            break;
        }
        ssize_t n = ::read(pipefd[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (answer.size() < max_answer)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            jn::eventlog("Failed to wait for chronyc {}: {}\n", joined(args), std::strerror(errno));
            return false;
        }
    }
    if (stopped) {
        jn::eventlog("chronyc {} stopped: the configuration pass is out of time\n", joined(args));
        undone.push_back(joined(args));
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (WIFEXITED(status))
        jn::eventlog("chronyc {} failed with status {}: {}\n", joined(args), WEXITSTATUS(status), trimmed(answer));
    else
        jn::eventlog("chronyc {} ended by signal {}: {}\n", joined(args), WTERMSIG(status), trimmed(answer));
    return false;
}

bool Chrony::addServer(const std::string& address, const std::string& keyId) const
{
    std::string line = "Adding ntp server \"" + address + "\"";
    std::vector<std::string> args = {"add", "server", address};
    if (!keyId.empty()) {
        line += " with key \"" + keyId + "\"";
        args.push_back("key");
        args.push_back(keyId);
    }
    args.push_back("iburst");
    eventlogwrite(line.data(), static_cast<int>(line.size()));
    return run(args);
}

bool Chrony::removeServer(const std::string& address) const
{
    jn::eventlog("Removing ntp server \"{}\"\n", address);
    return run({"delete", address});
}

bool Chrony::provideLocalClock(bool on) const
{
    if (!on)
        return run({"local", "off"});
    jn::eventlog("Provide clients with local clock\n");
    return run({"local", "stratum", "10"});
}

bool Chrony::burst() const
{
    return run({"burst", "2/10"});
}

bool Chrony::reloadKeyFile() const
{
    jn::eventlog("Reloading ntp keys\n");
    return run({"rekey"});
}

std::vector<std::string> Chrony::resolveAddress(const std::string& name, ip_stack_t stack) const
{
    addrinfo hints{};
    hints.ai_family = stack == 1 ? AF_INET : stack == 2 ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    int err = getaddrinfo(name.c_str(), nullptr, &hints, &res);
    for (int retry = 0; err == EAI_AGAIN && retry < resolve_retries; ++retry) {
        err = getaddrinfo(name.c_str(), nullptr, &hints, &res);
        if (err == EAI_AGAIN)
            sleep(1);
    }
    std::vector<std::string> addresses;
    if (err != 0)
        return addresses;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        char text[INET6_ADDRSTRLEN];
        const void* addr = nullptr;
        if (ai->ai_family == AF_INET)
            addr = &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr;
        else if (ai->ai_family == AF_INET6)
            addr = &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr;
        if (addr && inet_ntop(ai->ai_family, addr, text, sizeof text))
            addresses.push_back(text);
    }
    freeaddrinfo(res);
    return addresses;
}

resolution Chrony::resolveServers(const std::vector<server>& servers, ip_stack_t stack) const
{
    resolution resolved;
    for (const auto& s : servers)
        for (auto& address : resolveAddress(s.address, stack))
            resolved.emplace(s.address, std::move(address));
    return resolved;
}

bool Chrony::removeServers() const
{
    bool ok = true;
    for (const auto& peer : peers)
        ok = removeServer(peer) && ok;
    return ok;
}

bool Chrony::addServers(const std::vector<server>& servers, const resolution& resolved) const
{
    bool ok = true;
    for (const auto& s : servers) {
        auto [begin, end] = resolved.equal_range(s.address);
        for (auto it = begin; it != end; ++it)
            ok = addServer(it->second, s.keyId) && ok;
    }
    return ok;
}

void Chrony::getKeyLines(const std::vector<server>& servers, std::vector<std::string>& lines) const
{
    for (const auto& s : servers) {
        if (s.keyId.empty() || s.key.empty())
            continue;
        std::string line = s.keyId + " ";
        if (!s.keyAlgorithm.empty() && s.keyAlgorithm != "None")
            line += s.keyAlgorithm + " ";
        lines.push_back(line + s.key);
    }
}

bool Chrony::isKeyLinesChanged(const std::vector<std::string>& lines) const
{
    std::string why;
    bool missing = false;
    const auto text =
        config_parsing::read_small_file(settings.keyFile, config_parsing::max_settings_size, why, &missing);
    // Anything but a readable key file of a sane size is replaced.
    if (!text)
        return missing ? !lines.empty() : true;
    std::istringstream in(*text);
    std::size_t count = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++count;
        if (std::find(lines.begin(), lines.end(), line) == lines.end())
            return true;
    }
    return count != lines.size();
}

bool Chrony::writeKeyFile(const std::vector<std::string>& lines) const
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    // The keys are secrets: only chronyd's group may read them. The daemon
    // runs one thread, so the plain group lookup is safe.
    const group* chronyd_group = getgrnam(settings.keyGroup.c_str());
    if (!chronyd_group)
        jn::eventlog("Group {} of chronyd not found for {}\n", settings.keyGroup, settings.keyFile);
    const gid_t gid = chronyd_group ? chronyd_group->gr_gid : static_cast<gid_t>(-1);
    const int error = kvpath_replace_file_group(settings.keyFile.c_str(), text.data(), text.size(), 0640, gid);
    if (error != 0) {
        jn::eventlog("Failed writing ntp keys to {}: {}\n", settings.keyFile, std::strerror(error));
        return false;
    }
    return true;
}

void Chrony::configure(const std::vector<server>& servers, const resolution& resolved) const
{
    auto write = [](std::string_view text) { eventlogwrite(text.data(), static_cast<int>(text.size())); };
    if (!removeServers())
        write("Failed to remove servers\n");
    std::vector<std::string> lines;
    getKeyLines(servers, lines);
    // A key file that cannot be written leaves chronyd on the keys it has.
    if (isKeyLinesChanged(lines) && writeKeyFile(lines) && !reloadKeyFile())
        write("Failed reloading keys\n");
    if (!provideLocalClock(servers.empty()))
        write("Failed to set/clear local clock\n");
    if (!addServers(servers, resolved))
        write("Failed to add servers\n");
    if (!burst())
        write("Failed to trigger burst\n");
    if (!undone.empty()) {
        std::string list;
        for (const auto& command : undone)
            list += (list.empty() ? "" : "; ") + command;
        jn::eventlog("Configuration pass ran out of time after {} ms; not done: {}\n", settings.passTimeMs, list);
    }
}
