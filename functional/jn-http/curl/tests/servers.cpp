#include "servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace httptest {

namespace {

bool connectable(const std::string& host, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return up;
}

pid_t spawn(const std::vector<std::string>& argv, int out_fd, int err_fd)
{
    // Everything the child needs is made before fork: other threads may
    // hold the allocator's lock at that moment.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        dup2(null, 0);
        execv(args[0], args.data());
        _exit(127);
    }
    close(null);
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

bool openssl(const std::string& arguments)
{
    std::vector<std::string> argv{"openssl"};
    std::stringstream words(arguments);
    std::string word;
    while (words >> word)
        argv.push_back(word);
    return pkgtest::run(argv).status == 0;
}

} // namespace

std::string find_program(const std::string& name)
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/local/sbin";
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

int free_port(const std::string& host)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

Process::Process(const std::vector<std::string>& argv, const std::string& log_path)
{
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_ = spawn(argv, log, log);
    close(log);
}

Process::~Process()
{
    if (!reaped_)
        stop(pid_);
}

bool Process::running()
{
    if (pid_ <= 0 || reaped_)
        return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_)
        reaped_ = true;
    return !reaped_;
}

bool Process::wait_for_port(const std::string& host, int port)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (connectable(host, port))
            return true;
        if (!running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

PythonServer::PythonServer(const std::string& host) : host_(host)
{
    std::string python = find_program("python3");
    if (python.empty())
        return;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = spawn({python, HTTP_TEST_SERVER, host, "0"}, out[1], null);
    close(null);
    close(out[1]);
    // The server prints its port once it listens.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buffer[64];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    port_ = line.find('\n') == std::string::npos ? 0 : std::atoi(line.c_str());
}

PythonServer::~PythonServer()
{
    stop(pid_);
}

std::string PythonServer::url(const std::string& path) const
{
    return "http://" + host_ + ":" + std::to_string(port_) + path;
}

TestCa::TestCa(const pkgtest::TempDir& dir)
{
    if (find_program("openssl").empty())
        return;
    const std::string d = dir.path();
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + "/";
    pkgtest::write_file(dir / "server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                            "extendedKeyUsage=serverAuth\n");
    pkgtest::write_file(dir / "client.ext", "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n");
    ca = dir / "ca.pem";
    other_ca = dir / "other-ca.pem";
    server_cert = dir / "server.pem";
    server_key = dir / "server.key";
    client_cert = dir / "client.pem";
    client_key = dir / "client.key";
    auto make_ca = [&](const std::string& name, const std::string& cn) {
        return openssl("req -x509" + key + name + ".key -out " + d + "/" + name + ".pem -days 2 -subj /CN=" + cn +
                       " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    };
    auto make_leaf = [&](const std::string& name, const std::string& cn) {
        return openssl("req" + key + name + ".key -out " + d + "/" + name + ".csr -subj /CN=" + cn) &&
               openssl("x509 -req -in " + d + "/" + name + ".csr -CA " + ca + " -CAkey " + d +
                       "/ca.key -CAcreateserial -out " + d + "/" + name + ".pem -days 2 -extfile " + d + "/" + name +
                       ".ext");
    };
    ok = make_ca("ca", "CameraTestCA") && make_ca("other-ca", "UnrelatedCA") && make_leaf("server", "127.0.0.1") &&
         make_leaf("client", "camera-client");
}

Nginx::Nginx(const pkgtest::TempDir& dir, const TestCa& ca)
{
    std::string nginx = find_program("nginx");
    if (nginx.empty() || !ca.ok)
        return;
    const std::string d = dir.path();
    // A port picked here may be taken by another test process before nginx
    // binds it; nginx then exits and is started again on new ports.
    for (int attempt = 0; attempt < 3 && !ok_; ++attempt) {
        http_port_ = free_port();
        https_port_ = free_port();
        mtls_port_ = free_port();
        std::string locations = "    root " + d +
                                "/www;\n"
                                "    location = /r1 { return 302 /r2; }\n"
                                "    location = /r2 { return 302 /small.txt; }\n";
        for (int hop = 1; hop <= 6; ++hop) {
            std::string next = hop == 6 ? "/small.txt" : "/h" + std::to_string(hop + 1);
            locations += "    location = /h" + std::to_string(hop) + " { return 302 " + next + "; }\n";
        }
        std::string tls =
            "    ssl_certificate " + ca.server_cert + ";\n    ssl_certificate_key " + ca.server_key + ";\n";
        std::string config = "daemon off;\nmaster_process off;\npid " + d + "/nginx.pid;\nerror_log " + d +
                             "/nginx-error.log;\n"
                             "events { worker_connections 64; }\n"
                             "http {\n  access_log off;\n"
                             "  client_body_temp_path " +
                             d + "/body;\n  proxy_temp_path " + d +
                             "/proxy;\n"
                             "  fastcgi_temp_path " +
                             d + "/fastcgi;\n  uwsgi_temp_path " + d +
                             "/uwsgi;\n"
                             "  scgi_temp_path " +
                             d +
                             "/scgi;\n"
                             "  server {\n    listen 127.0.0.1:" +
                             std::to_string(http_port_) + ";\n" + locations +
                             "  }\n"
                             "  server {\n    listen 127.0.0.1:" +
                             std::to_string(https_port_) + " ssl;\n" + tls + locations +
                             "  }\n"
                             "  server {\n    listen 127.0.0.1:" +
                             std::to_string(mtls_port_) + " ssl;\n" + tls + "    ssl_client_certificate " + ca.ca +
                             ";\n    ssl_verify_client on;\n" + locations + "  }\n}\n";
        pkgtest::write_file(dir / "nginx.conf", config);
        std::filesystem::create_directories(d + "/www");
        process_ = std::make_unique<Process>(std::vector<std::string>{nginx, "-p", d, "-c", d + "/nginx.conf"},
                                             d + "/nginx-output.log");
        ok_ = process_->wait_for_port("127.0.0.1", http_port_) && process_->wait_for_port("127.0.0.1", https_port_) &&
              process_->wait_for_port("127.0.0.1", mtls_port_);
    }
}

std::string Nginx::http(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(http_port_) + path;
}

std::string Nginx::https(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(https_port_) + path;
}

std::string Nginx::mtls(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(mtls_port_) + path;
}

TinyProxy::TinyProxy(const pkgtest::TempDir& dir, const std::string& user, const std::string& password)
{
    std::string tinyproxy = find_program("tinyproxy");
    if (tinyproxy.empty())
        return;
    const std::string d = dir.path();
    log_path_ = d + "/tinyproxy.log";
    for (int attempt = 0; attempt < 3 && !ok_; ++attempt) {
        port_ = free_port();
        pkgtest::write_file(dir / "tinyproxy.conf",
                            "Port " + std::to_string(port_) +
                                "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\n"
                                "PidFile \"" +
                                d + "/tinyproxy.pid\"\nLogFile \"" + log_path_ +
                                "\"\nLogLevel Info\nAllow 127.0.0.1\n" +
                                (user.empty() ? std::string() : "BasicAuth " + user + " " + password + "\n"));
        process_ = std::make_unique<Process>(std::vector<std::string>{tinyproxy, "-d", "-c", d + "/tinyproxy.conf"},
                                             d + "/tinyproxy-output.log");
        ok_ = process_->wait_for_port("127.0.0.1", port_);
    }
}

std::string TinyProxy::url() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string TinyProxy::log() const
{
    return pkgtest::read_file(log_path_);
}

} // namespace httptest
