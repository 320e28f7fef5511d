#include "swunpack_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace pkgtest;
using testing::EndsWith;
using testing::HasSubstr;

namespace {

const std::vector<std::string> kExtracted = {"out/",          "out/bin/",      "out/bin/tool",
                                             "out/etc/",      "out/etc/conf",  "out/pki/",
                                             "out/pki/signature.pem", "out/target.lst"};

unsigned mode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(SwunpackTest, ExtractsSignedPackagesWithTheirModes)
{
    struct Case {
        const char* key;
        SignForm form;
        std::vector<std::string> extra;
    } cases[] = {
        {"dsa_release", SignForm::Detached, {}},
        {"rsa_test", SignForm::Detached, {"-A"}},
        {"dsa_test", SignForm::Header, {"-A"}},
    };
    for (const Case& c : cases) {
        Package p = sign(standard(), c.key, c.form);
        std::vector<std::string> args{"-x", "-p", "out", "-f", save(p)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = swunpack(args);
        ASSERT_EQ(r.status, 0) << c.key << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> expected = kExtracted;
        if (c.form == SignForm::Header) {
            expected.erase(std::find(expected.begin(), expected.end(), "out/pki/"));
            expected.erase(std::find(expected.begin(), expected.end(), "out/pki/signature.pem"));
        }
        EXPECT_EQ(outputs(), expected) << c.key;
        EXPECT_EQ(read_file(dir / "out/bin/tool"), "#!/bin/sh\necho tool\n");
        EXPECT_EQ(read_file(dir / "out/etc/conf"), "key=value\n");
        EXPECT_EQ(mode_of(dir / "out/bin/tool"), 0755u);
        EXPECT_EQ(mode_of(dir / "out/etc/conf"), 0644u);
        EXPECT_EQ(mode_of(dir / "out/etc"), 0755u);
        std::filesystem::remove_all(dir / "out");
    }
}

TEST_F(SwunpackTest, RefusedPackagesLeaveNothingBehind)
{
    PkgWriter no_list = standard();
    no_list.entries.erase(no_list.entries.begin());
    PkgWriter other_board = standard();
    other_board.entries[0].data = "board-c\n";
    Package good = sign(standard());
    Package changed = good;
    changed.bytes[good.data_offsets.back()] ^= 0x20;
    Package test_signed = sign(standard(), "rsa_test");
    const std::string incompatible =
        "The new software is not compatible with this system, make sure you use the correct "
        "software image.";
    struct Case {
        const char* what;
        Package pkg;
        std::string err_end;
    } cases[] = {
        {"changed data", changed,
         "PKG: Signature verification failed\nFailed to verify signature on the PKG!\n"},
        {"test key without -A", test_signed,
         "PKG: Signature verification failed\nFailed to verify signature on the PKG!\n"},
        {"unsigned", standard().build(),
         "No signature found\nFailed to verify signature on the PKG!\n"},
        {"no target list", sign(no_list), incompatible},
        {"other board", sign(other_board), incompatible},
    };
    for (const Case& c : cases) {
        RunResult r = swunpack({"-x", "-p", "out", "-H", "hdr", "-s", "ver", "-f", save(c.pkg)});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_THAT(r.err, EndsWith(c.err_end)) << c.what;
        EXPECT_EQ(outputs(), std::vector<std::string>{}) << c.what;
    }
    // The same into an existing prefix: what was there stays as it was.
    write_file(dir / "out/etc/conf", "old");
    RunResult r = swunpack({"-x", "-p", "out", "-f", save(changed)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"out/", "out/etc/", "out/etc/conf"}));
    EXPECT_EQ(read_file(dir / "out/etc/conf"), "old");
}

TEST_F(SwunpackTest, TargetCheckFailsClosed)
{
    std::string pkg = save(sign(standard()));
    target = "board-b";
    EXPECT_EQ(swunpack({"-x", "-p", "out", "-f", pkg}).status, 0);
    std::filesystem::remove_all(dir / "out");
    target = "board";
    EXPECT_EQ(swunpack({"-x", "-p", "out", "-f", pkg}).status, 1);
    EXPECT_EQ(swunpack({"-x", "-N", "-p", "out", "-f", pkg}).status, 0);
    std::filesystem::remove_all(dir / "out");

    RunResult r = run({bin("swunpack"), "-x", "-p", "out", "-f", pkg},
                      with_env({"KV_PCB_COMMAND=" + (dir / "missing-pcb")}, dir.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed to run '"));
    write_file(dir / "in/failing-pcb", "#!/bin/sh\necho board-a\nexit 2\n", 0755);
    r = run({bin("swunpack"), "-x", "-p", "out", "-f", pkg},
            with_env({"KV_PCB_COMMAND=" + (dir / "in/failing-pcb")}, dir.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(outputs(), std::vector<std::string>{});
}

TEST_F(SwunpackTest, HostileNamesWriteNothingOutsideThePrefix)
{
    const char* names[] = {"/../x", "/../outside/x", "/a/../../x", "/a/./b", "//x", "x",
                           "/a/", "/..exec", "/" };
    for (const char* name : names) {
        PkgWriter w = standard();
        w.file(name, "evil");
        RunResult r = swunpack({"-x", "-p", "out", "-f", save(sign(w))});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, std::string("Illegal file name: ") + name + "\n") << name;
        EXPECT_EQ(outputs(), std::vector<std::string>{}) << name;
    }
    // An entry of 300 characters is refused before anything is made.
    PkgWriter w = standard();
    std::string longname = "/" + std::string(300, 'n');
    w.file(longname, "x");
    RunResult r = swunpack({"-x", "-p", "out", "-f", save(sign(w))});
    EXPECT_EQ(r.err, "Filename " + longname + " too long.  Aborting.\n");
}

TEST_F(SwunpackTest, DefaultPrefixIsTheWorkingDirectory)
{
    std::filesystem::create_directories(dir / "work");
    std::string pkg = save(sign(standard()));
    RunResult r = swunpack({"-x", "-f", pkg}, with_env({}, dir / "work"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree(dir / "work"), (std::vector<std::string>{"bin/", "bin/tool", "etc/", "etc/conf", "pki/",
                                                           "pki/signature.pem", "target.lst"}));
    std::filesystem::remove_all(dir / "work");
    std::filesystem::create_directories(dir / "work");
    PkgWriter w = standard();
    w.file("/../x", "evil");
    r = swunpack({"-x", "-f", save(sign(w))}, with_env({}, dir / "work"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Illegal file name: /../x\n");
    EXPECT_EQ(outputs(), std::vector<std::string>{"work/"});
}

TEST_F(SwunpackTest, PlantedSymlinkInThePrefix)
{
    mkdir((dir / "out").c_str(), 0755);
    mkdir((dir / "in").c_str(), 0755);
    ASSERT_EQ(symlink((dir / "in").c_str(), (dir / "out/etc").c_str()), 0);
    RunResult r = swunpack({"-x", "-p", "out", "-f", save(sign(standard()))});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed to create directory out/etc: "));
    EXPECT_EQ(tree(dir / "in"), std::vector<std::string>{});
    // Nothing of the package was installed beside the conflict either.
    EXPECT_EQ(tree(dir / "out"), std::vector<std::string>{"etc"});

    // A directory where the package has a file: refused before any move.
    std::filesystem::remove(dir / "out/etc");
    std::filesystem::create_directories(dir / "out/etc/conf");
    r = swunpack({"-x", "-p", "out", "-f", save(sign(standard()))});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed to install out/etc/conf: "));
    EXPECT_EQ(tree(dir / "out"), (std::vector<std::string>{"etc/", "etc/conf/"}));
}

TEST_F(SwunpackTest, UnwritableDestinationFailsTheCommand)
{
    PkgWriter w = standard();
    w.file("/etc/conf/sub", "x"); // /etc/conf is a file
    RunResult r = swunpack({"-x", "-p", "out", "-f", save(sign(w))});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed to open out/etc/conf/sub (/etc/conf/sub) for writing: "));
    EXPECT_EQ(outputs(), std::vector<std::string>{});
}

TEST_F(SwunpackTest, TruncationAtEverySectionFails)
{
    Package p = sign(standard());
    const size_t cuts[] = {10, 26, p.options_end - 1, p.options_end + 20, p.header_size - 1,
                           p.data_offsets[0] + 100, p.data_offsets[1] + 2, p.bytes.size() - 1};
    for (size_t cut : cuts) {
        RunResult r = swunpack({"-x", "-p", "out", "-f", save(raw(p.bytes.substr(0, cut)))});
        EXPECT_EQ(r.status, 1) << cut;
        EXPECT_THAT(r.err, HasSubstr("PKG: Read 0 bytes.  Aborting.\n")) << cut;
        EXPECT_EQ(outputs(), std::vector<std::string>{}) << cut;
    }
}

TEST_F(SwunpackTest, RequiredVersion)
{
    std::string pkg = save(sign(standard()));
    write_file(dir / "in/exact", "3.1.4");
    write_file(dir / "in/newline", "3.1.4\n");
    RunResult r = swunpack({"-x", "-p", "out", "-V", dir / "in/newline", "-f", pkg});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Version of PKG is '3.1.4', but we require '3.1.4\n'\n");
    EXPECT_EQ(outputs(), std::vector<std::string>{});
    r = swunpack({"-x", "-p", "out", "-V", dir / "in/absent", "-f", pkg});
    EXPECT_EQ(r.err, "Can't open file " + (dir / "in/absent") + "\nFailed to get required version from " +
                         (dir / "in/absent") + "\n");
    r = swunpack({"-x", "-p", "out", "-V", dir / "in/exact", "-s", "ver", "-H", "hdr", "-f", pkg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "ver"), "3.1.4");
    EXPECT_TRUE(exists(dir / "hdr"));
}

TEST_F(SwunpackTest, HeaderCopyBeforeOrAfterExtract)
{
    Package p = sign(standard());
    std::string pkg = save(p);
    for (const auto& args : {std::vector<std::string>{"-H", "hdr", "-x", "-p", "out", "-f", pkg},
                             std::vector<std::string>{"-x", "-H", "hdr", "-p", "out", "-f", pkg}}) {
        RunResult r = swunpack(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir / "hdr"), p.bytes.substr(0, p.header_size));
        EXPECT_TRUE(exists(dir / "out/etc/conf"));
        std::filesystem::remove_all(dir / "out");
        std::filesystem::remove(dir / "hdr");
    }
}

TEST_F(SwunpackTest, SkipListExtractsOnlyTheNamedEntries)
{
    Package p = sign(standard());
    RunResult r = swunpack({"-x", "-p", "out", "-F", "/etc/conf", "-f", save(p)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(outputs(), (std::vector<std::string>{"out/", "out/etc/", "out/etc/conf"}));
    std::filesystem::remove_all(dir / "out");
    r = swunpack({"-xF", "/bin/tool.exec", "-F", "/target.lst", "-p", "out", "-f", save(p)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(outputs(), (std::vector<std::string>{"out/", "out/bin/", "out/bin/tool", "out/target.lst"}));
}

TEST_F(SwunpackTest, VerboseProgress)
{
    PkgWriter w = standard();
    w.file("/big", std::string(5 * 1024 * 1024, 'b'));
    Package p = sign(w);
    RunResult r = swunpack({"-xv", "-p", "out", "-f", save(p)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "..");
    EXPECT_THAT(r.err, HasSubstr("Extract [exe]       out/bin/tool \n"));
    EXPECT_THAT(r.err, HasSubstr("Extract             out/etc/conf \n"));
    EXPECT_THAT(r.err, EndsWith("Verifying signature... OK.\n"));
}

TEST_F(SwunpackTest, FiftyMegabytesFromAPipe)
{
    PkgWriter w = standard();
    std::string big(50 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    w.file("/data/big.bin", big, 1000);
    Package p = sign(w);
    RunResult r = swunpack({"-x", "-p", "out", "-f", "-"}, fed_by([&](int fd) {
        size_t done = 0;
        while (done < p.bytes.size()) {
            ssize_t n = write(fd, p.bytes.data() + done, std::min<size_t>(65536, p.bytes.size() - done));
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(dir / "out/data/big.bin") == big);
}

} // namespace
