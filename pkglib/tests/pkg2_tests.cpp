/*
 * Checks the package reader against packages from PkgWriter, intact or damaged at known offsets.
 * The usual path is to build the bytes, open them as a file through OpenPackage, read the header,
 * walk the entries, and compare the running digest with one the openssl command makes from the
 * writer's digest_input. Damage is done after build(), straight on the bytes, so the offsets used
 * here follow the writer's layout: a 26-byte fixed part, the options, the file table, two marker
 * bytes, then padding and data. Refusals are checked through the captured standard error as well
 * as the return value.
 */
#include "pkg_test_util.h"
#include "pkgtestkit/pkgwriter.h"

#include <gmock/gmock.h>

using namespace pkgtest;
using testing::HasSubstr;

namespace {

// Options take 12 + 12 + 9 = 33 bytes, so the table starts at 59. Its records take 27 + 30 + 25 =
// 82 bytes, which with the marker gives a header of 143. Two entries have padding in front and the
// last has no data, so both cases are met on every full read.
PkgWriter sample()
{
    PkgWriter w;
    w.option(0, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10))
        .option(2, std::string("1.2.3\0junk", 10))
        .option(3, "board-a")
        .file("/target.lst", "board-a rev1\n", 3)
        .file("/bin/tool.exec", std::string(5000, 'x'), 7)
        .file("/etc/conf", "");
    return w;
}

TEST(Pkg2Reader, ReadsHeaderFilesAndDigestsWhatTheWriterSays)
{
    TempDir dir;
    Package p = sample().build();
    OpenPackage pkg(dir, p.bytes);
    ASSERT_TRUE(pkg2ReadHeader(pkg.get(), -1));
    EXPECT_EQ(pkg->header->numberOfFiles, 3u);
    // The file carries a real checksum, but the reader holds it as zero, which is how it enters
    // the digest.
    EXPECT_EQ(pkg->header->checksum, 0u);
    EXPECT_EQ(pkg->readTotal, p.header_size);
    char version[16];
    ASSERT_TRUE(pkg2GetVersion(pkg.get(), version, sizeof version));
    // The stored value has ten bytes; the version ends at the first NUL.
    EXPECT_STREQ(version, "1.2.3");
    EXPECT_EQ(pkg2FindFile(pkg.get(), "/etc/conf")->fileLength, 0u);
    // Names match as a whole, not as path prefixes.
    EXPECT_EQ(pkg2FindFile(pkg.get(), "/etc"), nullptr);

    ASSERT_TRUE(read_all_files(pkg.get()));
    EXPECT_EQ(pkg->readTotal, p.bytes.size());
    EXPECT_EQ(pkg2FindNextFile(pkg.get()), nullptr);
    // Asking again after the end stays at the end.
    EXPECT_EQ(pkg2FindNextFile(pkg.get()), nullptr);
    EXPECT_EQ(current_digest(pkg.get()), openssl_digest("sha512", p.digest_input, dir.path()));
}

// An id-1 field switches the digest from SHA-512 to SHA-1. Its content is arbitrary here because
// reading doesn't verify it.
TEST(Pkg2Reader, HeaderSignatureFieldSelectsSha1)
{
    TempDir dir;
    PkgWriter w = sample();
    w.option(1, std::string("\x03\xaa\xbb\xcc", 4));
    Package p = w.build();
    OpenPackage pkg(dir, p.bytes);
    ASSERT_TRUE(pkg2ReadHeader(pkg.get(), -1));
    EXPECT_EQ(pkg->evptype, EVP_sha1());
    ASSERT_TRUE(read_all_files(pkg.get()));
    EXPECT_EQ(current_digest(pkg.get()), openssl_digest("sha1", p.digest_input, dir.path()));
}

TEST(Pkg2Reader, PackageWithoutFilesDigestsHeaderOnly)
{
    TempDir dir;
    PkgWriter w;
    w.option(2, "v");
    Package p = w.build();
    OpenPackage pkg(dir, p.bytes);
    ASSERT_TRUE(pkg2ReadHeader(pkg.get(), -1));
    EXPECT_EQ(pkg2FindNextFile(pkg.get()), nullptr);
    // With no entries the digest is already complete after the header, marker included.
    EXPECT_EQ(current_digest(pkg.get()), openssl_digest("sha512", p.digest_input, dir.path()));
}

