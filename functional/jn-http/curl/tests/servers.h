// Real HTTP peers for the engine tests, each started by the test on its own
// localhost port and stopped with it: the Python test server, nginx (ranges,
// redirects, TLS, client certificates) and tinyproxy (proxy with basic
// authentication). A missing program makes the test skip with a reason.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "pkgtestkit/runner.h"

namespace httptest {

// Full path of a program on PATH or in the sbin directories; empty when
// it is not installed.
std::string find_program(const std::string& name);

// A port nothing listens on right now.
int free_port(const std::string& host = "127.0.0.1");

// A program running in the background; stopped (SIGTERM, then reaped) on
// destruction. Its standard output and error go to `log_path`.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::string& log_path);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    bool running();
    // Polls until something accepts connections on host:port; false when
    // the process ended first or nothing came up within ten seconds.
    bool wait_for_port(const std::string& host, int port);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// The Python test server (tests/http_test_server.py).
class PythonServer {
public:
    explicit PythonServer(const std::string& host = "127.0.0.1");
    ~PythonServer();
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string url(const std::string& path) const;

private:
    std::string host_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A certificate authority with a server certificate for 127.0.0.1 and a
// client certificate, made with the openssl command.
struct TestCa {
    explicit TestCa(const pkgtest::TempDir& dir);
    bool ok = false;
    std::string ca, server_cert, server_key, client_cert, client_key, other_ca;
};

// nginx serving `dir`/www on three ports: plain HTTP, HTTPS with the test
// CA's server certificate, and HTTPS that requires a client certificate.
class Nginx {
public:
    Nginx(const pkgtest::TempDir& dir, const TestCa& ca);
    bool ok() const { return ok_; }
    std::string http(const std::string& path) const;
    std::string https(const std::string& path) const;
    std::string mtls(const std::string& path) const;

private:
    int http_port_ = 0, https_port_ = 0, mtls_port_ = 0;
    bool ok_ = false;
    std::unique_ptr<Process> process_;
};

// tinyproxy with basic authentication.
class TinyProxy {
public:
    TinyProxy(const pkgtest::TempDir& dir, const std::string& user, const std::string& password);
    bool ok() const { return ok_; }
    std::string url() const;
    std::string log() const;

private:
    std::string log_path_;
    int port_ = 0;
    bool ok_ = false;
    std::unique_ptr<Process> process_;
};

} // namespace httptest
