#include "kvpath/kvpath.h"
#include "kvpath/regular_file.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "testsupport/progrun.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

struct JoinCase {
    kvpath_type type;
    const char* relative;
    const char* expected;
};

TEST(KvPath, JoinsThePrefixOfEachTypeWithTheRelativePath)
{
    const JoinCase cases[] = {
        {KVPATH_TMP, "a", "/tmp/a"},
        {KVPATH_ROOT, "x", "/x"},
        {KVPATH_ROOT, "etc/x", "/etc/x"},
        {KVPATH_ACTIVE_IMAGE, "", "/mnt/base/active/"},
        {KVPATH_CONFIG, "/dh/param_2048.pem", "/config//dh/param_2048.pem"},
        {KVPATH_CONFIG_USER, "sysconfig/director", "/config/sysconfig/director"},
        {KVPATH_RUN_BYOD, "y", "/run/byod/y"},
        {KVPATH_CERTS, "ca.pem", "/config/certs/ca.pem"},
    };
    for (const auto& c : cases) {
        char buf[128];
        ASSERT_EQ(kvpath_get_path(buf, sizeof buf, c.relative, c.type), 1);
        EXPECT_STREQ(buf, c.expected) << "type " << c.type;
        EXPECT_EQ(kvpath::get_path(c.relative, c.type), c.expected);
    }
}

TEST(KvPath, RefusesADestinationTooSmallForTheTerminator)
{
    char buf[7];
    EXPECT_EQ(kvpath_get_path(buf, 7, "a", KVPATH_TMP), 1);
    EXPECT_STREQ(buf, "/tmp/a");
    EXPECT_EQ(kvpath_get_path(buf, 6, "a", KVPATH_TMP), 0);
}

TEST(KvPath, OverridesRedirectOnlyTheirTypeUntilCleanedUp)
{
    kvpath_override* map = kvpath_add_override(nullptr, KVPATH_TMP, "/first");
    map = kvpath_add_override(map, KVPATH_TMP, "/data/tmp/");
    kvpath_init_overrides(map);
    kvpath_free_overrides(map);

    // Copying puts each entry in front of the earlier ones, so the map's
    // last entry for a type wins.
    EXPECT_EQ(kvpath::get_path("a", KVPATH_TMP), "/first/a");
    EXPECT_EQ(kvpath::get_path("a", KVPATH_RUN), "/run/a");
    kvpath_cleanup_overrides();
    EXPECT_EQ(kvpath::get_path("a", KVPATH_TMP), "/tmp/a");
}

TEST(KvPathDeathTest, UnknownTypeIsAProgrammingError)
{
    EXPECT_DEATH(kvpath::get_path("a", 16), "");
}

TEST(Sysroot, PrefixesAbsolutePathsButNeverProc)
{
    testsupport::TempSysroot root;
    EXPECT_EQ(kvpath::sysroot_path("/config/x"), root.root() + "/config/x");
    EXPECT_EQ(kvpath::sysroot_path("/proc/self/fd"), "/proc/self/fd");
    EXPECT_EQ(kvpath::sysroot_path("/proc"), "/proc");
    EXPECT_EQ(kvpath::sysroot_path("/processes"), root.root() + "/processes");
    EXPECT_EQ(kvpath::sysroot_path("relative/y"), "relative/y");
}

TEST(Sysroot, CFormFillsExactlyWhatFitsAndNothingBeyond)
{
    testsupport::TempSysroot root;
    const std::string expected = root.root() + "/config/x";
    const size_t exact = expected.size() + 1;
    for (size_t size : {exact - 1, exact}) {
        std::string buf(exact + 1, '#'); // the last byte guards the end
        int ok = kvpath_sysroot_path(buf.data(), size, "/config/x");
        EXPECT_EQ(buf[size], '#') << size;
        if (size == exact) {
            EXPECT_EQ(ok, 1);
            EXPECT_STREQ(buf.c_str(), expected.c_str());
        } else {
            EXPECT_EQ(ok, 0);
        }
    }
}

TEST(Sysroot, UnsetOrEmptyRootLeavesPathsAlone)
{
    const char* saved = std::getenv("KV_SYSROOT");
    std::string keep = saved ? saved : "";
    unsetenv("KV_SYSROOT");
    EXPECT_EQ(kvpath::sysroot_path("/config/x"), "/config/x");
    setenv("KV_SYSROOT", "", 1);
    EXPECT_EQ(kvpath::sysroot_path("/config/x"), "/config/x");
    setenv("KV_SYSROOT", "/some/root/", 1);
    EXPECT_EQ(kvpath::sysroot_path("/config/x"), "/some/root/config/x");
    EXPECT_STREQ(kvpath_sysroot(), "/some/root");
    if (saved)
        setenv("KV_SYSROOT", keep.c_str(), 1);
    else
        unsetenv("KV_SYSROOT");
}

