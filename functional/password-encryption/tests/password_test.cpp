/*
 * Tests encryption, decryption and key list handling in a temporary system root, with the openssl
 * command line tool as an independent check of the cipher format. The fixture sets group, file
 * name and board serial number, then resets the process-wide keys, so each test starts without
 * any. Tests read, replace or delete the key list file between calls to see how the keys in memory
 * follow it. /usr/bin/openssl must be installed.
 */
#include "password-encryption/password.h"

#include <kv/base64/base64.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "logging/log.h"
#include "testsupport/progrun.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"
#include "udilib/udi.h"

namespace {

using bytes = std::vector<unsigned char>;

// openssl takes key and IV as hexadecimal text. The two-digit format keeps leading zeros, without
// which the digits would shift; the buffer holds two digits and the NUL.
std::string hex(const bytes& data)
{
    std::string out;
    char buf[3];
    for (unsigned char b : data) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

// Reads digits in pairs, so "0aff" gives 10 and 255; a single digit left at the end is ignored.
bytes unhex(std::string_view text)
{
    bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

class Password : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A static local is initialized once, so logging is set up for the first test and shared
        // by the rest.
        static const bool log_ready = (Log_globInitOnce(), true);
        (void)log_ready;
        root_.mkdir("/dev");
        root_.mkdir("/config/passwords");
        // The code opens its random source under the system root, so the real device has to be
        // reachable there.
        std::filesystem::create_symlink("/dev/urandom", root_.path("/dev/urandom"));
        // The process may give its own files to its own group without special rights, so chown()
        // on the key list succeeds for an ordinary user.
        group* g = getgrgid(getgid());
        ASSERT_NE(g, nullptr);
        password::set_keys_group(g->gr_name);
        password::set_storage_fname("passwords/keys");
        udi_setup("", "", "", "MB0123456789");
        // Comes after the settings, so that the first use reads the list from this test's root.
        password::reset();
    }
    void TearDown() override { password::reset(); }

    struct Entry {
        bytes key_data;
        bytes iv;
    };
    // Parses the file itself, so it shows what was stored and not what is in memory. An unknown
    // name fails the test and returns empty data.
    Entry entry(const std::string& name)
    {
        std::istringstream list(root_.read("/config/passwords/keys"));
        std::string n, key, iv;
        while (list >> n >> key >> iv)
            if (n == name)
                return {kv::from_base64_strict(key), kv::from_base64_strict(iv)};
        ADD_FAILURE() << "no key " << name;
        return {};
    }
    // Repeats the key derivation independently of password.cpp. If the mixing there changes, the
    // comparison with openssl fails instead of both sides changing together.
    static bytes derived(const bytes& key_data, std::string serial)
    {
        const bytes mangle = unhex(KV_PASSWORD_MANGLE_DATA);
        serial.resize(32, '\0');
        bytes out(32);
        for (int i = 0; i < 32; ++i)
            out[i] = key_data[i] ^ static_cast<unsigned char>(serial[i]) ^ mangle[i];
        return out;
    }
    // openssl enc over a file in the test root.
    bytes openssl(const std::vector<std::string>& args, const bytes& input)
    {
        const std::string in = root_.path("/in.bin");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before openssl reads it.
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(input.data()), static_cast<long>(input.size()));
        std::vector<std::string> argv = {"/usr/bin/openssl", "enc", "-aes-256-cbc", "-in", in};
        // The caller adds the direction, key and IV; the result comes back through standard
        // output.
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = progrun::run(argv);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        return bytes(r.out.begin(), r.out.end());
    }

    testsupport::TempSysroot root_;
};

