#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camcore/InstallFailureMonitor.h"
#include "camcore/SoftwareUpdateManager.h"
#include "director/EventClockScheduler.h"
#include "director/SimulatedEventClock.h"
#include "eventlog/capture.h"
#include "logging/log.h"
#include "pkgtestkit/pkgwriter.h"
#include "pkgtestkit/runner.h"
#include "reactor/Listener.h"
#include "reactor/RemoteInvoker.h"
#include "testsupport/poll_until.h"
#include "testsupport/progrun.h"
#include "testsupport/sysroot_fixture.h"
#include "velka/bus.h"
#include "velka/memory_transport.h"
#include "velka_interfaces/testing.h"

namespace {

using Calls = std::vector<std::string>;
using Emitter = SoftwareUpdateManager::SoftwareUpdaterVelkaEmitter;
using velka::testing::SoftwareUpdateObserverRecorder;

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the kernel to choose an unused one; getsockname then reads
    // back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A completed connection is all that is asked for; no request is sent.
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// The process's descriptors open on `path`, also after its removal.
int descriptors_of(const std::string& path)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The overload with an error code skips an entry whose link can no longer be read, where
        // the other would throw.
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // Linux appends " (deleted)" to the link of a file that was removed while open, so a
        // descriptor that outlived its file is counted too.
        if (!error && (target == path || target == path + " (deleted)"))
            ++count;
    }
    return count;
}

