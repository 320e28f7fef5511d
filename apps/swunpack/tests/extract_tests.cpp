#include "swunpack_fixture.h"

#include "pkglib/pkgio.h"

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pkgtest;
using testing::EndsWith;
using testing::HasSubstr;

namespace {

const std::vector<std::string> kExtracted = {"out/",         "out/bin/", "out/bin/tool",          "out/etc/",
                                             "out/etc/conf", "out/pki/", "out/pki/signature.pem", "out/target.lst"};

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
        {"changed data", changed, "PKG: Signature verification failed\nFailed to verify signature on the PKG!\n"},
        {"test key without -A", test_signed,
         "PKG: Signature verification failed\nFailed to verify signature on the PKG!\n"},
        {"unsigned", standard().build(), "No signature found\nFailed to verify signature on the PKG!\n"},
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
    const char* names[] = {"/../x", "/../outside/x", "/a/../../x", "/a/../b", "x", "/a/", "/..exec", "/"};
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

TEST_F(SwunpackTest, EmptyAndDotComponentsAreDropped)
{
    PkgWriter w = standard();
    w.file("//x", "1").file("/a//b", "2").file("/./c", "3").file("/a/./d", "4");
    RunResult r = swunpack({"-x", "-p", "out", "-f", save(sign(w))});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out/x"), "1");
    EXPECT_EQ(read_file(dir / "out/a/b"), "2");
    EXPECT_EQ(read_file(dir / "out/c"), "3");
    EXPECT_EQ(read_file(dir / "out/a/d"), "4");
}

TEST_F(SwunpackTest, HeaderOrVersionFileNamingADirectoryFailsBeforeInstalling)
{
    std::filesystem::create_directories(dir / "hdrdir");
    std::string pkg = save(sign(standard()));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-x", "-p", "out", "-H", "hdrdir", "-f", pkg}, "Failed to open hdrdir for writing.\n"},
        {{"-x", "-p", "out", "-s", "hdrdir", "-f", pkg}, "Can't open file hdrdir\n"},
        {{"-x", "-p", "out", "-H", "hdr", "-s", "hdrdir", "-f", pkg}, "Can't open file hdrdir\n"},
    };
    for (const Case& c : cases) {
        RunResult r = swunpack(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(outputs(), std::vector<std::string>{"hdrdir/"}) << c.err;
    }
    // A FIFO that nobody reads is refused at once rather than waited on.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    RunResult r = swunpack({"-x", "-p", "out", "-H", "fifo", "-f", pkg});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Failed to open fifo for writing.\n");
    EXPECT_EQ(outputs(), (std::vector<std::string>{"fifo", "hdrdir/"}));
}

// Runs swunpack -x -v from a pipe fed with the package up to the middle of
// its big last entry, and sends `sig` once that entry is being written.
int interrupted_extract(const std::string& dir, const Package& p, int sig)
{
    int in[2];
    int err[2];
    if (pipe(in) != 0 || pipe(err) != 0) {
        return -2;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(err[1], 2);
        close(in[1]);
        close(err[0]);
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        std::string exe = bin("swunpack");
        execl(exe.c_str(), exe.c_str(), "-xv", "-N", "-p", "out", "-f", "-", nullptr);
        _exit(127);
    }
    close(in[0]);
    close(err[1]);
    size_t half = p.data_offsets.back() + (p.bytes.size() - p.data_offsets.back()) / 2;
    EXPECT_TRUE(pkg_write_all(in[1], p.bytes.data(), half));
    // The verbose line of the big entry comes once its staged file exists.
    std::string seen;
    char buf[256];
    while (seen.find("out/big ") == std::string::npos) {
        ssize_t n = read(err[0], buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        seen.append(buf, static_cast<size_t>(n));
    }
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in[1]);
    close(err[0]);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST_F(SwunpackTest, SignalsRemoveTheStage)
{
    PkgWriter w = standard();
    w.file("/big", std::string(1 << 20, 'b'));
    Package p = sign(w);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        std::filesystem::create_directories(dir / "out");
        write_file(dir / "out/etc/conf", "old");
        EXPECT_EQ(interrupted_extract(dir.path(), p, sig), sig);
        EXPECT_EQ(tree(dir / "out"), (std::vector<std::string>{"etc/", "etc/conf"})) << sig;
        EXPECT_EQ(read_file(dir / "out/etc/conf"), "old");
        std::filesystem::remove_all(dir / "out");
    }
}

TEST_F(SwunpackTest, StaleStagesOfDeadProcessesAreRemoved)
{
    pid_t dead = fork();
    if (dead == 0) {
        _exit(0);
    }
    waitpid(dead, nullptr, 0);
    std::string stale = ".swunpack-" + std::to_string(dead) + "-0123456789ab";
    std::string live = ".swunpack-" + std::to_string(getpid()) + "-0123456789ab";
    write_file(dir / ("out/" + stale + "/etc/conf"), "partial");
    write_file(dir / ("out/" + stale + "-3"), "left waiting");
    write_file(dir / ("out/" + live + "/etc/conf"), "in use");
    RunResult r = swunpack({"-x", "-p", "out", "-f", save(sign(standard()))});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists(dir / ("out/" + stale)));
    EXPECT_FALSE(exists(dir / ("out/" + stale + "-3")));
    EXPECT_EQ(read_file(dir / ("out/" + live + "/etc/conf")), "in use");
}

