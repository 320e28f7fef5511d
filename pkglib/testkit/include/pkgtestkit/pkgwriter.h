// A small PKG writer for tests: lays out a package from options and entries,
// fills in the byte sum, and yields the exact bytes the package digest covers,
// so a test can sign them with the openssl command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/keys.h"

namespace pkgtest {

struct Option {
    uint8_t id;
    std::string data;
};

struct Entry {
    std::string name;
    std::string data;
    uint8_t flags = 0;
    bool with_flags_byte = true; // an entry may also carry no option bytes
    uint32_t padding = 0;        // zero bytes before the data
};

enum class SignForm { None, Detached, Header };

struct Package {
    std::string bytes;
    std::string digest_input; // what the digest covers, in order
    size_t header_size = 0;   // up to and including the marker
    size_t options_end = 0;   // end of the optional fields
    std::vector<size_t> data_offsets;
};

// Bytes that are not (or not all of) a package.
inline Package raw(std::string bytes)
{
    Package p;
    p.bytes = std::move(bytes);
    return p;
}

class PkgWriter {
public:
    std::vector<Option> options;
    std::vector<Entry> entries;
    // The name of the detached signature entry that signed_with adds.
    std::string signature_entry = "/pki/signature.pem";

    PkgWriter& option(uint8_t id, std::string data);
    PkgWriter& file(std::string name, std::string data, uint32_t padding = 0);

    Package build() const;

    // Builds and signs with the private key file through `openssl dgst`:
    // Detached adds `signature_entry` as the first entry; Header adds an
    // id-1 field (digested with SHA-1).
    Package signed_with(const std::string& keyfile, SignForm form, const std::string& workdir) const;
};

using testsupport::builtin_private_key;
using testsupport::builtin_public_key;
using testsupport::make_key;

// The SHA digest of data through `openssl dgst` ("sha1" or "sha512").
std::string openssl_digest(const std::string& algo, const std::string& data, const std::string& workdir);

} // namespace pkgtest
