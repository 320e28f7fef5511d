/*
 * Checks a package's signature against a list of accepted public keys. A detached signature may
 * first be stored in the instance's signbuf, from a file or from memory; without one, verification
 * falls back to the header's signature field. pkg2SignatureVerify gathers the keys, copies the
 * signature, finishes a copy of the running digest and tries the keys in turn until one fits. The
 * running digest must therefore have taken in everything the signature covers before that call.
 */
#include "pkglib/pkgsign.h"

#include "pkglib/pkg2.h"
#include "pkglib/pkgio.h"
#include "pkglib/xmalloc.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

namespace {

void release_keys(EVP_PKEY** keys, int count)
{
    for (int i = 0; i < count; ++i) {
        EVP_PKEY_free(keys[i]);
        keys[i] = nullptr;
    }
}

// Parses one built-in row. -1: no BIO at all; 0: the row is unusable and is
// left out (a key that does not parse must never reach the verifier).
int load_builtin(const pubkey& row, EVP_PKEY** slot)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) {
        return -1;
    }
    if (BIO_write(bio, row.buf, static_cast<int>(row.buflen)) != static_cast<int>(row.buflen)) {
        std::fprintf(stderr, "pkg: Failed to write public key to BIO");
        BIO_free(bio);
        return 0;
    }
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (key == nullptr) {
        // The parse failure is dropped from OpenSSL's error queue, because leaving out a row is
        // not an error for the caller.
        ERR_clear_error();
        return 0;
    }
    *slot = key;
    return 1;
}

// The list of accepted keys; the number of keys, or -1 after the message.
int assemble_keys(const pkg_verify_config* config, EVP_PKEY** keys)
{
    int count = 0;
    if (config->disable_default_keys) {
        if (config->keydir == nullptr) {
            std::fprintf(stderr, "pkg: No signing keys\n");
            return -1;
        }
        count = set_up_keyfiles(config->keydir, keys, maxpubkeys);
        if (count < 0) {
            std::fprintf(stderr, "pkg: Failed to set up signing keys\n");
            return -1;
        }
    } else {
        const pubkey* rows[] = {&dsa_test_pubkey, &dsa_test_3072_pubkey, &rsa_test_pubkey, &dsa_release_pubkey};
        for (const pubkey* row : rows) {
            if (count >= maxpubkeys) {
                break;
            }
            if (!config->allow_test && !row->release) {
                continue;
            }
            int r = load_builtin(*row, &keys[count]);
            if (r < 0) {
                std::fprintf(stderr, "pkg: Failed to set up default signing keys\n");
                release_keys(keys, count);
                return -1;
            }
            // An unusable row adds 0, so the next row is parsed into the same slot and the list
            // has no gaps.
            count += r;
        }
        // This is checked before keydir is read, so extra keys cannot make up for a list with no
        // usable built-in key.
        if (count == 0) {
            std::fprintf(stderr, "pkg: Failed to set up default signing keys\n");
            return -1;
        }
        if (config->keydir != nullptr) {
            if (count >= maxpubkeys) {
                std::fprintf(stderr, "pkg: Too many signing keys\n");
                release_keys(keys, count);
                return -1;
            }
            // Keys go in behind the built-in ones, with only the remaining slots offered. On
            // failure set_up_keyfiles has released its own keys, so only the first count are left
            // to free here.
            int more = set_up_keyfiles(config->keydir, keys + count, maxpubkeys - count);
            if (more < 0) {
                std::fprintf(stderr, "pkg: Failed to set up signing keys\n");
                release_keys(keys, count);
                return -1;
            }
            count += more;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "pkg: No signing keys\n");
        return -1;
    }
    return count;
}

