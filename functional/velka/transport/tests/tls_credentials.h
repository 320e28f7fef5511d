// The camera's key and certificate, made once per program with the openssl
// command, and TLS contexts for both ends of the codec link. A context is
// null when it could not be made.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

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
    if (SSL_CTX_use_certificate_file(ctx.get(), c.cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), c.key.c_str(), SSL_FILETYPE_PEM) != 1)
        ctx.reset();
    if (ctx && permissive) {
        SSL_CTX_set_min_proto_version(ctx.get(), TLS1_VERSION);
        SSL_CTX_set_security_level(ctx.get(), 0);
    }
    return ctx;
}

// Trusts exactly the camera's certificate.
inline Context clientContext()
{
    Context ctx(SSL_CTX_new(TLS_client_method()));
    if (SSL_CTX_load_verify_locations(ctx.get(), credentials().cert.c_str(), nullptr) != 1)
        ctx.reset();
    else
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    return ctx;
}

} // namespace linktest
