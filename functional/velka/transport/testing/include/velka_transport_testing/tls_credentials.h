// The camera's key and certificate, made once per program with the openssl
// command, and TLS contexts for both ends of the codec link. A context is
// null when it could not be made.
#pragma once

#include <signal.h>

#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "testsupport/keys.h"

namespace linktest {

// OpenSSL writes to its sockets with write(): a peer that has gone raises
// SIGPIPE, which the camera's programs ignore process-wide, as here.
inline const bool sigpipeIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;

using testsupport::credentials;
using testsupport::TempDir;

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
