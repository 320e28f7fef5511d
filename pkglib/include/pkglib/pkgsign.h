// Signature of a package: the detached form ("/pki/signature.pem", over a
// SHA-512 digest) or the header form (optional field 1, over SHA-1), checked
// against the built-in keys and an optional key directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>

struct pkg_instance;

struct pubkey {
    const char* buf; // PEM SubjectPublicKeyInfo
    size_t buflen;
    bool release;
};

// The keys built into the tools: the three test keys, then the release key.
extern const pubkey dsa_test_pubkey;
extern const pubkey dsa_test_3072_pubkey;
extern const pubkey rsa_test_pubkey;
extern const pubkey dsa_release_pubkey;

struct pkg_verify_config {
    bool allow_test;
    const char* keydir;
    bool disable_default_keys;
};

struct signature {
    uint8_t* buf;
    size_t len;
};

constexpr int maxpubkeys = 14;

// Largest signature accepted from a package or signature file, checked
// before allocating; far above any real signature.
constexpr size_t pkg_max_signature_size = 64 * 1024;

bool pkg2getSignatureFromFile(pkg_instance* instance, const char* path);
bool pkg2getSignatureFromBuf(pkg_instance* instance, const uint8_t* buf, size_t len);
bool pkg2SignatureVerify(pkg_instance* instance, const pkg_verify_config* config);

// Loads every regular file of `keydir` as a PEM public key into at most
// `room` slots of `dest`; the number loaded, or -1 (nothing kept).
int set_up_keyfiles(const char* keydir, EVP_PKEY** dest, int room);