TEST(Pkg2Reader, HeaderCopyIsTheExactPrefix)
{
    TempDir dir;
    Package p = sample().build();
    OpenPackage pkg(dir, p.bytes);
    int fd = open((dir / "hdr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The second argument is a descriptor that receives the header; -1 elsewhere means no copy.
    // The copy keeps the stored checksum even though the header in memory shows zero.
    ASSERT_TRUE(pkg2ReadHeader(pkg.get(), fd));
    close(fd);
    EXPECT_EQ(read_file(dir / "hdr"), p.bytes.substr(0, p.header_size));
}

// Only the checksum, the id-1 field and the last four bytes of an id-0 field
// stay out of the digest; every other header byte is covered.
TEST(Pkg2Reader, DigestCoversEveryHeaderByteExceptTheZeroedOnes)
{
    TempDir dir;
    PkgWriter w = sample();
    // Three data bytes plus length and id make a 5-byte field, which is where the 5 in id1 below
    // comes from.
    w.options.push_back({1, std::string("\x02\x11\x22", 3)});
    Package p = w.build();
    std::string base;
    {
        // The scope closes this instance before the loop rewrites the same file.
        OpenPackage pkg(dir, p.bytes);
        ASSERT_TRUE(pkg2ReadHeader(pkg.get(), -1));
        base = current_digest(pkg.get());
    }
    size_t id0 = 26;                // first option: the id-0 field
    size_t id1 = p.options_end - 5; // last option: the id-1 field
    for (size_t i = 0; i < p.header_size; ++i) {
        std::string bytes = p.bytes;
        // Flipping the lowest bit guarantees that the byte differs.
        bytes[i] = static_cast<char>(bytes[i] ^ 0x01);
        testing::internal::CaptureStderr();
        OpenPackage pkg(dir, bytes);
        bool ok = pkg2ReadHeader(pkg.get(), -1);
        testing::internal::GetCapturedStderr();
        if (!ok) {
            continue; // the change broke the structure: refused is fine too
        }
        // With the options of sample() the zeroed bytes are 4 to 7, 34 to 37 and 61 to 63. The
        // first two bytes of the id-1 field aren't listed, because changing them changes how the
        // field is parsed: id 1 becomes id 0, for instance.
        bool zeroed = (i >= 4 && i < 8) || (i >= id0 + 8 && i < id0 + 12) || (i >= id1 + 2 && i < id1 + 5);
        if (zeroed) {
            EXPECT_EQ(current_digest(pkg.get()), base) << "byte " << i;
        } else {
            EXPECT_NE(current_digest(pkg.get()), base) << "byte " << i;
        }
    }
}

TEST(Pkg2Reader, TruncationAtEverySectionFailsAndLeavesNoHeader)
{
    TempDir dir;
    Package p = sample().build();
    // The cuts fall before and inside the magic, one byte short of the fixed part, after the first
    // option's length byte, inside the last option, inside the first record's offset, one byte
    // short of the table's end, and between the two marker bytes.
    const size_t cuts[] = {0, 2, 25, 27, p.options_end - 1, p.options_end + 5, p.header_size - 3, p.header_size - 1};
    for (size_t cut : cuts) {
        testing::internal::CaptureStderr();
        OpenPackage pkg(dir, p.bytes.substr(0, cut));
        EXPECT_FALSE(pkg2ReadHeader(pkg.get(), -1)) << cut;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr("Read 0 bytes")) << cut;
        // After a failure the lookups must find nothing rather than work on a half-read header.
        EXPECT_EQ(pkg->header, nullptr);
        EXPECT_EQ(pkg2FindNextFile(pkg.get()), nullptr);
        EXPECT_EQ(pkg2FindOption(pkg.get(), 2), nullptr);
    }
    // Data cut short: the header reads, the last file does not.
    testing::internal::CaptureStderr();
    // The last entry is empty, so the missing byte is really the last of the 5000 in
    // "/bin/tool.exec".
    OpenPackage pkg(dir, p.bytes.substr(0, p.bytes.size() - 1));
    ASSERT_TRUE(pkg2ReadHeader(pkg.get(), -1));
    EXPECT_FALSE(read_all_files(pkg.get()));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("PKG: Read 0 bytes.  Aborting.\n"));
}

// One way to break a built package. The callback gets the bytes to change and the undamaged
// package, whose options_end tells it where the file table starts.
struct Malformed {
    const char* what;
    std::function<void(std::string&, const Package&)> damage;
    const char* message; // expected on standard error; "" means silence
};

