#include "daemon_fixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "testsupport/progrun.h"

extern char** environ;

namespace ntptest {

int bind_loopback_udp(int& port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}

int free_udp_port()
{
    int port = 0;
    close(bind_loopback_udp(port));
    return port;
}

pid_t spawn(std::vector<std::string> argv, const std::string& output)
{
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? pid : -1;
}

void serve_datagrams(int fd, const std::atomic<bool>& stop,
                     const std::function<void(const uint8_t*, std::size_t, const sockaddr*, socklen_t)>& handle)
{
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        uint8_t buf[512];
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0)
            handle(buf, static_cast<std::size_t>(n), reinterpret_cast<sockaddr*>(&from), len);
    }
}

RunAs chronyd_user()
{
    const passwd* pw = geteuid() == 0 ? getpwnam("nobody") : getpwuid(geteuid());
    if (!pw)
        return {"", geteuid(), getegid(), ""};
    const group* gr = getgrgid(pw->pw_gid);
    return {pw->pw_name, pw->pw_uid, pw->pw_gid, gr ? gr->gr_name : ""};
}

Collect::Collect()
{
    co.print = [](console_output* c, const char* fmt, va_list args) {
        char buf[512];
        int n = vsnprintf(buf, sizeof buf, fmt, args);
        if (n > 0)
            reinterpret_cast<Collect*>(c->context)->text.append(buf, std::min<std::size_t>(n, sizeof buf - 1));
        return n;
    };
    co.context = reinterpret_cast<uintptr_t>(this);
}

bool wait_for(const std::function<bool()>& condition, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Chronyd::Chronyd(const std::string& dir, const std::string& socket, const std::vector<std::string>& config)
    : socket_(socket)
{
    if (access("/usr/sbin/chronyd", X_OK) != 0) {
        why_ = "chronyd is not installed (package chrony)";
        return;
    }
    const RunAs as = chronyd_user();
    const std::string sockdir = socket.substr(0, socket.rfind('/'));
    // chronyd insists on a private socket directory of its own user, and its
    // user has to reach the files of the test.
    std::error_code ignored;
    std::filesystem::create_directories(sockdir, ignored);
    chmod(sockdir.c_str(), 0770);
    if (chown(sockdir.c_str(), as.uid, as.gid) != 0) {
        why_ = "cannot hand the socket directory to " + as.user;
        return;
    }
    for (std::string d = sockdir; d.size() > 1 && d != "/tmp"; d = d.substr(0, d.rfind('/')))
        if (d != sockdir)
            chmod(d.c_str(), 0755);
    port_ = free_udp_port();
    const std::string conf = dir + "/chronyd.conf";
    {
        std::ofstream out(conf);
        out << "port " << port_ << "\ncmdport 0\nbindaddress 127.0.0.1\n"
            << "bindcmdaddress " << socket << "\npidfile " << sockdir << "/chronyd.pid\n";
        for (const auto& line : config)
            out << line << "\n";
    }
    chmod(conf.c_str(), 0644);
    const std::string log = dir + "/chronyd.log";
    std::vector<std::string> argv;
    if (geteuid() == 0)
        argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(as.uid), "--regid=" + std::to_string(as.gid),
                "--clear-groups"};
    for (const char* a : {"/usr/sbin/chronyd", "-d", "-x", "-U", "-u"})
        argv.push_back(a);
    argv.push_back(as.user);
    argv.push_back("-f");
    argv.push_back(conf);
    pid_ = spawn(argv, log);
    if (pid_ < 0) {
        why_ = "cannot start chronyd";
        return;
    }
    if (!wait_for([&] { return access(socket.c_str(), F_OK) == 0; })) {
        std::ifstream in(log);
        why_ = "chronyd did not open its command socket: " + std::string(std::istreambuf_iterator<char>(in), {});
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

Chronyd::~Chronyd()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string Chronyd::chronyc(const std::vector<std::string>& args, int* status) const
{
    std::vector<std::string> argv = {"/usr/bin/chronyc", "-h", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = progrun::run(argv);
    if (status)
        *status = r.exit_status;
    return r.out + r.err;
}

namespace {

void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, static_cast<uint16_t>(v >> 16));
    put16(p + 2, static_cast<uint16_t>(v));
}

// chronyd's float: 7-bit exponent, 25-bit signed coefficient.
uint32_t chrony_float(int exponent_field, int32_t coef)
{
    return static_cast<uint32_t>(exponent_field & 0x7f) << 25 | (static_cast<uint32_t>(coef) & 0x1ffffff);
}

} // namespace

FakeChronyd::FakeChronyd(const std::string& path, std::vector<FakeSource> sources, bool stale_first)
    : sources_(std::move(sources)), stale_first_(stale_first)
{
    fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strcpy(sa.sun_path, path.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    thread_ = std::thread([this] {
        serve_datagrams(fd_, stop_, [this](const uint8_t* req, std::size_t n, const sockaddr* from, socklen_t len) {
            answer(req, n, from, len);
        });
    });
}

FakeChronyd::~FakeChronyd()
{
    stop_ = true;
    thread_.join();
    close(fd_);
}

FakeChronyd::Client FakeChronyd::client() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return client_;
}

void FakeChronyd::answer(const uint8_t* req, std::size_t n, const sockaddr* from, socklen_t len)
{
    if (n != 76 || req[0] != 6 || req[1] != 1 || req[5] != 15)
        return;
    ++requests;
    if (len > static_cast<socklen_t>(offsetof(sockaddr_un, sun_path))) {
        Client c;
        c.path = reinterpret_cast<const sockaddr_un*>(from)->sun_path;
        struct stat st {};
        if (lstat(c.path.c_str(), &st) == 0)
            c.mode = st.st_mode;
        if (lstat(c.path.substr(0, c.path.rfind('/')).c_str(), &st) == 0) {
            c.dir_mode = st.st_mode;
            c.dir_owner = st.st_uid;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        client_ = c;
    }
    if (delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const uint32_t index = static_cast<uint32_t>(req[20] << 24 | req[21] << 16 | req[22] << 8 | req[23]);
    uint8_t rep[76] = {6, 2};
    put16(rep + 4, 15);
    put16(rep + 6, 3);
    std::memcpy(rep + 16, req + 8, 4);
    std::size_t size = 76;
    if (index >= sources_.size()) {
        put16(rep + 8, 4); // no such source
        size = 28;
    } else {
        const auto& s = sources_[index];
        if (s.family == 1)
            inet_pton(AF_INET, s.addr.c_str(), rep + 28);
        else if (s.family == 2)
            inet_pton(AF_INET6, s.addr.c_str(), rep + 28);
        put16(rep + 44, s.family);
        put16(rep + 48, 6);
        put16(rep + 50, 2);
        put16(rep + 52, s.state);
        put16(rep + 58, 0377);
        put32(rep + 60, 12);
        // negative exponents exercise the sign of the 7-bit field
        put32(rep + 64, chrony_float(-34 + 25, 3 << 20));
        put32(rep + 68, chrony_float(-36 + 25, -(1 << 22)));
        put32(rep + 72, chrony_float(-27 + 25, 1 << 23));
    }
    if (stale_first_) {
        uint8_t old[76];
        std::memcpy(old, rep, sizeof old);
        put32(old + 16, 0xdeadbeef);
        sendto(fd_, old, size, 0, from, len);
    }
    sendto(fd_, rep, size, 0, from, len);
}

} // namespace ntptest
