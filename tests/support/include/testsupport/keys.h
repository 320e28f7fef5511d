// The key material tests sign with: the key pairs of the package tools'
// built-in rows, fresh pairs made on demand, and a TLS certificate.
#pragma once

#include <string>

#include "testsupport/temp_dir.h"

namespace testsupport {

// The private key file of a built-in row ("dsa_test", "rsa_test",
// "dsa_release", "dsa_test_3072"); empty when the build was given its keys
// without the private halves.
std::string builtin_private_key(const std::string& name);
// The public key file of that row.
std::string builtin_public_key(const std::string& name);

// Makes a key pair with `openssl genpkey` in dir: <name>.key and <name>.pem.
// `kind` is "rsa" or "dsa".
void make_key(const std::string& dir, const std::string& name, const std::string& kind);

// A self-signed P-256 certificate for "camera" and its key, made once per
// test program with the openssl command line.
struct Credentials {
    Credentials();
    TempDir dir;
    std::string key = dir.file("key.pem");
    std::string cert = dir.file("cert.pem");
    bool ok = false;
};

const Credentials& credentials();

} // namespace testsupport