TEST(Pkg2Reader, MalformedHeadersAreRefusedWithTheirMessage)
{
    // The single option "1.0" has its length byte at 26 and the table starts at 31. Inside a
    // record, byte 1 is the low half of the record length and byte 13 the low byte of the option
    // length. Bytes 12 and 13 of the package hold the sum over its length field.
    const Malformed cases[] = {
        {"upper-case magic", [](std::string& b, const Package&) { b.replace(0, 3, "PKG"); },
         "Not a PKG file (807571)\n"},
        {"size checksum off by one", [](std::string& b, const Package&) { b[13] = static_cast<char>(b[13] + 1); }, ""},
        {"option without data", [](std::string& b, const Package&) { b[26] = 2; },
         "Failed to read optional field data!\nFailed to read optional fields\n"},
        {"empty name area",
         [](std::string& b, const Package& p) {
             size_t rec = p.options_end;
             // The record for "/a" was 14 + 1 + 2 + 1 = 18 bytes; 15 leaves no room for even the
             // terminating NUL.
             b[rec] = 0;
             b[rec + 1] = 15; // 14 + one option byte, no name
         },
         "Failed to read file table entry 0\n"},
        {"option bytes longer than the entry", [](std::string& b, const Package& p) { b[p.options_end + 13] = 100; },
         "Failed to read file table entry 0\n"},
        {"record shorter than its fixed part", [](std::string& b, const Package& p) { b[p.options_end + 1] = 3; },
         "Failed to read file table entry 0\n"},
    };
    for (const Malformed& c : cases) {
        TempDir dir;
        PkgWriter w;
        w.option(2, "1.0").file("/a", "aaaa");
        Package p = w.build();
        std::string bytes = p.bytes;
        c.damage(bytes, p);
        testing::internal::CaptureStderr();
        OpenPackage pkg(dir, bytes);
        EXPECT_FALSE(pkg2ReadHeader(pkg.get(), -1)) << c.what;
        // The match is exact, so an additional or missing line fails the case too.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        EXPECT_EQ(pkg->header, nullptr) << c.what;
    }
}

TEST(Pkg2Reader, HostileHeaderLengthsAreRefusedBeforeAllocating)
{
    // The file count sits at bytes 18 to 21 and the length of all options at 22 to 25. Both would
    // size memory, so they are held to 65536 whatever the file really contains. In the last case a
    // field claims 6 bytes in an area of 5.
    const Malformed cases[] = {
        {"file count far above any package",
         [](std::string& b, const Package&) { b.replace(18, 4, "\xff\xff\xff\xff"); },
         "Too many files in PKG file (4294967295, at most 65536)\n"},
        {"optional length far above any package",
         [](std::string& b, const Package&) { b.replace(22, 4, "\xff\xff\xff\xff"); },
         "Optional fields too long in PKG file (4294967295 bytes, at most 65536)\n"},
        {"option running past the optional length", [](std::string& b, const Package&) { b[26] = 6; },
         "Optional field runs past the optional fields (5 bytes)!\n"
         "Failed to read optional fields\n"},
    };
    for (const Malformed& c : cases) {
        TempDir dir;
        PkgWriter w;
        w.option(2, "1.0").file("/a", "aaaa");
        Package p = w.build();
        std::string bytes = p.bytes;
        c.damage(bytes, p);
        testing::internal::CaptureStderr();
        OpenPackage pkg(dir, bytes);
        EXPECT_FALSE(pkg2ReadHeader(pkg.get(), -1)) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        EXPECT_EQ(pkg->header, nullptr) << c.what;
    }
}