TEST_F(Password, EncryptsLikeOpensslWithTheDerivedKeyAndIv)
{
    // The lengths lie around the padding limits: 0, 6 and 30 characters give 32 bytes of
    // ciphertext, 31 give 48 and 47 give 64.
    for (std::string pw :
         {std::string(), std::string("s3cret"), std::string(30, 'p'), std::string(31, 'q'), std::string(47, 'r')}) {
        SCOPED_TRACE(pw.size());
        const std::string text = password::encrypt(pw, "ntp");
        // With position 0, rfind() tests for a prefix.
        ASSERT_EQ(text.rfind("$2$", 0), 0u) << text;
        const bytes cipher = kv::from_base64_strict(text.substr(3));
        // NUL-padded to 31 bytes, at least one NUL, then PKCS#7.
        EXPECT_EQ(cipher.size(), (std::max<std::size_t>(pw.size() + 1, 31) / 16 + 1) * 16);

        // Read again in each round, because every encryption stores a new IV.
        const Entry e = entry("ntp");
        const bytes plain = openssl({"-d", "-K", hex(derived(e.key_data, "MB0123456789")), "-iv", hex(e.iv)}, cipher);
        bytes expected(pw.begin(), pw.end());
        expected.resize(std::max<std::size_t>(pw.size() + 1, 31), 0);
        // openssl removes its own padding but not the NUL filling, so the filling is part of the
        // expected data.
        EXPECT_EQ(plain, expected);
        EXPECT_EQ(password::decrypt(text, "ntp"), pw);
    }
}

TEST_F(Password, DecryptsWhatOpensslEncryptedInBothVersions)
{
    password::encrypt("x", "wifi"); // creates the key
    const Entry e = entry("wifi");
    bytes plain = {'h', 'u', 'n', 't', 'e', 'r', '2'};
    // Has the same form as the input encrypt() builds: 7 characters filled with NUL to 31 bytes.
    plain.resize(31, 0);
    const bytes v2 = openssl({"-e", "-K", hex(derived(e.key_data, "MB0123456789")), "-iv", hex(e.iv)}, plain);
    EXPECT_EQ(password::decrypt("$2$" + kv::to_base64(v2), "wifi"), "hunter2");
    // The same plaintext under the raw key instead of the derived one, which is what version 1
    // stands for. The IV still fits, as decrypt() does not replace it.
    const bytes v1 = openssl({"-e", "-K", hex(e.key_data), "-iv", hex(e.iv)}, plain);
    EXPECT_EQ(password::decrypt("$1$" + kv::to_base64(v1), "wifi"), "hunter2");
}