// The signature to check, copied out of the instance; false after the message.
bool find_signature(pkg_instance* instance, signature* sig)
{
    // A detached signature wins over the header field, which is then not looked at. The buffer is
    // malloc'd and the caller frees it; on false there is nothing to free.
    if (instance->signbuf != nullptr) {
        // malloc(0) may return null, which would look like a failed allocation, hence at least 1
        // byte.
        sig->buf = static_cast<uint8_t*>(std::malloc(instance->signbuflen ? instance->signbuflen : 1));
        if (sig->buf == nullptr) {
            std::fprintf(stderr, "Failed to allocate space for signature\n");
            return false;
        }
        std::memcpy(sig->buf, instance->signbuf, instance->signbuflen);
        sig->len = instance->signbuflen;
        return true;
    }
    const pkgOptionalField* field = pkg2FindOption(instance, PKG_OPT_SIGNATURE);
    if (field == nullptr) {
        std::fprintf(stderr, "Failed to locate signature optional field in PKG header.\n");
        return false;
    }
    // The first data byte gives the signature length and the signature follows it. With a len of
    // 50, datalen is 48 and n may be at most 47; a larger n would read past the field.
    size_t datalen = field->len - 2u; // at least 1: the reader refuses shorter fields
    size_t n = field->data[0];
    if (n > datalen - 1) {
        std::fprintf(stderr, "Signature optional field in PKG header is too short.\n");
        return false;
    }
    sig->buf = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (sig->buf == nullptr) {
        std::fprintf(stderr, "Failed to allocate space for signature.\n");
        return false;
    }
    std::memcpy(sig->buf, field->data + 1, n);
    sig->len = n;
    return true;
}

// Checks a finished hash, not the data itself, with md telling OpenSSL which digest made it.
// EVP_PKEY_verify returns 0 for a mismatch and a negative value for some errors, so only 1 counts
// as success.
bool verify_with(EVP_PKEY* key, const EVP_MD* md, const uint8_t* hash, size_t hashlen, const signature& sig)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok = ctx != nullptr && EVP_PKEY_verify_init(ctx) == 1 && EVP_PKEY_CTX_set_signature_md(ctx, md) == 1 &&
              EVP_PKEY_verify(ctx, sig.buf, sig.len, hash, hashlen) == 1;
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_error();
    return ok;
}

} // namespace

