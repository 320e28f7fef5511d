#include "ntpconfd/chrony.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "eventlog/jn_eventlog.h"
#include "kvpath/sysroot.h"
#include "ntp/ntp_info.h"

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
    peers.clear();
    ntp_info info;
    ntp_init_info(&info);
    if (ntp_get_info(&info)) {
        ReadPeers ctx{exceptSource, &peers};
        ntp_foreach_peer(&info, &ctx, collect_peer);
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
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (err != 0) {
        ::close(pipefd[0]);
        jn::eventlog("Failed to run chronyc {}: {}\n", joined(args), std::strerror(err));
        return false;
    }
    std::string answer;
    char buffer[512];
    for (;;) {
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
    std::ifstream in(kvpath::sysroot_path(settings.keyFile));
    if (!in)
        return !lines.empty();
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
    const std::string path = kvpath::sysroot_path(settings.keyFile);
    std::string staging = path + ".XXXXXX";
    int fd = ::mkostemp(staging.data(), O_CLOEXEC);
    if (fd < 0) {
        jn::eventlog("Failed writing ntp keys to {}: {}\n", settings.keyFile, std::strerror(errno));
        return false;
    }
    // The keys are secrets: only chronyd's group may read them. The daemon
    // runs one thread, so the plain group lookup is safe.
    const group* chronyd_group = getgrnam(settings.keyGroup.c_str());
    if (!chronyd_group)
        jn::eventlog("Group {} of chronyd not found for {}\n", settings.keyGroup, settings.keyFile);
    FILE* out = ::fdopen(fd, "w");
    const char* failed = nullptr;
    int err = 0;
    auto fail = [&](const char* step) {
        failed = step;
        err = errno;
    };
    if (!out)
        fail("fdopen");
    else if (::fchmod(fd, 0640) != 0)
        fail("fchmod");
    else if (chronyd_group && ::fchown(fd, static_cast<uid_t>(-1), chronyd_group->gr_gid) != 0)
        fail("fchown");
    else if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0)
        fail("write");
    else if (::fsync(fd) != 0)
        fail("fsync");
    if ((out ? std::fclose(out) : ::close(fd)) != 0 && !failed)
        fail("close");
    if (!failed && ::rename(staging.c_str(), path.c_str()) != 0)
        fail("rename");
    if (failed) {
        jn::eventlog("Failed writing ntp keys to {}: {}: {}\n", settings.keyFile, failed, std::strerror(err));
        ::unlink(staging.c_str());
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
}