// Each field has to be measured against what is left, not against the total: a second field of 5
// fits in 9 bytes by itself, but not after the first 5.
TEST(Pkg2Reader, SecondOptionRunningPastTheOptionalLengthIsRefused)
{
    TempDir dir;
    PkgWriter w;
    w.option(2, "1.0").option(3, "bd").file("/a", "aaaa"); // fields of 5 and 4 bytes
    std::string bytes = w.build().bytes;
    bytes[26 + 5] = 5; // one byte more than the 4 left
    testing::internal::CaptureStderr();
    OpenPackage pkg(dir, bytes);
    EXPECT_FALSE(pkg2ReadHeader(pkg.get(), -1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Optional field runs past the optional fields (9 bytes)!\n"
                                                      "Failed to read optional fields\n");
    EXPECT_EQ(pkg->header, nullptr);
}

TEST(Pkg2Reader, OnlyTheSignatureEntryMayStayOutOfTheDigest)
{
    TempDir dir;
    PkgWriter w;
    w.file("/pki/signature.pem", std::string(8, 's')).file("/bin/evil", "payload");
    // Bit 0 keeps an entry's data out of the digest. The signature needs this, since it can't
    // cover itself.
    w.entries[0].flags = 1;
    {
        OpenPackage pkg(dir, w.build().bytes);
        ASSERT_TRUE(pkg2ReadHeader(pkg.get(), -1));
        ASSERT_NE(pkg2FindNextFile(pkg.get()), nullptr);
        std::string before = current_digest(pkg.get());
        char buf[64];
        EXPECT_EQ(pkg2ReadCurrentFile(pkg.get(), buf, sizeof buf), 8);
        // Reading the flagged data leaves the digest where it was after the header.
        EXPECT_EQ(current_digest(pkg.get()), before);
        EXPECT_EQ(pkg2ReadCurrentFile(pkg.get(), buf, sizeof buf), 0);
    }
    // Any other entry with the bit would be content that no signature covers, so the header is
    // refused before its data is reached.
    w.entries[1].flags = 1;
    testing::internal::CaptureStderr();
    OpenPackage pkg(dir, w.build().bytes);
    EXPECT_FALSE(pkg2ReadHeader(pkg.get(), -1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Undigested entry /bin/evil in PKG file\n");
}

TEST(Pkg2Reader, EntryWithoutOptionBytesHasNoFlags)
{
    TempDir dir;
    PkgWriter w;
    w.file("/a", "abc");
    // The record then has an option length of 0 and takes 14 + 2 + 1 = 17 bytes. The flags must
    // read as 0 and the data must be digested.
    w.entries[0].with_flags_byte = false;
    Package p = w.build();
    OpenPackage pkg(dir, p.bytes);
    ASSERT_TRUE(pkg2ReadHeader(pkg.get(), -1));
    ASSERT_NE(pkg2FindNextFile(pkg.get()), nullptr);
    EXPECT_EQ(pkg->currentFlags, 0);
    char buf[8];
    ASSERT_EQ(pkg2ReadCurrentFile(pkg.get(), buf, sizeof buf), 3);
    EXPECT_EQ(current_digest(pkg.get()), openssl_digest("sha512", p.digest_input, dir.path()));
}

// Refusals and the end of an entry both return 0, so a caller can't tell them apart by the result.
// The refused calls consume nothing: all 13 bytes are still there afterwards, delivered as 8 and
// 5.
TEST(Pkg2Reader, ReadCurrentFileRefusesWithoutEntryAndStopsAtItsEnd)
{
    TempDir dir;
    Package p = sample().build();
    OpenPackage pkg(dir, p.bytes);
    ASSERT_TRUE(pkg2ReadHeader(pkg.get(), -1));
    char buf[8];
    EXPECT_EQ(pkg2ReadCurrentFile(pkg.get(), buf, sizeof buf), 0); // no entry yet
    ASSERT_NE(pkg2FindNextFile(pkg.get()), nullptr);
    EXPECT_EQ(pkg2ReadCurrentFile(pkg.get(), nullptr, 4), 0);
    EXPECT_EQ(pkg2ReadCurrentFile(pkg.get(), buf, 0), 0);
    // The caller has to step over padding itself, with the read that bypasses the digest, before
    // asking for the entry's data.
    ASSERT_EQ(pkg2ReadNoEVP(pkg.get(), buf, 3), 3); // padding
    EXPECT_EQ(pkg2ReadCurrentFile(pkg.get(), buf, sizeof buf), 8);
    EXPECT_EQ(pkg2ReadCurrentFile(pkg.get(), buf, sizeof buf), 5); // "board-a rev1\n" is 13
    EXPECT_EQ(pkg2ReadCurrentFile(pkg.get(), buf, sizeof buf), 0);
}

TEST(Pkg2Reader, VersionMustFitTheBuffer)
{
    TempDir dir;
    Package p = sample().build(); // version "1.2.3"
    OpenPackage pkg(dir, p.bytes);
    ASSERT_TRUE(pkg2ReadHeader(pkg.get(), -1));
    // Five characters and the NUL need exactly 6 bytes; with 5 the call fails instead of cutting
    // the version short.
    char buf[6];
    EXPECT_TRUE(pkg2GetVersion(pkg.get(), buf, 6));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pkg2GetVersion(pkg.get(), buf, 5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Version string too long\n");
}

// This check is wider than pkg2ReadHeader(), which refuses the upper-case magic. Mixed case is not
// accepted.
TEST(Pkg2Reader, IsFilePkgAcceptsBothMagics)
{
    TempDir dir;
    const std::pair<std::string, bool> cases[] = {
        {"pkg...", true}, {"PKG...", true}, {"Pkg...", false}, {"zip", false}};
    for (const auto& [bytes, expected] : cases) {
        write_file(dir / "f", bytes);
        // Opened anew for each case, so that reading starts at the first byte.
        int fd = open((dir / "f").c_str(), O_RDONLY);
        EXPECT_EQ(isFilePkg(&fd), expected) << bytes;
        close(fd);
    }
    // Too few bytes for the magic is a read error with a message.
    write_file(dir / "f", "pk");
    int fd = open((dir / "f").c_str(), O_RDONLY);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(isFilePkg(&fd));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Failed to read magic byte from file: "));
    close(fd);
}

// Without an access method there is no way to read, so initialization returns null. With one, the
// descriptor must accept non-blocking mode, which -1 can't.
TEST(Pkg2Reader, InstanceInitNeedsAnAccessMethod)
{
    int fd = 0;
    EXPECT_EQ(pkg2InstanceInit(nullptr, &fd, nullptr), nullptr);
    int bad = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pkg2InstanceInit(nullptr, &bad, pkg2fileSetAccessMethod), nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Failed to set -1 non-blocking: "));
}

} // namespace
