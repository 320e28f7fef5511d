// Keys, certificates, contexts and peer processes for the TLS tests. The key
// and certificate are made once per test program with the openssl command.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

namespace linktest {

// OpenSSL writes to its sockets with write(): a peer that has gone raises
// SIGPIPE, which the camera's programs ignore process-wide, as here.
inline const bool sigpipeIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velka-link-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Credentials {
    Credentials()
    {
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                                    " -keyout " + key + " -out " + cert + " -subj /CN=camera -days 2 2>/dev/null";
        ok = system(command.c_str()) == 0;
    }
    TempDir dir;
    std::string key = dir.file("key.pem");
    std::string cert = dir.file("cert.pem");
    bool ok = false;
};

inline const Credentials& credentials()
{
    static const Credentials made;
    return made;
}

struct ContextDeleter {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using Context = std::unique_ptr<SSL_CTX, ContextDeleter>;

// The camera's side: its certificate and key, no client certificate.
// `permissive` lets the context itself accept protocols down to TLS 1.0.
inline Context serverContext(bool permissive = false)
{
    Context ctx(SSL_CTX_new(TLS_server_method()));
    const auto& c = credentials();
    EXPECT_EQ(SSL_CTX_use_certificate_file(ctx.get(), c.cert.c_str(), SSL_FILETYPE_PEM), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(ctx.get(), c.key.c_str(), SSL_FILETYPE_PEM), 1);
    if (permissive) {
        SSL_CTX_set_min_proto_version(ctx.get(), TLS1_VERSION);
        SSL_CTX_set_security_level(ctx.get(), 0);
    }
    return ctx;
}

// Trusts exactly the camera's certificate.
inline Context clientContext()
{
    Context ctx(SSL_CTX_new(TLS_client_method()));
    EXPECT_EQ(SSL_CTX_load_verify_locations(ctx.get(), credentials().cert.c_str(), nullptr), 1);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    return ctx;
}

// A program with its standard input and output on pipes; the output pipe
// does not block, so the test reads it between reactor turns.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    ~Child()
    {
        closeInput();
        if (out_ >= 0)
            close(out_);
        if (pid_ > 0 && !exited()) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    void write(const std::string& bytes) { EXPECT_EQ(::write(in_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void closeInput()
    {
        if (in_ >= 0)
            close(in_);
        in_ = -1;
    }
    // Everything printed so far.
    const std::string& output()
    {
        char buffer[4096];
        ssize_t n;
        while (out_ >= 0 && (n = read(out_, buffer, sizeof buffer)) > 0)
            output_.append(buffer, static_cast<size_t>(n));
        return output_;
    }
    bool exited()
    {
        if (pid_ <= 0 || reaped_)
            return true;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            reaped_ = true;
        return reaped_;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string output_;
};

} // namespace linktest
