/*
 * Tests signature verification from key choice to damaged signatures. Packages are signed with
 * openssl, either in a detached entry or in an option field of the header, and read completely
 * before verification, because the digest is built up while reading. read_signed() does that
 * reading and hands over a detached signature on the way. The fixture's directory holds the
 * package, the signing files and the keys, and is reused by each step of a test.
 */
#include "pkg_test_util.h"
#include "pkglib/pkgsign.h"
#include "pkgtestkit/pkgwriter.h"

#include <gmock/gmock.h>

#include <filesystem>

using namespace pkgtest;
using testing::HasSubstr;

namespace {

PkgWriter content()
{
    PkgWriter w;
    w.option(2, "2.0").file("/target.lst", "board-a\n").file("/bin/app", std::string(70000, 'q'), 5);
    return w;
}

// Reads the whole package, loading the detached signature as it passes.
bool read_signed(pkg_instance* instance)
{
    if (!pkg2ReadHeader(instance, -1)) {
        return false;
    }
    // The header already lists all entries, so the record can be found first and recognized by its
    // address in the loop.
    pkgFileRecord* sig = pkg2FindFile(instance, PKG_SIGNATURE_ENTRY);
    std::string sigdata;
    char buf[4096];
    while (pkgFileRecord* r = pkg2FindNextFile(instance)) {
        while (instance->readTotal < r->fileOffset) {
            if (pkg2ReadNoEVP(instance, buf, 1) != 1) {
                return false;
            }
        }
        while (instance->currentPosition < instance->currentSize) {
            ssize_t n = pkg2ReadCurrentFile(instance, buf, sizeof buf);
            if (n <= 0) {
                return false;
            }
            if (r == sig) {
                // The entry is collected with its zero fill; the length in front tells the loader
                // where the signature ends.
                sigdata.append(buf, static_cast<size_t>(n));
            }
        }
    }
    // Having no signature entry is fine here: the package may be signed in the header or not at
    // all, which verification decides.
    return sig == nullptr ||
           pkg2getSignatureFromBuf(instance, reinterpret_cast<const uint8_t*>(sigdata.data()), sigdata.size());
}

class PkgSign : public testing::Test {
protected:
    // Verifies a package and returns what verification printed, "" on success.
    std::string verify(const Package& p, pkg_verify_config config, bool* ok)
    {
        OpenPackage pkg(dir, p.bytes);
        EXPECT_TRUE(read_signed(pkg.get()));
        // Capturing starts after the reading, so the returned text holds only what verification
        // printed.
        testing::internal::CaptureStderr();
        *ok = pkg2SignatureVerify(pkg.get(), &config);
        return testing::internal::GetCapturedStderr();
    }
    std::string key(const std::string& name)
    {
        std::string k = builtin_private_key(name);
        if (k.empty()) {
            ADD_FAILURE() << "no private key " << name << " in the build";
        }
        return k;
    }
    TempDir dir;
};

TEST_F(PkgSign, BuiltInKeysInBothFormsWithAndWithoutTestKeys)
{
    // release_only_ok is the expected result once the test keys are switched off by the first
    // config value.
    struct Case {
        const char* key;
        SignForm form;
        bool release_only_ok;
    };
    const Case cases[] = {
        {"dsa_release", SignForm::Detached, true},    {"rsa_test", SignForm::Detached, false},
        {"dsa_test_3072", SignForm::Detached, false}, {"dsa_test", SignForm::Header, false},
        {"dsa_release", SignForm::Header, true},
    };
    for (const Case& c : cases) {
        Package p = content().signed_with(key(c.key), c.form, dir.path());
        bool ok = false;
        std::string err = verify(p, {true, nullptr, false}, &ok);
        EXPECT_TRUE(ok) << c.key << err;
        err = verify(p, {false, nullptr, false}, &ok);
        EXPECT_EQ(ok, c.release_only_ok) << c.key;
        EXPECT_EQ(err, c.release_only_ok ? "" : "PKG: Signature verification failed\n") << c.key;
    }
}

TEST_F(PkgSign, ChangedDataOrUnknownSignerFails)
{
    Package p = content().signed_with(key("dsa_release"), SignForm::Detached, dir.path());
    Package changed = p;
    // The tenth byte from the end lies in the data of "/bin/app", which the digest covers.
    changed.bytes[changed.bytes.size() - 10] ^= 1;
    bool ok = true;
    EXPECT_EQ(verify(changed, {true, nullptr, false}, &ok), "PKG: Signature verification failed\n");
    EXPECT_FALSE(ok);

    make_key(dir.path(), "stranger", "rsa");
    Package foreign = content().signed_with(dir / "stranger.key", SignForm::Detached, dir.path());
    // The signature is correct in itself, but its key isn't among the built-in ones.
    EXPECT_EQ(verify(foreign, {true, nullptr, false}, &ok), "PKG: Signature verification failed\n");
    EXPECT_FALSE(ok);

    // The same package with the stranger's key in a key directory.
    std::filesystem::create_directories(dir / "keys");
    std::filesystem::copy_file(dir / "stranger.pem", dir / "keys/stranger.pem");
    // The directory's key is enough both alongside the built-in keys and, in the second call,
    // without them.
    verify(foreign, {false, (dir / "keys").c_str(), false}, &ok);
    EXPECT_TRUE(ok);
    verify(foreign, {false, (dir / "keys").c_str(), true}, &ok);
    EXPECT_TRUE(ok);
}

TEST_F(PkgSign, KeyListLimitsAndDirectoryErrors)
{
    Package p = content().signed_with(key("dsa_release"), SignForm::Detached, dir.path());
    std::string pem = read_file(builtin_public_key("dsa_release"));
    // Makes a new directory for each call, filled with copies of one key, so duplicates count
    // separately. The subdirectory must be passed over: with 0 files the result is "No signing
    // keys", not a failed key.
    auto keydir = [&](int files, const char* extra = nullptr) {
        static int n = 0;
        std::string d = dir / ("k" + std::to_string(n++));
        std::filesystem::create_directories(d + "/subdir");
        for (int i = 0; i < files; ++i) {
            write_file(d + "/key" + std::to_string(i) + ".pem", pem);
        }
        if (extra != nullptr) {
            write_file(d + "/" + extra, "not a key\n");
        }
        return d;
    };
    struct Case {
        std::string dir;
        bool disable_default;
        bool ok;
        std::string message;
    };
    // Kept in a variable because the expected message contains the path.
    const std::string bad = keydir(1, "junk.pem");
    // The list holds 14 keys. With the defaults on, the built-in release key takes one place, so
    // 13 files still fit and 14 are too many.
    const Case cases[] = {
        {"", true, false, "pkg: No signing keys\n"},
        {keydir(0), true, false, "pkg: No signing keys\n"},
        {keydir(14), true, true, ""},
        {keydir(15), true, false, "pkg: Too many keys\n"},
        {keydir(13), false, true, ""},
        {keydir(14), false, false, "pkg: Too many keys\n"},
        {bad, true, false, "pkg: Failed to set up key in " + bad + "/junk.pem\n"},
        {dir / "absent", true, false, "pkg: Failed to set up signing keys\n"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        std::string err = verify(p, {false, c.dir.empty() ? nullptr : c.dir.c_str(), c.disable_default}, &ok);
        EXPECT_EQ(ok, c.ok) << c.dir;
        // Other lines may accompany a refusal, so this looks for a part only. An empty message
        // matches anything, which is why success is checked for silence separately.
        EXPECT_THAT(err, HasSubstr(c.message)) << c.dir;
        if (c.ok) {
            EXPECT_EQ(err, "");
        } else if (c.message == "pkg: No signing keys\n") {
            EXPECT_EQ(err, c.message);
        }
    }
}

TEST_F(PkgSign, SignatureFileLoading)
{
    PkgWriter w = content();
    Package p = w.signed_with(key("dsa_test"), SignForm::Header, dir.path());
    OpenPackage pkg(dir, p.bytes);
    ASSERT_TRUE(read_signed(pkg.get()));

    // In turn: a length of 9 with 8 bytes behind it, a length of 0, and a file too small for the
    // length itself. None of them may leave a signature behind.
    write_file(dir / "short.sig", std::string("\0\0\0\x09", 4) + "12345678");
    write_file(dir / "empty.sig", std::string("\0\0\0\0", 4));
    write_file(dir / "tiny.sig", "ab");
    EXPECT_FALSE(pkg2getSignatureFromFile(pkg.get(), (dir / "short.sig").c_str()));
    EXPECT_FALSE(pkg2getSignatureFromFile(pkg.get(), (dir / "empty.sig").c_str()));
    EXPECT_FALSE(pkg2getSignatureFromFile(pkg.get(), (dir / "tiny.sig").c_str()));
    EXPECT_FALSE(pkg2getSignatureFromFile(pkg.get(), (dir / "absent.sig").c_str()));
    EXPECT_EQ(pkg->signbuf, nullptr);
    EXPECT_EQ(pkg->signbuflen, 0u);

    // Nothing held: the header signature is checked.
    pkg_verify_config config{true, nullptr, false};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(pkg2SignatureVerify(pkg.get(), &config));
    testing::internal::GetCapturedStderr();

    // A held detached signature takes precedence over the header one.
    std::string held("\0\0\0\x04", 4);
    // The length says 4, so "wxyz" is the signature and the rest is ignored.
    held.append("wxyz").append("trailing");
    write_file(dir / "garbage.sig", held);
    EXPECT_TRUE(pkg2getSignatureFromFile(pkg.get(), (dir / "garbage.sig").c_str()));
    EXPECT_EQ(pkg->signbuflen, 4u);
    // A second load is refused while a signature is held, and the first one stays.
    EXPECT_FALSE(pkg2getSignatureFromFile(pkg.get(), (dir / "garbage.sig").c_str()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pkg->signbuf), 4), "wxyz");
    testing::internal::CaptureStderr();
    // The header signature that passed above is still valid, but there is no falling back to it.
    EXPECT_FALSE(pkg2SignatureVerify(pkg.get(), &config));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PKG: Signature verification failed\n");
}

TEST_F(PkgSign, OversizedSignatureFileIsRefusedBeforeAllocating)
{
    OpenPackage pkg(dir, content().build().bytes);
    // One over the limit, 65537, is written as the bytes 0, 1, 0, 1. The file really holds that
    // many bytes, so it is refused for its size and not for being short.
    size_t n = pkg_max_signature_size + 1;
    std::string head{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)};
    write_file(dir / "huge.sig", head + std::string(n, 'S'));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pkg2getSignatureFromFile(pkg.get(), (dir / "huge.sig").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The signature is too large (65537 bytes, at most 65536)\n");
    EXPECT_EQ(pkg->signbuf, nullptr);
    EXPECT_EQ(pkg->signbuflen, 0u);
}

TEST_F(PkgSign, SignatureFromBuffer)
{
    OpenPackage pkg(dir, content().build().bytes);
    testing::internal::CaptureStderr();
    // Two bytes can't hold the length; in the next call the length says 5 but only 4 bytes follow.
    // The literal there is split because "\x05abcd" would be read as one long hex escape.
    EXPECT_FALSE(pkg2getSignatureFromBuf(pkg.get(), reinterpret_cast<const uint8_t*>("\0\0"), 2));
    EXPECT_FALSE(pkg2getSignatureFromBuf(pkg.get(),
                                         reinterpret_cast<const uint8_t*>("\0\0\0\x05"
                                                                          "abcd"),
                                         8));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The signature file is too small\nThe signature file is too small\n");
    // A zero length is accepted from a buffer, though the same four bytes in a file are refused.
    EXPECT_TRUE(pkg2getSignatureFromBuf(pkg.get(), reinterpret_cast<const uint8_t*>("\0\0\0\0"), 4));
    EXPECT_EQ(pkg->signbuflen, 0u);
}

TEST_F(PkgSign, UnsignedAndBrokenHeaderSignatures)
{
    bool ok = true;
    // With no detached signature held, verification turns to the header option, and its absence is
    // reported before the general message.
    EXPECT_EQ(verify(content().build(), {true, nullptr, false}, &ok),
              "Failed to locate signature optional field in PKG header.\nNo signature found\n");
    EXPECT_FALSE(ok);

    // A length byte that promises more than the field holds is refused.
    PkgWriter w = content();
    // The length byte promises 0x30, or 48, bytes and only three follow.
    w.option(1, std::string("\x30"
                            "abc",
                            4));
    EXPECT_EQ(verify(w.build(), {true, nullptr, false}, &ok),
              "Signature optional field in PKG header is too short.\nNo signature found\n");
    EXPECT_FALSE(ok);
}

} // namespace
