#include "pkgtestkit/pkgwriter.h"
#include "pkgtestkit/runner.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sys/stat.h>

using namespace pkgtest;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

class SwcheckTest : public testing::Test {
protected:
    SwcheckTest() { umask(022); }

    static PkgWriter content()
    {
        PkgWriter w;
        w.option(2, "5.0").option(3, "board-a");
        w.file("/target.lst", "board-a\nboard-b rev2\n", 7)
            .file("/bin/tool.exec", "tool binary", 2)
            .file("/etc/conf", "a=1\n")
            .file("/empty", "");
        return w;
    }
    Package sign(const PkgWriter& w, const std::string& key = "dsa_release", SignForm form = SignForm::Detached)
    {
        return w.signed_with(builtin_private_key(key), form, dir.path());
    }
    std::string save(const Package& p, const std::string& name = "p.pkg")
    {
        write_file(dir / name, p.bytes);
        return dir / name;
    }
    // Extracts with swunpack into dir/tree and saves the header copy as dir/hdr.
    void extract(const Package& p)
    {
        RunResult r = run({bin("swunpack"), "-x", "-N", "-A", "-p", dir / "tree", "-H", dir / "hdr", "-f", save(p)});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    RunResult swcheck(std::vector<std::string> args, const std::string& cwd = "")
    {
        args.insert(args.begin(), bin("swcheck"));
        RunOptions o =
            with_env({"KV_PCB_COMMAND=" + bin("pcb"), "KV_PCB_TARGET=" + target}, cwd.empty() ? dir.path() : cwd);
        return run(args, o);
    }
    TempDir dir;
    std::string target = "board-a";
};

TEST_F(SwcheckTest, ExtractedTreeMatchesItsHeaderCopy)
{
    extract(sign(content()));
    RunResult r = swcheck({"-C", dir / "tree", dir / "hdr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string err;
    } cases[] = {
        {"removed file", [&] { std::filesystem::remove(dir / "tree/etc/conf"); },
         "Failed to open etc/conf: No such file or directory\n"},
        {"grown file", [&] { write_file(dir / "tree/bin/tool", "tool binary!"); },
         "File /bin/tool.exec has the wrong size (12, not 11)\n"},
        {"changed byte", [&] { write_file(dir / "tree/bin/tool", "tool Binary"); },
         "PKG: Signature verification failed\nSignature invalid!\n"},
        {"no signature file", [&] { std::filesystem::remove(dir / "tree/pki/signature.pem"); }, "Unsigned PKG file\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir / "tree");
        extract(sign(content()));
        c.damage();
        r = swcheck({"-C", dir / "tree", dir / "hdr"});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

TEST_F(SwcheckTest, HeaderSignedTreeNeedsNoSignatureFile)
{
    extract(sign(content(), "dsa_test", SignForm::Header));
    EXPECT_FALSE(exists(dir / "tree/pki"));
    RunResult r = swcheck({"-C", dir / "tree", dir / "hdr"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(SwcheckTest, KeyChoices)
{
    std::string test_signed = save(sign(content(), "rsa_test"), "test.pkg");
    std::string release_signed = save(sign(content()), "release.pkg");
    const std::string invalid = "PKG: Signature verification failed\nSignature invalid!\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-f", release_signed}, 0, ""},
        {{"-f", "-r", release_signed}, 0, ""},
        {{"-f", test_signed}, 0, ""},
        {{"-f", "-r", test_signed}, 1, invalid},
        {{"-f", "-d", release_signed}, 1, "pkg: No signing keys\nSignature invalid!\n"},
    };
    for (const Case& c : cases) {
        RunResult r = swcheck(c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
    }
    std::filesystem::create_directories(dir / "keys");
    std::filesystem::copy_file(builtin_public_key("rsa_test"), dir / "keys/extra.pem");
    RunResult r = swcheck({"-f", "-d", "-k", dir / "keys", test_signed});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(SwcheckTest, WholePackageMode)
{
    Package p = sign(content());
    RunResult r = swcheck({"-f", save(p)});
    EXPECT_EQ(r.status, 0) << r.err;

    Package changed = p;
    changed.bytes[p.data_offsets[2]] ^= 1;
    r = swcheck({"-f", save(changed, "changed.pkg")});
    EXPECT_EQ(r.err, "PKG: Signature verification failed\nSignature invalid!\n");

    r = swcheck({"-f", "-O", "0x40", save(raw(std::string(64, '\xee') + p.bytes), "img.pkg")});
    EXPECT_EQ(r.status, 0) << r.err;

    r = swcheck({"-f", "-s", "/pki/other.pem", save(p)});
    EXPECT_EQ(r.err, "Failed to locate signature in PKG\nUnsigned PKG file\n");

    r = swcheck({"-f", save(raw(p.bytes.substr(0, p.header_size + 3)), "short.pkg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, EndsWith("Unsigned PKG file\n"));

    r = swcheck({"-f", save(raw(p.bytes.substr(0, p.header_size - 1)), "shorter.pkg")});
    EXPECT_THAT(r.err, EndsWith("Failed to read PKG header\n"));
}

TEST_F(SwcheckTest, OversizedSignatureEntryIsRefusedBeforeReading)
{
    Package p = sign(content());
    // The signature is the first entry; claim it holds 4 GiB.
    p.bytes.replace(p.options_end + 6, 4, "\xff\xff\xff\xff");
    RunResult r = swcheck({"-f", save(p, "huge.pkg")});
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, StartsWith("Signature in PKG too large (4294967295 bytes, at most 65540)\n"));
}

TEST_F(SwcheckTest, TargetMustOpenALineAndBeFollowedByASpace)
{
    const std::string incompatible =
        "The software image is not compatible with this system, please make sure you use the "
        "correct software image.\n";
    struct Case {
        const char* list;
        const char* target;
        bool match;
    } cases[] = {
        {"board-a\nboard-b rev2\n", "board-b", true},
        {"board-a\nboard-b rev2\n", "board-a", false},    // a line end, not a space, follows
        {"board-a rev1\n", "board-a", true},              // at the very start
        {"xboard-a y\nboard-a rev1\n", "board-a", false}, // only the first occurrence counts
        {"# x\n  board-a z\n", "board-a", false},         // blanks before it
        {"board-b rev2\n", "board-b\r", false},           // only LF leaves the board's answer
        {"board-b\r rev2\n", "board-b\r", true},
        {"board-a", "board-a", false}, // nothing after it
    };
    for (const Case& c : cases) {
        PkgWriter w = content();
        w.entries[0].data = c.list;
        std::string pkg = save(sign(w));
        target = c.target;
        RunResult r = swcheck({"-t", "-f", pkg});
        EXPECT_EQ(r.status, c.match ? 0 : 1) << c.list << "|" << c.target << r.err;
        EXPECT_EQ(r.err, c.match ? "" : incompatible) << c.list << "|" << c.target;
    }

    Package p = sign(content());
    std::string pkg = save(p);
    target = "board-b";
    EXPECT_EQ(swcheck({"-t", "-N", "-f", pkg}).status, 0);
    target = "rev2";
    EXPECT_EQ(swcheck({"-t", "-N", "-f", pkg}).status, 0);

    // A changed package with a matching target still fails.
    Package changed = p;
    changed.bytes[p.data_offsets[3]] ^= 1;
    target = "board-b";
    RunResult r = swcheck({"-t", "-f", save(changed, "changed.pkg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "PKG: Signature verification failed\nSignature invalid!\n");

    // A header copy holds no file data.
    extract(p);
    r = swcheck({"-t", "-C", dir / "tree", dir / "hdr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, EndsWith(incompatible));

    // A board command that cannot run accepts nothing.
    r = run({bin("swcheck"), "-t", "-f", pkg}, with_env({"KV_PCB_COMMAND=" + (dir / "nope")}, dir.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, EndsWith(incompatible));
}

TEST_F(SwcheckTest, SignatureEntryNamedByS)
{
    PkgWriter w = content();
    w.signature_entry = "/pki/sig.bin";
    std::string pkg = save(sign(w));
    RunResult r = swcheck({"-f", "-s", "/pki/sig.bin", pkg});
    EXPECT_EQ(r.status, 0) << r.err;
    r = swcheck({"-f", pkg});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Failed to locate signature in PKG\nUnsigned PKG file\n");

    // Any other entry outside the digest is still refused.
    PkgWriter extra = content();
    extra.entries[1].flags = 1;
    r = swcheck({"-f", save(sign(extra), "extra.pkg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Undigested entry /bin/tool.exec in PKG file\n");
}

TEST_F(SwcheckTest, TreeSignatureFileMovedElsewhereIsNamedByS)
{
    extract(sign(content()));
    std::filesystem::create_directories(dir / "tree/sigs");
    std::filesystem::rename(dir / "tree/pki/signature.pem", dir / "tree/sigs/alt.sig");
    std::filesystem::create_directories(dir / "keys");
    RunResult r = swcheck({"-C", dir / "tree", "-s", "sigs/alt.sig", "-k", dir / "keys", dir / "hdr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // Still signed over the tree: a changed file fails.
    write_file(dir / "tree/bin/tool", "tool Binary");
    r = swcheck({"-C", dir / "tree", "-s", "sigs/alt.sig", dir / "hdr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "PKG: Signature verification failed\nSignature invalid!\n");
}

TEST_F(SwcheckTest, TreeFileThatIsNotARegularFileIsRefused)
{
    extract(sign(content()));
    std::filesystem::remove(dir / "tree/etc/conf");
    ASSERT_EQ(mkfifo((dir / "tree/etc/conf").c_str(), 0644), 0);
    RunResult r = swcheck({"-C", dir / "tree", dir / "hdr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Failed to open etc/conf: Not a regular file\n");

    std::filesystem::remove(dir / "tree/etc/conf");
    std::filesystem::create_directories(dir / "tree/etc/conf");
    r = swcheck({"-C", dir / "tree", dir / "hdr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Failed to open etc/conf: Not a regular file\n");
}

TEST_F(SwcheckTest, ChecksumOnly)
{
    Package p = sign(content());
    RunResult r = swcheck({"-c", save(p)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    Package changed = p;
    changed.bytes[p.data_offsets[1]] ^= 1;
    r = swcheck({"-c", save(changed, "c.pkg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "");
    r = swcheck({"-c", save(raw(""), "empty.pkg")});
    EXPECT_THAT(r.err, StartsWith("Failed to mmap() " + (dir / "empty.pkg") + ": "));
    r = swcheck({"-c", "absent.pkg"});
    EXPECT_THAT(r.err, StartsWith("Failed to open absent.pkg: "));
}

TEST_F(SwcheckTest, CommandLine)
{
    RunResult r = swcheck({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.err, StartsWith("usage: " + bin("swcheck") +
                                  " [-cfrd] [-s <signature-path> ] [-C path] <pkg header file> "
                                  "[-k extra-keydir] [-O offset]\n  -f  Verify the contents"));
    for (const auto& args : {std::vector<std::string>{"-p", "x", "file"}, std::vector<std::string>{},
                             std::vector<std::string>{"-q", "file"}, std::vector<std::string>{"-k"}}) {
        r = swcheck(args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(args);
        EXPECT_THAT(r.err, HasSubstr("usage: ")) << testing::PrintToString(args);
    }
    r = swcheck({"absent"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, StartsWith("Failed to open " + dir.path() + "/absent: "));
    r = swcheck({"-C", dir / "none", "x"});
    EXPECT_THAT(r.err, StartsWith("chdir: "));
}

} // namespace
