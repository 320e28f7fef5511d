/*
 * Checks the settings-file parser and its helpers for quotes, base64, map lookup and unit
 * identity. The fixture tests write files below a temporary root, hand the parser the same logical
 * path, then read the config_map and the captured log. A read that succeeds replaces what the map
 * held; a refused or missing file returns false, leaves the map alone and logs the reason. The
 * helper tests at StripQuotes, B64Decode and SafeGet need no files and so use no fixture.
 */
#include "ntpconfd/config_parsing.h"

#include <kv/base64/base64.h>

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "logging/log.h"
#include "password-encryption/password.h"
#include "testsupport/sysroot_fixture.h"
#include "udilib/udi.h"

namespace {

using namespace config_parsing;

// Maps each key to its own name with strip_quotes, so a test can look values up under the spelling
// used in the file.
key_table quoted(std::initializer_list<const char*> keys)
{
    key_table table;
    for (const char* key : keys)
        table.emplace(key, std::pair<std::string, transform>(key, strip_quotes));
    return table;
}

// GoogleTest builds a new fixture object for each test, so files and captured log lines do not
// carry over from one test to the next.
class Settings : public ::testing::Test {
protected:
    testsupport::TempSysroot root_;
    evlog::Capture log_;
};

TEST_F(Settings, LinesOfAShellStyleFile)
{
    root_.write("/config/sysconfig/x", "  A  =  \" spaced value \"  \n"
                                       "B=x=y=z\n"
                                       "   # C=commented\n"
                                       "#D=commented\n"
                                       "E=has # inside\n"
                                       "F=\n"
                                       "no equals sign\n"
                                       "=empty key\n"
                                       "G='single'\n"
                                       "H=first\n"
                                       "H=\"last\"\r\n"
                                       "UNKNOWN=ignored\n"
                                       "I=\"\n");
    config_map values;
    // STALE is neither in the file nor in the key table. It reads as empty afterwards because a
    // successful read drops earlier values.
    values.set("STALE", "gone");
    ASSERT_TRUE(extract_config_parameters("/config/sysconfig/x", quoted({"A", "B", "C", "D", "E", "F", "G", "H", "I"}),
                                          values, {}));
    EXPECT_EQ(values.get("A"), " spaced value ");
    // Only the first equals sign separates key and value, so the rest stay in the value.
    EXPECT_EQ(values.get("B"), "x=y=z");
    EXPECT_FALSE(values.has_nonempty_value("C"));
    EXPECT_FALSE(values.has_nonempty_value("D"));
    EXPECT_EQ(values.get("E"), "has # inside");
    EXPECT_EQ(values.get("F"), "");
    EXPECT_EQ(values.get("G"), "'single'");
    // The later of two H lines wins, and its CR must go before the quotes are looked at, or the
    // closing quote would not be last.
    EXPECT_EQ(values.get("H"), "last");
    EXPECT_EQ(values.get("I"), "");
    EXPECT_EQ(values.get("STALE"), "");
}

TEST_F(Settings, TransformAndMapKeyComeFromTheTable)
{
    root_.write("/s", "Name= raw \n");
    key_table table;
    // The table key is the name in the file; the first half of the pair is the name in the map.
    // Hence "Name" is found in the file but only "name" can be looked up.
    table.emplace("Name", std::pair<std::string, transform>("name", trim_whitespace));
    config_map values;
    ASSERT_TRUE(extract_config_parameters("/s", table, values, {}));
    EXPECT_EQ(values.get("name"), "raw");
    EXPECT_EQ(values.get("Name"), "");
}

TEST_F(Settings, MissingFileKeepsTheValuesAndSaysSo)
{
    config_map values;
    values.set("A", "kept");
    EXPECT_FALSE(extract_config_parameters("/config/sysconfig/none", quoted({"A"}), values, {}));
    EXPECT_EQ(values.get("A"), "kept");
    ASSERT_EQ(log_.lines().size(), 1u);
    const std::string line = log_.lines()[0];
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(line.rfind("[extract_config_parameters: ", 0), 0u) << line;
    EXPECT_NE(line.find("]: Cannot access parameter file at /config/sysconfig/none\n"), std::string::npos) << line;
}

TEST_F(Settings, OnlyRegularFilesOfASaneSizeAreRead)
{
    root_.mkdir("/config/sysconfig");
    const std::string huge = root_.path("/config/sysconfig/huge");
    // One line of 300 MB, sparse: refused before any of it is read.
    root_.write("/config/sysconfig/huge", "A=");
    // 300 << 20 is 314572800 bytes, far above the limit, yet extending the file this way writes no
    // data.
    ASSERT_EQ(truncate(huge.c_str(), 300 << 20), 0);
    std::filesystem::create_symlink("/dev/zero", root_.path("/config/sysconfig/zero"));
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // parser that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(root_.path("/config/sysconfig/fifo").c_str(), 0644), 0);
    // The target reports itself as a regular file of size 0, so checking only the target's type
    // and size would let it through.
    std::filesystem::create_symlink("/proc/self/status", root_.path("/config/sysconfig/kernel"));
    root_.mkdir("/config/sysconfig/dir");
    // Two bytes for "A=", max_settings_size - 3 for the value and one for the newline give exactly
    // max_settings_size, the largest file still read. The next file is one byte longer and is
    // refused.
    root_.write("/config/sysconfig/limit", "A=" + std::string(max_settings_size - 3, 'x') + "\n");
    root_.write("/config/sysconfig/over", "A=" + std::string(max_settings_size - 2, 'x') + "\n");
    struct Case {
        const char* name;
        const char* reason; // empty: read
    } cases[] = {
        {"huge", "larger than 65536 bytes"}, {"zero", "not a regular file"}, {"fifo", "not a regular file"},
        {"kernel", "not a regular file"},    {"dir", "not a regular file"},  {"limit", ""},
        {"over", "larger than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        config_map values;
        values.set("A", "kept");
        const std::string path = std::string("/config/sysconfig/") + c.name;
        // An empty reason starts with the terminating NUL, so !*c.reason is true just for the case
        // that must be read.
        EXPECT_EQ(extract_config_parameters(path, quoted({"A"}), values, {}), !*c.reason);
        if (*c.reason) {
            EXPECT_EQ(values.get("A"), "kept");
            EXPECT_TRUE(log_.contains("]: Cannot access parameter file at " + path + ": " + c.reason + "\n"))
                << log_.text();
        } else {
            EXPECT_EQ(values.get("A").size(), max_settings_size - 3);
        }
    }
}

TEST_F(Settings, EncryptedPasswordsAreDecrypted)
{
    // A function-local static is initialised once per process, so the log set-up is not repeated
    // if this test runs again.
    static const bool log_ready = (Log_globInitOnce(), true);
    (void)log_ready;
    root_.mkdir("/dev");
    root_.mkdir("/config/passwords");
    std::filesystem::create_symlink("/dev/urandom", root_.path("/dev/urandom"));
    password::set_keys_group(getgrgid(getgid())->gr_name);
    password::reset();
    const std::string text = password::encrypt("pa ss\"word", "wifi");
    ASSERT_EQ(text.rfind("$2$", 0), 0u);

    root_.write("/config/sysconfig/w", "PASS=\"" + text + "\"\nKEYNAME=wifi\nPLAIN=hunter2\nNONAME=" + text + "\n");
    config_map values;
    // Each pair in the last argument names a password key and the key whose value is the key name
    // for decryption. PASS is decrypted with "wifi", the name given to encrypt above.
    ASSERT_TRUE(extract_config_parameters("/config/sysconfig/w",
                                          quoted({"PASS", "KEYNAME", "PLAIN", "NONAME", "EMPTYNAME"}), values,
                                          {{"PASS", "KEYNAME"}, {"PLAIN", "KEYNAME"}, {"NONAME", "EMPTYNAME"}}));
    EXPECT_EQ(values.get("PASS"), "pa ss\"word");
    // A password kept in the clear stays as it is; so does one whose key
    // name is not set.
    EXPECT_EQ(values.get("PLAIN"), "hunter2");
    // EMPTYNAME is in the table but not in the file, so the same text that decrypts for PASS is
    // handed back still encrypted.
    EXPECT_EQ(values.get("NONAME"), text);
    password::reset();
}

// Outer white space goes first, then at most one double quote from each end, whether or not the
// other end has one. Doubled quotes therefore keep their inner pair, and a lone quote gives an
// empty string.
TEST(StripQuotes, OneQuoteEachEnd)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  \"a b\"  ", "a b"}, {"\"", ""},           {"\"\"x\"\"", "\"x\""}, {"'a'", "'a'"},
        {"\"open", "open"},     {"close\"", "close"}, {"\tv\r", "v"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_quotes(c.in), c.out) << c.in;
}

