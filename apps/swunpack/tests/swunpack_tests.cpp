#include "swunpack_fixture.h"

using namespace pkgtest;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

const char* const kNoCommand = "You must specify either -x, -t, -i, -H or -s\n";

TEST_F(SwunpackTest, CommandLineErrors)
{
    std::string pkg = save(sign(standard()));
    std::vector<std::string> many_f;
    for (int i = 0; i < 33; ++i) {
        many_f.push_back("-F");
        many_f.push_back("/f" + std::to_string(i));
    }
    many_f.push_back("-x");
    struct Case {
        std::vector<std::string> args;
        std::string err; // exact, or the usage text when "usage"
    };
    const Case cases[] = {
        {{}, kNoCommand},
        {{"-v"}, kNoCommand},
        {{"-fx", pkg}, "usage"},
        {{"-x", "-x", "-f", pkg}, "usage"},
        {{"-H", "h", "-t", "-f", pkg}, "usage"},
        {{"-t", "-u", "-f", pkg}, "usage"},
        {{"x"}, "usage"},
        {{"-z"}, "usage"},
        {{"-f"}, "usage"},
        {many_f, "Too many files requested\n"},
    };
    for (const Case& c : cases) {
        RunResult r = swunpack(c.args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
        if (c.err == "usage") {
            EXPECT_THAT(r.err, StartsWith("usage: " + bin("swunpack") + "\nAccepted options are\n"));
            EXPECT_THAT(r.err, HasSubstr("      -N Don't check that target matches what the PKG says\n"));
        } else {
            EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
        }
    }
    EXPECT_TRUE(outputs().empty());
}

TEST_F(SwunpackTest, InputIsStandardInputOnlyWhenAskedFor)
{
    std::string pkg = save(sign(standard()));
    RunResult r = swunpack({"-t"}, stdin_from(pkg));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, StartsWith("Failed to open input file <stdin>: "));
    r = swunpack({"-t", "-f", dir / "absent"});
    EXPECT_THAT(r.err, StartsWith("Failed to open input file " + (dir / "absent") + ": "));
    r = swunpack({"-t", "-f", "-"}, stdin_from(pkg));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "/pki/signature.pem\n/target.lst\n/bin/tool.exec\n/etc/conf\n");
}

TEST_F(SwunpackTest, ViewCommands)
{
    Package p = sign(standard());
    std::string pkg = save(p);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"-tv", "-f", pkg},
         0,
         "Version: 3.1.4\n     604 /pki/signature.pem\n      30 /target.lst\n      20 /bin/tool.exec\n"
         "      10 /etc/conf\n",
         ""},
        {{"-u", "-f", pkg}, 0, "3.1.4\n", ""},
        {{"-P", "-f", pkg}, 0, "periph-7\n", ""},
        {{"-T", "-f", pkg}, 0, "", "board-a,board-b\n"},
        {{"-i", "-f", pkg}, 0, "", ""},
    };
    for (const Case& c : cases) {
        RunResult r = swunpack(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }

    // -t first: a later -H only records a file the listing never writes.
    RunResult t = swunpack({"-t", "-H", "hdr", "-f", pkg});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.out, "/pki/signature.pem\n/target.lst\n/bin/tool.exec\n/etc/conf\n");
    EXPECT_FALSE(exists(dir / "hdr"));

    PkgWriter bare;
    bare.file("/a", "a");
    std::string bare_pkg = save(bare.build(), "bare.pkg");
    RunResult r = swunpack({"-u", "-f", bare_pkg});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    r = swunpack({"-T", "-f", bare_pkg});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\n");

    write_file(dir / "not.pkg", "PKG but not really a package at all, padded out");
    r = swunpack({"-i", "-f", dir / "not.pkg"});
    EXPECT_EQ(r.status, 0);
    r = swunpack({"-t", "-f", dir / "not.pkg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Not a PKG file (807571)\nFailed to read PKG header\n");
    write_file(dir / "zip.pkg", "zip");
    r = swunpack({"-i", "-f", dir / "zip.pkg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "");
}

TEST_F(SwunpackTest, OffsetSkipsBytesBeforeThePackage)
{
    Package p = sign(standard());
    std::string img = save(raw(std::string(32, 'J') + p.bytes), "img.pkg");
    for (const char* offset : {"0x20", "32", "040"}) {
        RunResult r = swunpack({"-u", "-O", offset, "-f", img});
        EXPECT_EQ(r.status, 0) << offset << r.err;
        EXPECT_EQ(r.out, "3.1.4\n");
    }
    RunResult r = swunpack({"-u", "-O", "abc", "-f", save(p)});
    EXPECT_EQ(r.out, "3.1.4\n");
    r = swunpack({"-u", "-O", "0x20", "-f", "-"}, fed_by([&](int fd) {
                     std::string all = std::string(32, 'J') + p.bytes;
                     ASSERT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
                 }));
    EXPECT_EQ(r.out, "3.1.4\n");
    std::string tiny = save(raw("pkg"), "tiny.pkg");
    r = swunpack({"-u", "-O", "100", "-f", tiny});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Failed to skip offset at start of file\n");
}

TEST_F(SwunpackTest, HeaderAndVersionFiles)
{
    Package p = sign(standard());
    std::string pkg = save(p);
    RunResult r = swunpack({"-s", "out/version", "-H", "out/header", "-f", pkg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out/version"), "3.1.4");
    EXPECT_EQ(read_file(dir / "out/header"), p.bytes.substr(0, p.header_size));

    // A longer old file is replaced, not overwritten in place.
    write_file(dir / "out/header", std::string(5000, 'z'));
    r = swunpack({"-H", "out/header", "-f", pkg});
    EXPECT_EQ(read_file(dir / "out/header"), p.bytes.substr(0, p.header_size));

    PkgWriter bare;
    bare.file("/a", "a");
    r = swunpack({"-s", "v2", "-f", save(bare.build(), "bare.pkg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Failed to read version information!\n");
    EXPECT_FALSE(exists(dir / "v2"));
}

} // namespace