TEST_F(Password, KeyListIsWrittenWholeWithItsModeAndGroup)
{
    // "beta" is created first but must be listed second, since the file follows the order of the
    // map.
    ASSERT_FALSE(password::encrypt("a", "beta").empty());
    ASSERT_FALSE(password::encrypt("b", "alpha").empty());
    const std::string list = root_.read("/config/passwords/keys");
    std::istringstream lines(list);
    std::string line;
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        names.push_back(line.substr(0, tab));
        EXPECT_NE(line.find('\t', tab + 1), std::string::npos);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
    struct stat st {};
    ASSERT_EQ(stat(root_.path("/config/passwords/keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, getgid());
    // No staging file is left behind.
    int files = 0;
    // Counts all entries in the directory, so a leftover of the replacement would raise the number
    // above one.
    for ([[maybe_unused]] auto& f : std::filesystem::directory_iterator(root_.path("/config/passwords")))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(Password, OnlyTheLatestEncryptionUnderANameDecrypts)
{
    const std::string first = password::encrypt("one", "k");
    const std::string second = password::encrypt("one", "k");
    EXPECT_NE(first, second);
    EXPECT_EQ(password::decrypt(second, "k"), "one");
    // The second call replaced the IV. In CBC a different IV alters the first 16 bytes of the
    // plaintext, which is where "one" stands.
    EXPECT_NE(password::decrypt(first, "k"), "one");
}

TEST_F(Password, TheMainBoardSerialIsPartOfTheKey)
{
    const std::string text = password::encrypt("pw", "k");
    udi_setup("", "", "", "OTHERBOARD");
    // The derived key is computed when the list is loaded, so a new serial number has no effect
    // until the keys are dropped.
    password::reset();
    EXPECT_NE(password::decrypt(text, "k"), "pw");
    udi_setup("", "", "", "MB0123456789");
    password::reset();
    // The raw key in the file did not change, so the first serial number gives the same derived
    // key again.
    EXPECT_EQ(password::decrypt(text, "k"), "pw");
}

TEST_F(Password, TextsThatAreNotEncryptedComeBackUnchanged)
{
    // Creates the key beforehand, so that the calls below have an entry and reach the parsing
    // steps.
    password::encrypt("x", "k");
    struct Case {
        const char* text;
        const char* log;
    } cases[] = {
        {"hunter2", "PasswordEncryption ERROR: decrypt: Unable to parse encrypted password: No leading '$'"},
        {"$2", "PasswordEncryption ERROR: decrypt: Unable to parse encrypted password: No '$' field separator"},
        {"$3$AAAA", "PasswordEncryption ERROR: decrypt: Unknown password crypt version '3'"},
        {"$2$AA!A", "PasswordEncryption ERROR: decrypt: base64 decoding error, got [0] bytes"},
        {"$2$AAAAAAAAAAAAAAAAAAAAAA==", "PasswordEncryption ERROR: decrypt: EVP_DecryptFinal_ex() failed"},
    };
    // Each text gets one step further in decrypt() than the one before. The last decodes to 16
    // bytes, a whole block, and so reaches the padding check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        evlog::Capture capture;
        EXPECT_EQ(password::decrypt(c.text, "k"), c.text);
        EXPECT_TRUE(capture.contains(c.log)) << capture.text();
    }
}

TEST_F(Password, DamagedKeyListMakesEveryKeyUnusable)
{
    const std::string good = password::encrypt("pw", "k");
    std::string list = root_.read("/config/passwords/keys");
    // A line with two fields is only skipped.
    root_.write("/config/passwords/keys", "broken\tAAAA\n" + list, 0660);
    {
        evlog::Capture capture;
        EXPECT_EQ(password::decrypt(good, "k"), "pw");
    }
    // An IV that is not base64 empties the keys and fails every call.
    root_.write("/config/passwords/keys", list + "other\t" + kv::to_base64(bytes(32, 1)) + "\t!!\n", 0660);
    evlog::Capture capture;
    EXPECT_EQ(password::decrypt(good, "k"), good);
    EXPECT_EQ(password::encrypt("pw", "k"), "");
    // The failed encrypt() must not write the list. The damaged line still follows the good ones,
    // so it starts at exactly the length of the old content.
    EXPECT_EQ(root_.read("/config/passwords/keys").find("other\t"), list.size());
}

TEST_F(Password, AFifoInPlaceOfTheKeyListMakesEveryKeyUnusableWithoutWaiting)
{
    const std::string text = password::encrypt("pw", "k");
    ASSERT_EQ(unlink(root_.path("/config/passwords/keys").c_str()), 0);
    testsupport::make_fifo(root_, "/config/passwords/keys");
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The function
    // returns 0 if the text came back unchanged; no result at all means that it got stuck.
    const auto run = testsupport::result_unless_stuck([&text] {
        evlog::Capture capture;
        return password::decrypt(text, "k") == text ? 0 : 1;
    });
    ASSERT_TRUE(run.has_value()) << "the key list's read waited on the FIFO";
    EXPECT_EQ(run->exit_status, 0);
}

TEST_F(Password, DeletedKeyListIsWrittenBackWithEveryKey)
{
    const std::string text = password::encrypt("pw", "k");
    ASSERT_EQ(unlink(root_.path("/config/passwords/keys").c_str()), 0);
    // Served from memory: a missing list counts as changed, but reading it succeeds without
    // touching the keys. This call writes nothing, as the key exists and keeps its IV.
    EXPECT_EQ(password::decrypt(text, "k"), "pw");
    // Creating another key writes the whole map, which brings "k" back into the file as well.
    EXPECT_FALSE(password::encrypt("x", "second").empty());
    const std::string list = root_.read("/config/passwords/keys");
    EXPECT_NE(list.find("k\t"), std::string::npos);
    EXPECT_NE(list.find("second\t"), std::string::npos);
}

TEST_F(Password, TooLittleRandomnessCreatesNoKey)
{
    // Removes the link, not the device, so that a plain file of 10 bytes can take its place.
    // Reading then ends after 10 of the 32 bytes.
    unlink(root_.path("/dev/urandom").c_str());
    root_.write("/dev/urandom", std::string(10, 'r'));
    evlog::Capture capture;
    EXPECT_EQ(password::encrypt("pw", "k"), "");
    EXPECT_TRUE(capture.contains("read_or_create_keydata: Tried to read 32 bytes of randomness for key, got 10"))
        << capture.text();
    // The check of the key length comes before the entry is made and the list is written.
    EXPECT_FALSE(root_.exists("/config/passwords/keys"));
}

} // namespace