TEST(B64Decode, StrictAfterStrippingQuotes)
{
    EXPECT_EQ(b64decode(" \"Zm9vYg==\" "), "foob");
    // In order: padding missing, one padding sign too many, a space inside, and leftover bits that
    // are not zero. In the last, "h" is 33, binary 100001; with two padding signs its low four
    // bits must be 0000, as they are for "g", 32.
    for (const char* bad : {"Zm9vYg", "Zm9vY===", "Zm9v Yg==", "Zm9vYh=="})
        EXPECT_THROW(b64decode(bad), kv::base64_error) << bad;
}

TEST(SafeGet, MissingIsEmpty)
{
    const std::map<std::string, std::string> m = {{"a", "1"}};
    EXPECT_EQ(safe_get(m, "a"), "1");
    EXPECT_EQ(safe_get(m, "b"), "");
}

TEST_F(Settings, SerialNumbersSetUpTheUnitIdentity)
{
    root_.write("/run/hwconfig/msno", "  MS-42\n");
    root_.write("/run/hwconfig/mainboardsno", "\"MB 7\"\r\n");
    EXPECT_TRUE(initialize("/run/hwconfig/msno", "/run/hwconfig/mainboardsno"));
    EXPECT_STREQ(udi_get_mainboard_sno(), "MB 7");
    EXPECT_STREQ(udi_get(), "MS-42");

    // A serial number of nothing but dots, dashes and blanks counts as empty, and initialize still
    // succeeds.
    root_.write("/run/hwconfig/mainboardsno", " .-. \n");
    EXPECT_TRUE(initialize("/run/hwconfig/msno", "/run/hwconfig/mainboardsno"));
    EXPECT_STREQ(udi_get_mainboard_sno(), "");
    // Missing files are no error either: the identity set by the calls before is replaced by an
    // empty one.
    EXPECT_TRUE(initialize("/run/hwconfig/missing", "/run/hwconfig/missing"));
    EXPECT_STREQ(udi_get(), "");

    // Here the mainboard number of 32 characters is what makes initialize fail, since the other
    // file was accepted above.
    root_.write("/run/hwconfig/mainboardsno", std::string(32, 'L'));
    // Clears what the earlier calls may have logged, so that the count below covers the failing
    // call alone.
    log_.clear();
    EXPECT_FALSE(initialize("/run/hwconfig/msno", "/run/hwconfig/mainboardsno"));
    ASSERT_EQ(log_.lines().size(), 1u);
    EXPECT_NE(log_.lines()[0].find("]: Failed to set up UDI information (device=/run/hwconfig/msno, "
                                   "mainboard=/run/hwconfig/mainboardsno).\n"),
              std::string::npos)
        << log_.text();
}

} // namespace
