/*
 * Checks the kv base64 codec in both directions: with fixed vectors, with malformed text that must
 * give one exact error, and with the coreutils programs on generated data. The fixed tests need
 * nothing but the library. The Coreutils fixture shares one temporary file per test: put() fills
 * it, run() hands its name to a program, and the output is compared with the codec's own. Where
 * those programs are missing, the fixture skips its test.
 */
#include <kv/base64/base64.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/progrun.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes of(std::string_view s)
{
    return bytes(s.begin(), s.end());
}

// The encoding of zero bytes: a run of 'A', then `tail`.
std::string run_of_a(size_t count, const char* tail)
{
    std::string text(count, 'A');
    text += tail;
    return text;
}

// Returns the bytes as a string so that they compare directly with literals. The error stays in
// the caller's `ec`, which has to be checked separately.
std::string decoded(const std::string& text, std::error_code& ec, unsigned flags = 0)
{
    bytes b = kv::from_base64(text, ec, flags);
    return std::string(b.begin(), b.end());
}

struct Vector {
    const char* plain;
    const char* padded;
    const char* unpadded;
};

// RFC 4648, section 10.
const Vector rfc_vectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
};

// "foob" shows the padding rule: 4 bytes are 32 bits, which need 6 characters, and two '=' fill
// the last group of four.
TEST(Base64, RfcVectorsBothWays)
{
    for (const auto& v : rfc_vectors) {
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(kv::to_base64(of(v.plain)), v.padded);
        EXPECT_EQ(kv::to_base64(of(v.plain), kv::base64::no_padding), v.unpadded);
        std::error_code ec;
        EXPECT_EQ(decoded(v.padded, ec), v.plain);
        EXPECT_FALSE(ec);
        EXPECT_EQ(decoded(v.unpadded, ec, kv::base64::no_padding), v.plain);
        EXPECT_FALSE(ec);
        // Padding stays acceptable when it is optional.
        EXPECT_EQ(decoded(v.padded, ec, kv::base64::no_padding), v.plain);
        EXPECT_FALSE(ec);
    }
}

