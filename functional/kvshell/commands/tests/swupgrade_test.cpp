#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "console_fixture.h"
#include "one_shot_http.h"
#include "testsupport/special_files.h"

namespace {

using kvshell_test::ConsoleTest;
using kvshell_test::ok;
using kvshell_test::OneShotHttp;

TEST_F(ConsoleTest, SwupgradeHandsPackagesToTheInstaller)
{
    set_password();
    root.mkdir("/upgrade");
    struct Case {
        const char* what;
        std::string response;
        const char* path;
        const char* left; // the file left in /upgrade, null: none
        const char* says; // part of the output
        int done;
    };
    const Case cases[] = {
        {"package", ok("PKG and the rest"), "/sw.pkg", "/upgrade/pkg", "Downloading: '", 0},
        {"lower-case package", ok("pkg and the rest"), "/sw.pkg", "/upgrade/pkg", "Downloading: '", 0},
        {"signed file", ok("signature"), "/x/cop.sgn", "/upgrade/cop", "Downloading: '", 0},
        {"something else", ok("<html>"), "/index.html", nullptr, "File does not look like a pkg or cop file\n", 1},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "/sw.pkg", nullptr,
         "Unexpected HTTP response code: 404\n", 1},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n", "/sw.pkg",
         nullptr, "Unexpected HTTP response code: 302\n", 1},
        {"too large", "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\nPKG", "/sw.pkg", nullptr,
         "Transfer failed: Maximum file size exceeded\n", 1},
    };
    for (const Case& c : cases) {
        for (const char* f : {"/upgrade/pkg", "/upgrade/cop", "/upgrade/pkg.tmp"})
            unlink(root.path(f).c_str());
        OneShotHttp server(c.response);
        const auto reply = run("admin", "swupgrade -t 30 " + server.url(c.path));
        EXPECT_EQ(reply.done, c.done) << c.what << ": " << reply.out;
        EXPECT_NE(reply.out.find(c.says), std::string::npos) << c.what << ": " << reply.out;
        EXPECT_FALSE(root.exists("/upgrade/pkg.tmp")) << c.what;
        EXPECT_EQ(root.exists("/upgrade/pkg"), c.left && std::string(c.left) == "/upgrade/pkg") << c.what;
        EXPECT_EQ(root.exists("/upgrade/cop"), c.left && std::string(c.left) == "/upgrade/cop") << c.what;
    }
}

// Anyone who can write /upgrade could leave a FIFO where the download goes;
// opening it for writing would wait for a reader for good, and the console
// connection with it.
TEST_F(ConsoleTest, SwupgradeRefusesAFifoInPlaceOfItsDownload)
{
    set_password();
    testsupport::make_fifo(root, "/upgrade/pkg.tmp");
    OneShotHttp server(ok("PKG and the rest"));
    auto reply =
        std::async(std::launch::async, [&] { return run("admin", "swupgrade -t 30 " + server.url("/sw.pkg")); });
    if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Releases the stuck opens (read-write never waits on a FIFO) so
        // that the test ends.
        const int reader = open(root.path("/upgrade/pkg.tmp").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ADD_FAILURE() << "swupgrade waited on the FIFO";
        reply.wait();
        close(reader);
        return;
    }
    const auto r = reply.get();
    EXPECT_EQ(r.done, 1) << r.out;
    EXPECT_NE(r.out.find("Failed to create out file: "), std::string::npos) << r.out;
    EXPECT_FALSE(root.exists("/upgrade/pkg"));
}

} // namespace