// Reads a 4-byte big-endian length and then that many bytes: 00 00 00 48 announces 72. Bytes after
// those are ignored. An instance that already has a signbuf is refused, so the old buffer is not
// lost. On success the instance holds the new buffer; on false it is unchanged.
bool pkg2getSignatureFromFile(pkg_instance* instance, const char* path)
{
    if (instance == nullptr || path == nullptr || instance->signbuf != nullptr) {
        return false;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = false;
    struct stat st {};
    uint8_t head[4];
    if (fstat(fd, &st) == 0 && st.st_size >= 4 && pkg_read_all(fd, head, sizeof head)) {
        uint64_t n = (uint64_t(head[0]) << 24) | (uint64_t(head[1]) << 16) | (uint64_t(head[2]) << 8) | head[3];
        if (n > pkg_max_signature_size) {
            std::fprintf(stderr, "The signature is too large (%llu bytes, at most %zu)\n",
                         static_cast<unsigned long long>(n), pkg_max_signature_size);
        } else if (n > 0 && n <= static_cast<uint64_t>(st.st_size) - 4) {
            auto* buf = static_cast<uint8_t*>(xmalloc(n));
            if (pkg_read_all(fd, buf, n)) {
                instance->signbuf = buf;
                instance->signbuflen = n;
                ok = true;
            } else {
                std::free(buf);
            }
        }
    }
    close(fd);
    return ok;
}

bool pkg2getSignatureFromBuf(pkg_instance* instance, const uint8_t* buf, size_t len)
{
    if (instance == nullptr || instance->signbuf != nullptr) {
        return false;
    }
    // A len below 4 must be ruled out first, or len - 4 below would wrap to a huge value and let a
    // false length pass.
    if (buf == nullptr || len < 4) {
        std::fprintf(stderr, "The signature file is too small\n");
        return false;
    }
    size_t n = (size_t(buf[0]) << 24) | (size_t(buf[1]) << 16) | (size_t(buf[2]) << 8) | buf[3];
    if (n > len - 4) {
        std::fprintf(stderr, "The signature file is too small\n");
        return false;
    }
    // Even for n = 0 a real pointer is stored, since a non-null signbuf is what marks the
    // signature as set.
    auto* copy = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (copy == nullptr) {
        std::fprintf(stderr, "Failed to allocate memory for signature buffer\n");
        return false;
    }
    std::memcpy(copy, buf + 4, n);
    instance->signbuf = copy;
    instance->signbuflen = n;
    return true;
}

bool pkg2SignatureVerify(pkg_instance* instance, const pkg_verify_config* config)
{
    if (instance == nullptr || config == nullptr || instance->evptype == nullptr) {
        return false;
    }
    EVP_PKEY* keys[maxpubkeys] = {};
    int count = assemble_keys(config, keys);
    if (count < 0) {
        return false;
    }
    signature sig{nullptr, 0};
    if (!find_signature(instance, &sig)) {
        std::fprintf(stderr, "No signature found\n");
        release_keys(keys, count);
        return false;
    }
    // Finish a copy, so the accumulated digest stays as it is and every key
    // is tried against the same value.
    uint8_t hash[EVP_MAX_MD_SIZE];
    unsigned hashlen = 0;
    bool ok = false;
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    if (copy != nullptr && EVP_MD_CTX_copy_ex(copy, instance->evp) == 1 &&
        EVP_DigestFinal_ex(copy, hash, &hashlen) == 1) {
        for (int i = 0; i < count && !ok; ++i) {
            ok = verify_with(keys[i], instance->evptype, hash, hashlen, sig);
        }
    }
    EVP_MD_CTX_free(copy);
    if (!ok) {
        std::fprintf(stderr, "PKG: Signature verification failed\n");
    }
    std::free(sig.buf);
    release_keys(keys, count);
    return ok;
}

// Loads each regular file in keydir as one PEM public key and returns how many, 0 for an empty
// directory. One file that cannot be opened or parsed fails the whole call, and fail() then frees
// the keys loaded so far. On success the caller must release the filled slots in dest.
int set_up_keyfiles(const char* keydir, EVP_PKEY** dest, int room)
{
    DIR* dir = opendir(keydir);
    if (dir == nullptr) {
        std::perror(keydir);
        return -1;
    }
    int count = 0;
    auto fail = [&]() {
        release_keys(dest, count);
        closedir(dir);
        return -1;
    };
    for (;;) {
        // readdir returns null both at the end and on error; only errno, cleared beforehand, tells
        // them apart.
        errno = 0;
        dirent* entry = readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) {
                std::perror(keydir);
                return fail();
            }
            break;
        }
        char path[PATH_MAX];
        int n = std::snprintf(path, sizeof path, "%s/%s", keydir, entry->d_name);
        // At most 4095 characters are taken, since a truncated path could name a different file.
        // An overlong name is only skipped, while the other problems end the call.
        if (n < 0 || n >= 4096 || static_cast<size_t>(n) >= sizeof path) {
            std::fprintf(stderr, "pkg: File name %s/%s too long: Skipping key\n", keydir, entry->d_name);
            continue;
        }
        struct stat st {};
        // stat follows symbolic links, so a link to a regular file is loaded, while ".", ".." and
        // subdirectories are passed over next.
        if (stat(path, &st) != 0) {
            std::perror(path);
            return fail();
        }
        if (!S_ISREG(st.st_mode)) {
            continue;
        }
        if (count >= room) {
            std::fprintf(stderr, "pkg: Too many keys\n");
            return fail();
        }
        BIO* bio = BIO_new_file(path, "r");
        if (bio == nullptr) {
            std::perror(path);
            std::fprintf(stderr, "pkg: Failed to set up key in %s\n", path);
            ERR_clear_error();
            return fail();
        }
        EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (key == nullptr) {
            ERR_print_errors_fp(stderr);
            std::fprintf(stderr, "pkg: Failed to set up key in %s\n", path);
            return fail();
        }
        dest[count++] = key;
    }
    closedir(dir);
    return count;
}