TEST(Base64, BadTextIsRefusedWithItsReason)
{
    // Some refusals in numbers: "Zm9vY" leaves one character over, and its 6 bits cannot make a
    // byte, so no_padding does not help. In "Zh==" the 'h' is 33 (100001) and its low four bits
    // belong to no byte, so they must be zero as in 'g' (32). In "Zm9=" the '9' is 61 (111101) and
    // its low two bits break the same rule.
    struct Case {
        const char* text;
        unsigned flags;
        kv::base64_errc error;
    } cases[] = {
        {"Zm9vY", 0, kv::base64_errc::invalid_length},
        {"Zm9vY", kv::base64::no_padding, kv::base64_errc::invalid_length},
        {"Zg", 0, kv::base64_errc::invalid_length},
        {"=m9v", 0, kv::base64_errc::unexpected_padding},
        {"Z=9v", 0, kv::base64_errc::unexpected_padding},
        {"Z===", 0, kv::base64_errc::unexpected_padding},
        {"Zg==Zm9v", 0, kv::base64_errc::unexpected_padding},
        {"Zm 9", 0, kv::base64_errc::invalid_character},
        {"Zm9v\nZm9", 0, kv::base64_errc::invalid_character},
        {"Zm9*", 0, kv::base64_errc::invalid_character},
        {"Zh==", 0, kv::base64_errc::noncanonical_representation},
        {"Zm9=", 0, kv::base64_errc::noncanonical_representation},
        {"Zh", kv::base64::no_padding, kv::base64_errc::noncanonical_representation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::error_code ec;
        kv::from_base64(std::string(c.text), ec, c.flags);
        EXPECT_EQ(ec, kv::make_error_code(c.error));
        EXPECT_EQ(&ec.category(), &kv::base64_category());
        // The strict call passes no flags, so only the cases without flags must fail there with
        // the same error.
        if (c.flags == 0) {
            try {
                kv::from_base64_strict(std::string(c.text));
                ADD_FAILURE() << "accepted";
            } catch (const kv::base64_error& e) {
                EXPECT_EQ(e.code(), kv::make_error_code(c.error));
                EXPECT_EQ(std::string(e.what()), e.code().message());
            }
        }
    }
}

TEST(Base64, ErrorCategoryNamesAndMessages)
{
    // Raw numbers are used instead of the enumerators, which pins the values themselves. The 7 is
    // outside the four codes and must get the fallback text.
    const auto& cat = kv::base64_category();
    EXPECT_STREQ(cat.name(), "base64");
    EXPECT_EQ(cat.message(2800), "invalid length");
    EXPECT_EQ(cat.message(2801), "unexpected padding");
    EXPECT_EQ(cat.message(2802), "invalid character");
    EXPECT_EQ(cat.message(2803), "noncanonical representation");
    EXPECT_EQ(cat.message(7), "unknown base64 error");
    EXPECT_THROW(kv::base64::detail::get_6bits('='), kv::base64_error);
    EXPECT_EQ(kv::base64::detail::get_6bits('_'), 63);
}

TEST(Base64, UrlSafeTextDecodesWithoutFlag)
{
    // These 24 bits split into 62, 63, 62, 63, the two values on which the alphabets differ. The
    // last check mixes both alphabets in one text.
    const bytes data = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(kv::to_base64(data), "+/+/");
    EXPECT_EQ(kv::to_base64(data, kv::base64::url_safe), "-_-_");
    std::error_code ec;
    EXPECT_EQ(kv::from_base64(std::string("-_-_"), ec), data);
    EXPECT_FALSE(ec);
    EXPECT_EQ(kv::from_base64(std::string("-/+_"), ec), data);
}

TEST(Base64, LineBreakAfterEveryNineteenGroups)
{
    // 57 bytes are 19 groups of 3, so 76 characters, and the break comes even at the end of the
    // data. 56 bytes also give 76 characters, but the last group is partial and no break follows.
    EXPECT_EQ(kv::to_base64(bytes(57, 0), kv::base64::line_breaks), run_of_a(76, "\n"));
    EXPECT_EQ(kv::to_base64(bytes(58, 0), kv::base64::line_breaks), run_of_a(76, "\nAA=="));
    EXPECT_EQ(kv::to_base64(bytes(56, 0), kv::base64::line_breaks), run_of_a(72, "AAA="));
}

// Random data of every length class against coreutils.
class Coreutils : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/basenc", X_OK) != 0 || access("/usr/bin/base64", X_OK) != 0)
            GTEST_SKIP() << "coreutils base64/basenc not installed";
        char name[] = "/tmp/b64data.XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        file_ = name;
    }
    void TearDown() override
    {
        // The name is still empty when SetUp skipped or failed early, because TearDown runs in
        // those cases too.
        if (!file_.empty())
            unlink(file_.c_str());
    }
    void put(const bytes& data)
    {
        FILE* f = std::fopen(file_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    std::string run(std::vector<std::string> argv)
    {
        // The file name goes last, after the options; `argv` is a copy, so appending to it does
        // not touch the caller's list.
        argv.push_back(file_);
        auto r = progrun::run(argv);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        return r.out;
    }
    std::string file_;
};

TEST_F(Coreutils, RandomDataMatchesBase64AndBasenc)
{
    std::mt19937 rng(4648);
    // 1, 2 and 3 give each possible tail, 56 to 58 surround one full line, and 114 is exactly two
    // lines.
    for (std::size_t len : {1u, 2u, 3u, 56u, 57u, 58u, 114u, 1000u, 4097u}) {
        SCOPED_TRACE(len);
        bytes data(len);
        for (auto& b : data)
            b = static_cast<unsigned char>(rng());
        put(data);

        const std::string standard = kv::to_base64(data);
        EXPECT_EQ(standard, run({"/usr/bin/base64", "-w0"}));
        const std::string url = kv::to_base64(data, kv::base64::url_safe);
        EXPECT_EQ(url, run({"/usr/bin/basenc", "--base64url", "-w0"}));

        // coreutils always ends the last line; the codec only ends full lines.
        std::string wrapped = kv::to_base64(data, kv::base64::line_breaks);
        // Lengths 57 and 114 already end in a line break, so adding another one would cause a
        // false mismatch.
        if (wrapped.back() != '\n')
            wrapped += '\n';
        EXPECT_EQ(wrapped, run({"/usr/bin/base64"}));

        std::error_code ec;
        EXPECT_EQ(kv::from_base64(standard, ec), data);
        EXPECT_FALSE(ec);
        EXPECT_EQ(kv::from_base64(url, ec), data);
        EXPECT_FALSE(ec);
    }
}

} // namespace