// Python's own HTTP server, serving one directory on a localhost port.
class HttpServer {
public:
    explicit HttpServer(const std::string& dir) : port_(free_port())
    {
        server_ = std::make_unique<progrun::Child>(std::vector<std::string>{
            "python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir, std::to_string(port_)});
        // Up to 500 tries with 20 ms between them, about ten seconds, for the interpreter to
        // start. Running out is not reported here, which is why the tests ask ok() before they use
        // the server.
        for (int i = 0; i < 500 && !accepts(port_); ++i)
            usleep(20000);
    }
    bool ok() const { return accepts(port_); }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

private:
    int port_;
    std::unique_ptr<progrun::Child> server_;
};

std::string last_line(const std::string& text)
{
    // Trailing newlines go first, so "a\nb\n\n" gives "b". For empty text or nothing but newlines
    // the search returns npos, npos + 1 is 0, and the result is empty.
    std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
    size_t start = trimmed.rfind('\n');
    return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

bool has(const Calls& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The exact call expected for a package whose content no longer fits its signature, whichever way
// it was transferred.
const std::string refused = "on_verification_failed(\"SW image failed verification: Signature invalid!\")";

class SoftwareUpdateTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Log_globInitOnce(); }

    SoftwareUpdateTest()
    {
        root.mkdir("/upgrade");
        root.mkdir("/tmp");
        root.write("/run/hwconfig/target", "board-a\n");
        // The package checker runs as a program of its own; this points to the one that was built
        // along with the tests. The destructor takes the variable back so that later tests do not
        // inherit it.
        setenv("KV_SWCHECK_COMMAND", progrun::bin("swcheck").c_str(), 1);
        // The subscription is answered at once, so on_subscribe stands first in the calls until a
        // test clears or erases it. Tests that count calls or compare the whole list have to allow
        // for it.
        emitter->subscribe(observer);
    }
    ~SoftwareUpdateTest() override { unsetenv("KV_SWCHECK_COMMAND"); }

    // A package for board-a signed with the release key; `content` is the new
    // program inside.
    pkgtest::Package package(const std::string& content = "new camcore")
    {
        pkgtest::PkgWriter w;
        w.option(2, "2.0.0").option(3, "board-a");
        // The ending .exec is gone after unpacking: the tests read the program back as
        // /bin/camcore.
        w.file("/target.lst", "board-a\n").file("/bin/camcore.exec", content);
        return w.signed_with(pkgtest::builtin_private_key("dsa_release"), pkgtest::SignForm::Detached, work.path());
    }
    static pkgtest::Package tampered(pkgtest::Package p)
    {
        // One bit in the last data block is flipped after signing, so the length stays the same
        // while the signature no longer fits. The package was passed by value, so the caller's own
        // stays intact.
        p.bytes[p.data_offsets.back()] ^= 1;
        return p;
    }

    bool wait_for(const std::string& call, const std::function<void()>& turn = {})
    {
        // Each round of polling runs `turn` first, for tests that must also move messages over a
        // link. A matching call from earlier ends the wait at once, so tests clear the list before
        // they wait for the same call again.
        return testsupport::pollUntil(listener, [&] {
            if (turn)
                turn();
            return has(observer->calls, call);
        });
    }
    void upload(const std::string& bytes, int announced)
    {
        emitter->start_upload(7, "pkg", announced);
        // Chunks are numbered from 0 and hold 1000 bytes, the last one what is left: 2500 bytes go
        // as 1000, 1000 and 500. The announced size is a separate argument so that a test can
        // announce more or less than it sends.
        for (size_t offset = 0, chunk = 0; offset < bytes.size(); offset += 1000, ++chunk)
            emitter->upload_chunk(static_cast<int>(chunk), bytes.substr(offset, 1000));
        emitter->end_upload(7, "pkg");
    }
    void upload(const std::string& bytes) { upload(bytes, static_cast<int>(bytes.size())); }

    // Plays the installer outside the camera: unpacks the handed-over package
    // into the next image, checking signature and target, or leaves its
    // reason in the failure report.
    bool run_installer(const std::string& board = "board-a")
    {
        // The board's name reaches the unpacker through the environment, so a package for board-a
        // can be tried on another board.
        pkgtest::RunResult r = pkgtest::run(
            {progrun::bin("swunpack"), "-x", "-p", root.path("/mnt/base/next"), "-f", root.path("/upgrade/pkg")},
            pkgtest::with_env({"KV_PCB_COMMAND=" + progrun::bin("pcb"), "KV_PCB_TARGET=" + board}, work.path()));
        // Only the last line of the error output goes into the report, the place where
        // InstallFailureMonitor's test expects a failure to be noticed.
        if (r.status != 0)
            root.write("/tmp/install-error", last_line(r.err) + "\n");
        return r.status == 0;
    }

    // The order of the members matters. The listener exists before the invoker that refers to it,
    // both before the manager, and the manager before the emitter it makes; destruction runs the
    // other way round, with the temporary root last.
    testsupport::TempSysroot root;
    pkgtest::TempDir work;
    socklib::Listener listener{-1};
    RemoteInvoker invoker{listener};
    int incompatible = 0, compatible = 0, installs = 0;
    KorvaneSoftwareUpdateFlagFactory flags{[this] { ++incompatible; }, [this] { ++compatible; }};
    std::function<void()> install_started = [this] { ++installs; };
    // The lambda looks up install_started at each call instead of copying it, so a test can still
    // replace that function after the manager has been built.
    SoftwareUpdateManager manager{"Korvane", invoker, listener, "1.0.0", flags, [this] { install_started(); }};
    std::shared_ptr<Emitter> emitter = manager.make_software_updater_impl();
    std::shared_ptr<SoftwareUpdateObserverRecorder> observer = std::make_shared<SoftwareUpdateObserverRecorder>();
};

TEST_F(SoftwareUpdateTest, OffersAreMatchedAgainstTheBoardsTargetAndLevel)
{
    EXPECT_EQ(observer->calls, Calls{"on_subscribe(\"Korvane\")"});
    const Calls accepted = {"do_upgrade_peripheral()"};
    auto refused_on = [](const std::string& target) {
        return Calls{"on_verification_failed(\"Offered SW does not support this HW (" + target + ")\")"};
    };
    // The target must equal one entry of the comma-separated list exactly: in "board-x, board-a"
    // the second entry starts with a blank and does not match board-a. Without a list, an offer is
    // accepted only on a board that has no hardware level. An offer of the running version gets no
    // answer, even when its targets do not fit.
    struct Case {
        const char* what;
        std::string target;
        bool hw_level;
        std::vector<Velka::SoftwareInfo> offer;
        Calls expected;
    } cases[] = {
        {"running version", "board-a", true, {{"version", "1.0.0"}, {"targets", "board-z"}}, {}},
        {"nothing offered", "board-a", true, {}, {}},
        {"listed", "board-a", true, {{"version", "2.0.0"}, {"targets", "board-x,board-a"}}, accepted},
        {"not listed", "board-z", true, {{"version", "2.0.0"}, {"targets", "board-x,board-a"}}, refused_on("board-z")},
        {"blank after comma",
         "board-a",
         false,
         {{"version", "2.0.0"}, {"targets", "board-x, board-a"}},
         refused_on("board-a")},
        {"no list, no level", "board-a", false, {{"version", "2.0.0"}}, accepted},
        {"no list, level", "board-a", true, {{"version", "2.0.0"}}, refused_on("board-a")},
        {"other key", "board-a", true, {{"version", "2.0.0"}, {"target", "board-a"}}, refused_on("board-a")},
    };
    for (const Case& c : cases) {
        root.write("/run/hwconfig/target", c.target + "\n");
        // Removes the level that an earlier case may have left, so that its absence is real in the
        // cases without one.
        std::filesystem::remove(root.path("/run/hwconfig/hw-level"));
        if (c.hw_level)
            root.write("/run/hwconfig/hw-level", "2\n");
        observer->calls.clear();
        evlog::Capture log;
        emitter->check_upgrade(c.offer);
        EXPECT_EQ(observer->calls, c.expected) << c.what;
        // The status-bar message shows exactly while the last check failed.
        EXPECT_EQ(incompatible - compatible, c.expected.size() == 1 && c.expected != accepted ? 1 : 0) << c.what;
        // The version stands first in each offer. For the running version the log must not even
        // mention that an offer was received.
        if (!c.offer.empty() && c.offer[0].value == "1.0.0") {
            EXPECT_EQ(log.text().find("Received"), std::string::npos) << c.what;
        }
    }
}

// Each of an offer's two lines is a kind of its own: the offered version
// is written beside the running one, not held back as a second line of the
// same kind.
TEST_F(SoftwareUpdateTest, AnOfferWritesTheRunningAndTheOfferedVersion)
{
    evlog::Capture log;
    emitter->check_upgrade({{"version", "2.0.0"}, {"targets", "board-a"}});
    const std::vector<std::string> lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Received offer to upgrade SW from: '1.0.0'\n");
    EXPECT_EQ(lines[1], "                               to: '2.0.0'\n");
}

TEST_F(SoftwareUpdateTest, DownloadedPackageIsCheckedAndHandedToTheInstaller)
{
    std::filesystem::create_directories(work / "www");
    const pkgtest::Package good = package();
    pkgtest::write_file(work / "www/good.pkg", good.bytes);
    HttpServer server(work / "www");
    ASSERT_TRUE(server.ok()) << "python3 -m http.server did not come up";

    emitter->start_download(server.url("good.pkg"), "", "", "", "");
    ASSERT_TRUE(wait_for("on_download_succeeded()"));
    // The package has passed its check but keeps its partial name; only start_install moves it to
    // the name the installer reads.
    EXPECT_EQ(root.read("/upgrade/pkg.tmp"), good.bytes);
    EXPECT_FALSE(root.exists("/upgrade/pkg"));

    emitter->start_install("");
    EXPECT_EQ(installs, 1);
    EXPECT_FALSE(root.exists("/upgrade/pkg.tmp"));
    EXPECT_EQ(root.read("/upgrade/pkg"), good.bytes);
    ASSERT_TRUE(run_installer());
    EXPECT_EQ(root.read("/mnt/base/next/bin/camcore"), "new camcore");

    // The earlier calls are dropped so that the failure message printed below shows just this
    // download.
    observer->calls.clear();
    emitter->start_download(server.url("missing.pkg"), "", "", "", "");
    ASSERT_TRUE(wait_for("on_download_failed(404, \"6 HTTP code=404\", 0)")) << testing::PrintToString(observer->calls);
    EXPECT_FALSE(root.exists("/upgrade/pkg.tmp"));
}

TEST_F(SoftwareUpdateTest, ADownloadReplacedByAnUploadLeavesOnlyTheUpload)
{
    std::filesystem::create_directories(work / "www");
    // Eight megabytes, so that the download is likely to be still running when the upload takes
    // its place.
    pkgtest::write_file(work / "www/big.pkg", std::string(8 * 1024 * 1024, 'd'));
    HttpServer server(work / "www");
    ASSERT_TRUE(server.ok()) << "python3 -m http.server did not come up";

    emitter->start_download(server.url("big.pkg"), "", "", "", "");
    emitter->pause_download("p1");
    emitter->resume_download("p2");
    // Both answers are there without any polling, each with the token it was called with.
    EXPECT_EQ(observer->calls,
              (Calls{"on_subscribe(\"Korvane\")", "on_download_paused(\"p1\")", "on_download_resumed(\"p2\")"}));
    observer->calls.clear();

    // The download's thread may still be writing while the upload starts:
    // none of its bytes and none of its completions reach the new transfer.
    const pkgtest::Package good = package();
    upload(good.bytes);
    ASSERT_TRUE(wait_for("on_download_succeeded()"));
    EXPECT_EQ(root.read("/upgrade/pkg.tmp"), good.bytes);
    // The package fits into one chunk. A second completion, or a failure of the abandoned
    // download, would show up as a further call.
    EXPECT_EQ(observer->calls, (Calls{"on_chunk_stored(0)", "on_download_succeeded()"}));
}

TEST_F(SoftwareUpdateTest, TheCompletionOfAReplacedDownloadIsIgnored)
{
    std::filesystem::create_directories(work / "www");
    const pkgtest::Package old = package("old camcore");
    pkgtest::write_file(work / "www/old.pkg", old.bytes);
    HttpServer server(work / "www");
    ASSERT_TRUE(server.ok()) << "python3 -m http.server did not come up";

    // The download ends on the engine's thread; its completion waits in the
    // reactor's queue while an upload replaces it.
    emitter->start_download(server.url("old.pkg"), "", "", "", "");
    // Watches the size of the file, up to about five seconds, instead of polling the listener: a
    // poll would deliver the completion that has to stay queued here.
    for (int i = 0; i < 500 && std::filesystem::file_size(root.path("/upgrade/pkg.tmp")) < old.bytes.size(); ++i)
        usleep(10000);
    ASSERT_EQ(std::filesystem::file_size(root.path("/upgrade/pkg.tmp")), old.bytes.size());
    const pkgtest::Package good = package();
    // Just half is sent at first, so the upload is still unfinished when the old completion gets
    // its turn.
    const size_t half = good.bytes.size() / 2;
    emitter->start_upload(1, "pkg", static_cast<int>(good.bytes.size()));
    emitter->upload_chunk(0, good.bytes.substr(0, half));
    // The condition is never true; the poll is there to let the queued completion run, so that its
    // lack of effect can be checked.
    testsupport::pollUntil(
        listener, [] { return false; }, 25);
    EXPECT_EQ(observer->calls, (Calls{"on_subscribe(\"Korvane\")", "on_chunk_stored(0)"}));

    emitter->upload_chunk(1, good.bytes.substr(half));
    emitter->end_upload(1, "pkg");
    ASSERT_TRUE(wait_for("on_download_succeeded()"));
    EXPECT_EQ(root.read("/upgrade/pkg.tmp"), good.bytes);
}

// An upload that a download has replaced owns nothing at the partial name:
// neither its refusal as too large nor its end may remove or judge the
// download's file.
TEST_F(SoftwareUpdateTest, AnUploadReplacedByADownloadLeavesTheDownloadsFileAlone)
{
    std::filesystem::create_directories(work / "www");
    const pkgtest::Package good = package();
    pkgtest::write_file(work / "www/good.pkg", good.bytes);
    HttpServer server(work / "www");
    ASSERT_TRUE(server.ok()) << "python3 -m http.server did not come up";

    struct Case {
        const char* what;
        std::function<void()> late;
    } cases[] = {
        {"a chunk past the announced size", [&] { emitter->upload_chunk(1, std::string(200, 'p')); }},
        {"the upload's end", [&] { emitter->end_upload(1, "pkg"); }},
    };
    for (const Case& c : cases) {
        observer->calls.clear();
        // The three announced bytes are all stored before the download takes over. If the upload
        // still counted, 200 more bytes would be refused as too large and its end would start a
        // check of the file.
        emitter->start_upload(1, "pkg", 3);
        emitter->upload_chunk(0, "pkg");
        emitter->start_download(server.url("good.pkg"), "", "", "", "");
        c.late();
        // Waits for any two calls, not for the success itself, so that an unwanted failure ends
        // the wait too and shows in the comparison.
        ASSERT_TRUE(testsupport::pollUntil(listener, [&] { return observer->calls.size() >= 2; })) << c.what;
        EXPECT_EQ(observer->calls, (Calls{"on_chunk_stored(0)", "on_download_succeeded()"})) << c.what;
        EXPECT_EQ(root.read("/upgrade/pkg.tmp"), good.bytes) << c.what;
    }
}

// The file size limit fails the partial file's writes as a full partition
// does; SIGXFSZ would end the test instead.
class FullPartition {
public:
    explicit FullPartition(rlim_t bytes)
    {
        // Ignored before the limit is lowered, so that no write can meet the limit while the
        // signal still ends the process. A write past the limit then fails with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &before_);
        rlimit limit = before_;
        // Only the soft limit is lowered, since a process without privileges may raise it again up
        // to the hard limit, as the destructor must.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullPartition()
    {
        // The reverse of the constructor: the limit goes back first, while the signal is still
        // ignored.
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    // A copy would restore the limit at its own end, while the first object is still meant to hold
    // it.
    FullPartition(const FullPartition&) = delete;
    FullPartition& operator=(const FullPartition&) = delete;

private:
    rlimit before_{};
};

TEST_F(SoftwareUpdateTest, ADownloadEndsAtItsFirstFailedWrite)
{
    std::filesystem::create_directories(work / "www");
    pkgtest::write_file(work / "www/big.pkg", std::string(4 * 1024 * 1024, 'd'));
    HttpServer server(work / "www");
    ASSERT_TRUE(server.ok()) << "python3 -m http.server did not come up";

    evlog::Capture log;
    {
        // 64 KiB against a file of 4 MiB, so the write fails early in the transfer. The limit
        // holds for the whole process and therefore lasts only for this block; the server was
        // started before it and is not affected.
        FullPartition full(64 * 1024);
        emitter->start_download(server.url("big.pkg"), "", "", "", "");
        // The subscription is the first call, so the second one is the outcome of the download.
        ASSERT_TRUE(testsupport::pollUntil(listener, [&] { return observer->calls.size() >= 2; }))
            << testing::PrintToString(observer->calls);
    }
    // The status is 200 because the server answered properly; what failed was the local write.
    EXPECT_EQ(observer->calls[1].rfind("on_download_failed(200, ", 0), 0u) << observer->calls[1];
    const std::string line = "ERROR: Failed to write data to SW image: File too large\n";
    const std::string text = log.text();
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    // The search starts again just behind the first hit. A second line would mean that the
    // transfer went on after its first failed write.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "more than one line:\n" << text;
    EXPECT_EQ(text.find("Download of SW image failed"), std::string::npos) << text;
    EXPECT_FALSE(root.exists("/upgrade/pkg.tmp"));
    // With the partial file gone there must be nothing for the installer to pick up.
    emitter->start_install("");
    EXPECT_FALSE(root.exists("/upgrade/pkg"));
}

TEST_F(SoftwareUpdateTest, UploadedPackageIsStoredChunkByChunkAndInstalled)
{
    // The long content spreads the package over several chunks, which the short default does not.
    const pkgtest::Package good = package(std::string(2500, 'x'));
    upload(good.bytes);
    // Rounds up, so that a last partial chunk counts: 2501 bytes give 3 chunks, and so do 3000.
    const int chunks = static_cast<int>((good.bytes.size() + 999) / 1000);
    ASSERT_TRUE(wait_for("on_download_succeeded()"));
    Calls expected;
    for (int i = 0; i < chunks; ++i)
        expected.push_back("on_chunk_stored(" + std::to_string(i) + ")");
    expected.push_back("on_download_succeeded()");
    // Drops the answer to the subscription, which this test has not cleared.
    observer->calls.erase(observer->calls.begin());
    EXPECT_EQ(observer->calls, expected);

    emitter->start_install("");
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(root.read("/upgrade/pkg"), good.bytes);
    ASSERT_TRUE(run_installer());
    EXPECT_EQ(root.read("/mnt/base/next/bin/camcore"), std::string(2500, 'x'));
}

TEST_F(SoftwareUpdateTest, TamperedPackageIsRefusedAndNothingIsInstalled)
{
    std::filesystem::create_directories(work / "www");
    const pkgtest::Package bad = tampered(package());
    pkgtest::write_file(work / "www/bad.pkg", bad.bytes);
    HttpServer server(work / "www");
    ASSERT_TRUE(server.ok()) << "python3 -m http.server did not come up";

    struct Case {
        const char* what;
        std::function<void()> transfer;
    } cases[] = {
        {"download", [&] { emitter->start_download(server.url("bad.pkg"), "", "", "", ""); }},
        {"upload", [&] { upload(bad.bytes); }},
    };
    for (const Case& c : cases) {
        observer->calls.clear();
        installs = 0;
        c.transfer();
        // The list was cleared for this case, so the refusal cannot be the one left by the
        // previous transfer.
        ASSERT_TRUE(wait_for(refused)) << c.what << testing::PrintToString(observer->calls);
        EXPECT_FALSE(has(observer->calls, "on_download_succeeded()")) << c.what;
        EXPECT_FALSE(root.exists("/upgrade/pkg.tmp")) << c.what;
        emitter->start_install("");
        EXPECT_FALSE(root.exists("/upgrade/pkg")) << c.what;
        EXPECT_FALSE(root.exists("/mnt/base/next")) << c.what;
    }
}

TEST_F(SoftwareUpdateTest, OnlyTheLatestTransferCanBeInstalled)
{
    const pkgtest::Package good = package();
    upload(good.bytes);
    ASSERT_TRUE(wait_for("on_download_succeeded()"));

    // A second upload that stops short: the first one's completion must not
    // hand the truncated file to the installer.
    observer->calls.clear();
    // One byte short: 1000 are announced and 999 sent, so the end of the upload is answered at
    // once, without a package check.
    upload(good.bytes.substr(0, 999), 1000);
    EXPECT_EQ(observer->calls.back(), "on_download_failed(-1, \"Incomplete\", 0)");
    emitter->start_install("");
    EXPECT_FALSE(root.exists("/upgrade/pkg"));
    // Nothing to put in place, yet the installation is shown as started.
    EXPECT_EQ(installs, 1);

    // The same after a failed download.
    upload(good.bytes);
    ASSERT_TRUE(wait_for("on_download_succeeded()"));
    observer->calls.clear();
    // Nothing is expected to listen on this port, so the connection fails before any HTTP answer.
    // That is why the status in the reported failure is 0.
    emitter->start_download("http://127.0.0.1:1/none.pkg", "", "", "", "");
    ASSERT_TRUE(testsupport::pollUntil(listener, [&] { return !observer->calls.empty(); }));
    // Searching backwards from position 0 makes this a test of the beginning only; the rest of the
    // text is left open.
    EXPECT_EQ(observer->calls[0].rfind("on_download_failed(0, \"5 ", 0), 0u) << observer->calls[0];
    EXPECT_FALSE(root.exists("/upgrade/pkg.tmp"));
    // A failed transfer leaves nothing marked for installation, so the missing file is no error
    // here, unlike when it disappears after a successful check.
    EXPECT_NO_THROW(emitter->start_install(""));
    EXPECT_FALSE(root.exists("/upgrade/pkg"));
}

TEST_F(SoftwareUpdateTest, NoByteBeyondTheAnnouncedSizeIsStored)
{
    const std::string too_large = "on_download_failed(-1, \"Too large\", 0)";
    const std::string incomplete = "on_download_failed(-1, \"Incomplete\", 0)";
    // A chunk that would pass the announced size is refused as a whole: with 100 announced, 60 are
    // stored and the next 60 would make 120. The refusal is reported once, further chunks get no
    // answer, and the end of the upload adds "Incomplete". An empty chunk still fits into an
    // announced size of 0.
    struct Case {
        const char* what;
        int announced;
        std::vector<size_t> chunks;
        Calls expected;
    } cases[] = {
        {"a chunk crosses the size", 100, {60, 60}, {"on_chunk_stored(0)", too_large, incomplete}},
        {"chunks go on past it", 100, {100, 1, 4000, 4000}, {"on_chunk_stored(0)", too_large, incomplete}},
        {"nothing announced", 0, {0, 1}, {"on_chunk_stored(0)", too_large, incomplete}},
        {"a negative size", -5, {10}, {too_large, incomplete}},
    };
    for (const Case& c : cases) {
        observer->calls.clear();
        installs = 0;
        evlog::Capture log;
        // A negative size allows as little as zero does.
        const size_t limit = static_cast<size_t>(std::max(c.announced, 0));
        emitter->start_upload(1, "pkg", c.announced);
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            emitter->upload_chunk(static_cast<int>(i), std::string(c.chunks[i], 'p'));
            // Once a chunk has been refused the file is gone, and asking for its size would throw.
            if (root.exists("/upgrade/pkg.tmp")) {
                EXPECT_LE(std::filesystem::file_size(root.path("/upgrade/pkg.tmp")), limit) << c.what;
            }
        }
        emitter->end_upload(1, "pkg");
        EXPECT_EQ(observer->calls, c.expected) << c.what;
        // Nothing of the refused image stays, neither the file nor its
        // descriptor.
        EXPECT_FALSE(root.exists("/upgrade/pkg.tmp")) << c.what;
        EXPECT_EQ(descriptors_of(root.path("/upgrade/pkg.tmp")), 0) << c.what;
        // The first of these lines in a window is written, the rest are
        // counted.
        if (&c == &cases[0]) {
            EXPECT_NE(log.text().find("ERROR: SW image exceeds its announced size of " + std::to_string(c.announced) +
                                      " bytes.\n"),
                      std::string::npos)
                << c.what << log.text();
        }
        emitter->start_install("");
        EXPECT_FALSE(root.exists("/upgrade/pkg")) << c.what;
    }

    // The codec starts over with a package of the size it announced.
    observer->calls.clear();
    const pkgtest::Package good = package();
    upload(good.bytes);
    ASSERT_TRUE(wait_for("on_download_succeeded()")) << testing::PrintToString(observer->calls);
    EXPECT_EQ(root.read("/upgrade/pkg.tmp"), good.bytes);
}

TEST_F(SoftwareUpdateTest, APackageThatCannotBePutInPlaceEndsTheLoopAfterTellingTheCodec)
{
    upload(package().bytes);
    ASSERT_TRUE(wait_for("on_download_succeeded()"));
    // Taken away after the check has passed, so the manager still believes it has a package and
    // its rename fails.
    std::filesystem::remove(root.path("/upgrade/pkg.tmp"));
    EXPECT_THROW(emitter->start_install(""), SoftwareInstallFailedException);
    EXPECT_EQ(observer->calls.back(),
              "on_install_failed(\"Failed to rename /upgrade/pkg.tmp to /upgrade/pkg: No such file or directory\")");
    // The rename comes before the callback, so a failed one does not show the installation as
    // started.
    EXPECT_EQ(installs, 0);
}

TEST_F(SoftwareUpdateTest, EndOfTheSessionDropsTheTransferInProgress)
{
    emitter->pause_download("a");
    emitter->resume_download("a");
    EXPECT_EQ(observer->calls.size(), 1u); // only the subscription: no download runs

    emitter->start_upload(1, "pkg", 5000);
    emitter->upload_chunk(0, std::string(1000, 'p'));
    ASSERT_TRUE(root.exists("/upgrade/pkg.tmp"));
    // Letting go of the emitter stands for the end of the codec's session; no other call asks for
    // the clean-up.
    emitter.reset();
    EXPECT_FALSE(root.exists("/upgrade/pkg.tmp"));

    // Also while the package checker runs: it is ended with the session.
    emitter = manager.make_software_updater_impl();
    emitter->start_upload(1, "pkg", 3);
    emitter->upload_chunk(0, "pkg");
    // The upload is complete with its three bytes, so its end starts the checker. The listener is
    // not polled, so no verdict can have been handled before the session ends.
    emitter->end_upload(1, "pkg");
    ASSERT_TRUE(root.exists("/upgrade/pkg.tmp"));
    emitter.reset();
    EXPECT_FALSE(root.exists("/upgrade/pkg.tmp"));
    // The condition is never true, so the result is bound to be false; the poll gives anything
    // still queued for the ended session its chance to run.
    EXPECT_FALSE(testsupport::pollUntil(
        listener, [] { return false; }, 3));
}

TEST_F(SoftwareUpdateTest, AFailedInstallationIsDetectedThroughTheInstallersReport)
{
    // Time moves only through advance(), so the seconds below pass without waiting.
    director::SimulatedEventClock clock;
    director::EventClockScheduler scheduler(clock);
    int restarts = 0;
    InstallFailureMonitor monitor(scheduler, logging::getLogger("KorvaneMain"), [&] { ++restarts; });
    // Replaces the fixture's callback. The check is put on the scheduler with no delay, so it
    // begins when the clock next advances and not inside start_install.
    install_started = [&] {
        ++installs;
        scheduler.schedule([&] { monitor.startCheckForInstallationFailure(); }, std::chrono::nanoseconds(0));
    };
    evlog::Capture log;

    upload(package().bytes);
    ASSERT_TRUE(wait_for("on_download_succeeded()"));
    emitter->start_install("");
    // Two seconds without a report from the installer must not count as a failure.
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(restarts, 0);

    // The package is for board-a; this board calls itself board-b.
    ASSERT_FALSE(run_installer("board-b"));
    EXPECT_FALSE(root.exists("/mnt/base/next/bin/camcore"));
    // One more second is enough for the monitor to find the report that run_installer has just
    // written.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(restarts, 1);
    EXPECT_NE(log.text().find("Installation failure detected: "), std::string::npos) << log.text();
}

TEST_F(SoftwareUpdateTest, TheCodecDrivesAnUploadOverAVelkaConnection)
{
    // Two buses in one process, joined by a link in memory. What one side registers for sending
    // the other registers for receiving, and both do so before they connect.
    velka::MemoryTransport codec_transport, camera_transport;
    velka::MemoryLink link(codec_transport, camera_transport);
    velka::Bus codec(codec_transport), camera(camera_transport);
    camera.addReceiveType(velka::internal::typeIdSoftwareUpdater());
    camera.addTransmitType(velka::internal::typeIdSoftwareUpdateObserver());
    auto session_emitter = manager.make_software_updater_impl();
    camera.addLocalService(velka::internal::typeIdSoftwareUpdater(),
                           new velka::internal::SoftwareUpdaterSkeleton(session_emitter));
    codec.addTransmitType(velka::internal::typeIdSoftwareUpdater());
    codec.addReceiveType(velka::internal::typeIdSoftwareUpdateObserver());
    codec.connect(nullptr, nullptr, nullptr);
    camera.connect(nullptr, nullptr, nullptr);
    link.start();
    // Messages move only when the link is pumped; the check below needs the exchange that follows
    // connecting to be through.
    link.pump();
    ASSERT_TRUE(camera.canReceive(velka::internal::typeIdSoftwareUpdater()));
    auto updater = std::dynamic_pointer_cast<Velka::SoftwareUpdater>(
        codec.getSession()->getStub(velka::internal::typeIdSoftwareUpdater(), 1,
                                    &velka::internal::VelkaTypeTraits<Velka::SoftwareUpdater>::createStub));
    ASSERT_TRUE(updater);
    auto codec_observer = std::make_shared<SoftwareUpdateObserverRecorder>();

    const pkgtest::Package good = package();
    const pkgtest::Package bad = tampered(good);
    // These calls are made back to back, without waiting for answers in between; the pump after
    // them carries them across in this order.
    updater->subscribe(codec_observer);
    updater->check_upgrade({{"version", "2.0.0"}, {"targets", "board-a"}});
    updater->start_upload(1, "pkg", static_cast<int>(bad.bytes.size()));
    updater->upload_chunk(0, bad.bytes);
    updater->end_upload(1, "pkg");
    link.pump();
    // wait_for looks at the fixture's observer, so that is pointed at the codec's recorder from
    // here on.
    observer = codec_observer;
    // The verdict arises on the camera's side while the listener is polled, and needs another pump
    // to reach the codec, hence one in each round.
    ASSERT_TRUE(wait_for(refused, [&] { link.pump(); }));

    updater->start_upload(2, "pkg", static_cast<int>(good.bytes.size()));
    updater->upload_chunk(0, good.bytes);
    updater->end_upload(2, "pkg");
    ASSERT_TRUE(wait_for("on_download_succeeded()", [&] { link.pump(); }));
    updater->start_install("");
    link.pump();
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(root.read("/upgrade/pkg"), good.bytes);
    // The full exchange in order: the refused package does not block the next upload, and a
    // started installation sends no call of its own.
    EXPECT_EQ(codec_observer->calls,
              (Calls{"on_subscribe(\"Korvane\")", "do_upgrade_peripheral()", "on_chunk_stored(0)", refused,
                     "on_chunk_stored(0)", "on_download_succeeded()"}));
}

} // namespace