TEST_F(SwunpackTest, InstalledFilesAndDirectoriesAreFlushed)
{
    if (access("/usr/bin/strace", X_OK) != 0) {
        GTEST_SKIP() << "needs strace to see the flushes";
    }
    write_file(dir / "out/etc/conf", "old");
    RunOptions o;
    // LeakSanitizer cannot run under a tracer.
    o.env = {"KV_PCB_COMMAND=" + bin("pcb"), "KV_PCB_TARGET=board-a", "ASAN_OPTIONS=detect_leaks=0"};
    o.cwd = dir.path();
    RunResult r = run({"/usr/bin/strace", "-f", "-y", "-o", dir / "trace", "-e",
                       "trace=fsync,fdatasync,rename,renameat,renameat2", bin("swunpack"), "-x", "-p", "out", "-f",
                       save(sign(standard()))},
                      o);
    if (r.status != 0 && r.err.find("PTRACE") != std::string::npos) {
        GTEST_SKIP() << "cannot trace here: " << r.err;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    std::string trace = read_file(dir / "trace");
    // Each file is flushed while staged, before the move that installs it.
    size_t conf_flush = trace.find("etc/conf>) = 0");
    size_t conf_move = trace.rfind("\"conf\"");
    ASSERT_NE(conf_flush, std::string::npos) << trace;
    ASSERT_NE(conf_move, std::string::npos) << trace;
    EXPECT_LT(conf_flush, conf_move) << trace;
    // The directory that received it is flushed after the move.
    size_t dir_flush = trace.find("/out/etc>) = 0", conf_move);
    EXPECT_NE(dir_flush, std::string::npos) << trace;
}

TEST_F(SwunpackTest, DestinationsOnAnotherMountInstallAllOrNothing)
{
    // out/mnt is another mount (a bind mount of side/ in a mount namespace of
    // the run's own): a rename from the prefix into it fails as it would
    // across file systems, and what landed stays visible in side/.
    std::filesystem::create_directories(dir / "out/mnt");
    write_file(dir / "out/etc/conf", "old");
    write_file(dir / "side/a", "old a");
    PkgWriter w = standard();
    w.file("/mnt/a", "new a").file("/mnt/sub/b", "new b");
    std::string pkg = save(sign(w));
    for (bool read_only : {true, false}) {
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(err[0]);
            std::string mnt = dir / "out/mnt";
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                _exit(77);
            }
            if (mount((dir / "side").c_str(), mnt.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                (read_only && mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)) {
                _exit(78);
            }
            RunResult r = swunpack({"-x", "-p", "out", "-f", pkg});
            pkg_write_all(err[1], r.err.data(), r.err.size());
            _exit(r.status < 0 ? 79 : r.status);
        }
        close(err[1]);
        std::string text;
        char buf[512];
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) {
            text.append(buf, static_cast<size_t>(n));
        }
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) {
            GTEST_SKIP() << "needs a mount namespace of its own (root)";
        }
        if (read_only) {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_THAT(text, HasSubstr("out/mnt/sub: Read-only file system\n"));
            EXPECT_EQ(read_file(dir / "out/etc/conf"), "old");
            EXPECT_EQ(read_file(dir / "side/a"), "old a");
            EXPECT_EQ(tree(dir / "out"), (std::vector<std::string>{"etc/", "etc/conf", "mnt/"}));
        } else {
            ASSERT_EQ(WEXITSTATUS(status), 0) << text;
            EXPECT_EQ(read_file(dir / "out/etc/conf"), "key=value\n");
            EXPECT_EQ(read_file(dir / "side/a"), "new a");
            EXPECT_EQ(read_file(dir / "side/sub/b"), "new b");
            EXPECT_EQ(tree(dir / "side"), (std::vector<std::string>{"a", "sub/", "sub/b"}));
        }
    }
}

// Sets or clears the immutable flag; false where the file system or the
// process cannot.
bool set_immutable(const std::string& path, bool on)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

TEST_F(SwunpackTest, AFailedMovePutsBackWhatWasReplaced)
{
    PkgWriter w = standard();
    for (int i = 0; i < 20; ++i) {
        std::string name = "/f" + std::to_string(i);
        w.file(name, "new");
        write_file(dir / ("out" + name), "old");
    }
    write_file(dir / "out/etc/conf", "old");
    write_file(dir / "out/locked", "old");
    w.file("/locked", "new");
    if (!set_immutable(dir / "out/locked", true)) {
        GTEST_SKIP() << "cannot make a file immutable here";
    }
    std::vector<std::string> before = tree(dir / "out");
    RunResult r = swunpack({"-x", "-p", "out", "-f", save(sign(w))});
    set_immutable(dir / "out/locked", false);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed to install out/locked: Operation not permitted\n"));
    EXPECT_EQ(tree(dir / "out"), before);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(read_file(dir / ("out/f" + std::to_string(i))), "old") << i;
    }
    EXPECT_EQ(read_file(dir / "out/etc/conf"), "old");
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
    const size_t cuts[] = {10,
                           26,
                           p.options_end - 1,
                           p.options_end + 20,
                           p.header_size - 1,
                           p.data_offsets[0] + 100,
                           p.data_offsets[1] + 2,
                           p.bytes.size() - 1};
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
                                   ssize_t n =
                                       write(fd, p.bytes.data() + done, std::min<size_t>(65536, p.bytes.size() - done));
                                   ASSERT_GT(n, 0);
                                   done += static_cast<size_t>(n);
                               }
                           }));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(dir / "out/data/big.bin") == big);
}

} // namespace