TEST(Sysroot, OpenFindsTheFileUnderTheRootByItsLogicalPath)
{
    testsupport::TempSysroot root;
    root.write("/config/sysconfig/director", "hfov=70\n");
    FILE* f = kvpath_open("sysconfig/director", KVPATH_CONFIG, "r");
    ASSERT_NE(f, nullptr);
    char line[32] = {};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    fclose(f);
    EXPECT_STREQ(line, "hfov=70\n");
    EXPECT_EQ(kvpath_open("sysconfig/missing", KVPATH_CONFIG, "r"), nullptr);
}

// No "<name>.XXXXXX" left beside the file.
bool no_temporary_beside(const std::string& physical_dir, const std::string& name)
{
    for (const auto& entry : std::filesystem::directory_iterator(physical_dir))
        if (entry.path().filename().string().starts_with(name + "."))
            return false;
    return true;
}

TEST(ReplaceFile, ReplacesTheFileUnderTheRootWithItsModeAndGroup)
{
    testsupport::TempSysroot root;
    root.write("/config/keys", "old contents, longer than the new\n", 0600);
    // Only root may give a file a group it is not in; anyone may keep their own.
    const gid_t group = getuid() == 0 ? 4242 : getgid();
    ASSERT_EQ(kvpath_replace_file_group("/config/keys", "new\n", 4, 0640, group), 0);
    EXPECT_EQ(root.read("/config/keys"), "new\n");
    struct stat st {};
    ASSERT_EQ(stat(root.path("/config/keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_TRUE(no_temporary_beside(root.path("/config"), "keys"));

    ASSERT_EQ(kvpath_replace_file("/config/plain", "x", 1, 0604), 0);
    ASSERT_EQ(stat(root.path("/config/plain").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_gid, getegid());
}

TEST(ReplaceFile, AFailureLeavesWhatWasThereAndNoTemporary)
{
    testsupport::TempSysroot root;
    EXPECT_EQ(kvpath_replace_file("/missing/file", "x", 1, 0644), ENOENT);
    // The rename fails: the name is a directory.
    root.mkdir("/config/taken");
    EXPECT_EQ(kvpath_replace_file("/config/taken", "x", 1, 0644), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(root.path("/config/taken")));
    EXPECT_TRUE(no_temporary_beside(root.path("/config"), "taken"));
}

// What a read of /config/x made of each kind of file: the content or
// "refused", then what it logged; the same for the attribute read where it
// differs.
struct SpecialFileCase {
    const char* kind;
    std::function<void(const testsupport::TempSysroot&)> make;
    std::string seen;
    std::string logged;
    std::optional<std::string> attribute_seen = std::nullopt;
};

// A sysfs attribute every Linux system has.
constexpr const char* SYSFS_ATTRIBUTE = "/sys/devices/system/cpu/online";

std::string plain_read(const char* path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::vector<SpecialFileCase>& special_file_cases()
{
    static const std::vector<SpecialFileCase> cases = {
        {"regular file", [](auto& root) { root.write("/config/x", "0123456789abcdef"); }, "0123456789abcdef", ""},
        {"link to a regular file",
         [](auto& root) {
             root.write("/config/real", "linked");
             testsupport::make_symlink(root, "/config/x", "real");
         },
         "linked", ""},
        {"FIFO", [](auto& root) { testsupport::make_fifo(root, "/config/x"); }, "refused",
         "Refusing /config/x: not a regular file\n"},
        {"link to /dev/zero", [](auto& root) { testsupport::make_symlink(root, "/config/x", "/dev/zero"); }, "refused",
         "Refusing /config/x: not a regular file\n"},
        {"directory", [](auto& root) { root.mkdir("/config/x"); }, "refused",
         "Refusing /config/x: not a regular file\n"},
        {"file over the limit", [](auto& root) { root.write("/config/x", "0123456789abcdefg"); }, "refused",
         "Refusing /config/x: larger than 16 bytes\n"},
        {"missing file", [](auto& root) { root.mkdir("/config"); }, "refused", ""},
        // Reads as a regular file; /proc/kmsg, which waits for the kernel log
        // and consumes it, is of the same kind.
        {"link to a procfs file", [](auto& root) { testsupport::make_symlink(root, "/config/x", "/proc/self/status"); },
         "refused", "Refusing /config/x: not a file on storage\n"},
        {"link to a sysfs attribute", [](auto& root) { testsupport::make_symlink(root, "/config/x", SYSFS_ATTRIBUTE); },
         "refused", "Refusing /config/x: not a file on storage\n", plain_read(SYSFS_ATTRIBUTE)},
    };
    return cases;
}

TEST(RegularFile, ReadsOnlyRegularFilesOfTheStorageUpToTheLimitAndNeverBlocks)
{
    for (const auto& c : special_file_cases()) {
        testsupport::TempSysroot root;
        c.make(root);
        const auto run = testsupport::result_unless_stuck([] {
            evlog::Capture capture;
            const std::optional<std::string> content = kvpath::read_regular_file("/config/x", 16);
            std::printf("%s|%s", content ? content->c_str() : "refused", capture.text().c_str());
            return 0;
        });
        ASSERT_TRUE(run.has_value()) << c.kind << ": the read did not return";
        EXPECT_EQ(run->out, c.seen + "|" + c.logged) << c.kind;
    }
}

TEST(RegularFile, AttributeReadAlsoTakesSysfsButNothingElse)
{
    for (const auto& c : special_file_cases()) {
        testsupport::TempSysroot root;
        c.make(root);
        const auto run = testsupport::result_unless_stuck([] {
            evlog::Capture capture;
            const std::optional<std::string> content = kvpath::read_attribute_file("/config/x", 16);
            std::printf("%s|%s", content ? content->c_str() : "refused", capture.text().c_str());
            return 0;
        });
        ASSERT_TRUE(run.has_value()) << c.kind << ": the read did not return";
        const std::string expected = c.attribute_seen ? *c.attribute_seen + "|" : c.seen + "|" + c.logged;
        EXPECT_EQ(run->out, expected) << c.kind;
    }
}

// The first line read through the stream form, or "refused".
std::string first_line_of(FILE* file)
{
    if (!file)
        return "refused";
    // The descriptor stays non-blocking, so that a read can never wait.
    const bool nonblocking = (fcntl(fileno(file), F_GETFL) & O_NONBLOCK) != 0;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    return nonblocking && read ? line : "bad descriptor";
}

TEST(RegularFile, OpenGivesANonBlockingDescriptorOfRegularFilesOnly)
{
    for (const auto& c : special_file_cases()) {
        for (const bool attribute : {false, true}) {
            testsupport::TempSysroot root;
            c.make(root);
            const auto run = testsupport::result_unless_stuck([attribute] {
                FILE* file = attribute ? kvpath_fopen_attribute("/config/x") : kvpath_fopen_regular("/config/x");
                std::printf("%s", first_line_of(file).c_str());
                return 0;
            });
            ASSERT_TRUE(run.has_value()) << c.kind << ": the open did not return";
            // The stream form reads a line of any length: only the size limit
            // differs.
            std::string expected = c.kind == std::string("file over the limit") ? "0123456789abcdefg" : c.seen;
            if (attribute && c.attribute_seen)
                expected = *c.attribute_seen;
            EXPECT_EQ(run->out, expected) << c.kind << (attribute ? " (attribute)" : "");
        }
    }
}

struct WriteCase {
    const char* kind;
    std::function<void(const testsupport::TempSysroot&)> make;
    const char* logged; // null: written
};

TEST(RegularFile, WritingOpensOnlyRegularFilesOfTheStorageAndNeverBlocks)
{
    const WriteCase cases[] = {
        {"regular file", [](auto& root) { root.write("/config/x", "old contents"); }, nullptr},
        {"missing file", [](auto& root) { root.mkdir("/config"); }, nullptr},
        {"FIFO without a reader", [](auto& root) { testsupport::make_fifo(root, "/config/x"); }, ""},
        {"FIFO with a reader",
         [](auto& root) {
             testsupport::make_fifo(root, "/config/x");
             // Forked with the writer, so the reader is there when it opens.
             ASSERT_GE(open(root.path("/config/x").c_str(), O_RDONLY | O_NONBLOCK), 0);
         },
         "Refusing /config/x: not a regular file\n"},
        {"directory", [](auto& root) { root.mkdir("/config/x"); }, ""},
        {"link to a procfs file", [](auto& root) { testsupport::make_symlink(root, "/config/x", "/proc/self/comm"); },
         "Refusing /config/x: not a file on storage\n"},
    };
    for (const auto& c : cases) {
        testsupport::TempSysroot root;
        const auto run = testsupport::result_unless_stuck([&] {
            c.make(root);
            evlog::Capture capture;
            const int fd = kvpath_open_regular_for_writing("/config/x", O_CREAT | O_TRUNC, 0600);
            const bool written = fd >= 0 && write(fd, "new", 3) == 3;
            if (fd >= 0)
                close(fd);
            std::printf("%s|%s", written ? "written" : "refused", capture.text().c_str());
            return 0;
        });
        ASSERT_TRUE(run.has_value()) << c.kind << ": the open did not return";
        EXPECT_EQ(run->out, c.logged ? std::string("refused|") + c.logged : "written|") << c.kind;
        if (!c.logged) {
            EXPECT_EQ(root.read("/config/x"), "new") << c.kind;
        }
    }
}

TEST(RegularFile, AttributeWriteReplacesTheValueNeverCreatesAndNeverBlocks)
{
    const WriteCase cases[] = {
        {"regular file", [](auto& root) { root.write("/sys/x", "old contents"); }, nullptr},
        {"missing file", [](auto& root) { root.mkdir("/sys"); }, ""},
        {"FIFO without a reader", [](auto& root) { testsupport::make_fifo(root, "/sys/x"); }, ""},
        {"link to a procfs file", [](auto& root) { testsupport::make_symlink(root, "/sys/x", "/proc/self/comm"); },
         "Refusing /sys/x: not a file on storage\n"},
    };
    for (const auto& c : cases) {
        testsupport::TempSysroot root;
        const auto run = testsupport::result_unless_stuck([&] {
            c.make(root);
            evlog::Capture capture;
            const int fd = kvpath_open_attribute_for_writing("/sys/x", O_TRUNC | O_CREAT);
            const bool written = fd >= 0 && write(fd, "new", 3) == 3;
            if (fd >= 0)
                close(fd);
            std::printf("%s|%s", written ? "written" : "refused", capture.text().c_str());
            return 0;
        });
        ASSERT_TRUE(run.has_value()) << c.kind << ": the open did not return";
        EXPECT_EQ(run->out, c.logged ? std::string("refused|") + c.logged : "written|") << c.kind;
        if (!c.logged) {
            EXPECT_EQ(root.read("/sys/x"), "new") << c.kind;
        }
        EXPECT_EQ(root.exists("/sys/x"), std::string(c.kind) != "missing file") << c.kind;
    }
}

TEST(RegularFile, NoFollowFlagRefusesALinkInAWorldWritableDirectory)
{
    testsupport::TempSysroot root;
    root.write("/tmp/real", "x");
    testsupport::make_symlink(root, "/tmp/link", "real");
    EXPECT_EQ(kvpath::read_regular_file("/tmp/link", 16, O_NOFOLLOW), std::nullopt);
    EXPECT_EQ(kvpath::read_regular_file("/tmp/real", 16, O_NOFOLLOW), "x");
}

TEST(DhParameters, MissingOrMalformedFileGivesNullWithoutOutput)
{
    testsupport::TempSysroot root;
    root.write("/config/dh/bad.pem", "-----BEGIN DH PARAMETERS-----\nnope\n");
    evlog::Capture capture;
    EXPECT_EQ(DH_get_parameters("/config/dh/param_2048.pem"), nullptr);
    EXPECT_EQ(DH_get_parameters("/config/dh/bad.pem"), nullptr);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(DhParameters, ReadsParametersMadeByOpenssl)
{
    testsupport::TempSysroot root;
    root.mkdir("/config/dh");
    // A small group keeps the test fast; the reader does not care about size.
    if (progrun::run_with({"openssl", "dhparam", "-out", root.path("/config/dh/param_2048.pem"), "512"}).status != 0)
        GTEST_SKIP() << "openssl dhparam unavailable";
    EVP_PKEY* params = DH_get_parameters("/config/dh/param_2048.pem");
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(params), 512);
    EVP_PKEY_free(params);
}

TEST(DhParameters, AFifoInPlaceOfTheParametersIsRefusedWithoutBlocking)
{
    testsupport::TempSysroot root;
    testsupport::make_fifo(root, "/config/dh/param_2048.pem");
    const auto run =
        testsupport::result_unless_stuck([] { return DH_get_parameters("/config/dh/param_2048.pem") ? 1 : 0; });
    ASSERT_TRUE(run.has_value()) << "the read blocked";
    EXPECT_EQ(run->exit_status, 0);
}

} // namespace
