/*
 * Calls serve_once() directly instead of starting the thread, so that one call is one polling pass
 * with a result to check. Requests are written as files into a temporary directory, and pictures
 * are looked for there.
 */
#include "camera_launcher/picture_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "boardtest/board_test.h"
#include "testsupport/progrun.h"
#include "testsupport/temp_dir.h"

namespace {

class PictureRequestsTest : public boardtest::BoardTest {
protected:
    testsupport::TempDir dir;
};

TEST_F(PictureRequestsTest, ARequestedPictureIsSavedUnderItsNameAndTheRequestRemoved)
{
    camera_launcher::PictureRequests requests(board(), dir.path());
    EXPECT_FALSE(requests.serve_once());
    dir.write("request", "framing-001.png\n");
    EXPECT_TRUE(requests.serve_once());
    EXPECT_FALSE(std::filesystem::exists(dir / "request"));
    const progrun::Result decoded = progrun::run({"pngtopnm", dir / "framing-001.png"});
    ASSERT_EQ(decoded.exit_status, 0) << decoded.err;
    // The binary PPM header is 3 + 10 + 4 = 17 bytes: the format, the size and the largest sample
    // value.
    EXPECT_EQ(decoded.out.substr(0, 17), "P6\n1920 1080\n255\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "framing-001.png.tmp"));
}

TEST_F(PictureRequestsTest, NamesThatAreNotPlainPngFilesAreRefused)
{
    camera_launcher::PictureRequests requests(board(), dir.path());
    for (const char* name : {"../escape.png", "sub/dir.png", ".hidden.png", "picture.txt", "", ".png", "a b.png"}) {
        dir.write("request", name);
        // True means that a request was found and dealt with, not that a picture came of it.
        EXPECT_TRUE(requests.serve_once()) << name;
        EXPECT_FALSE(std::filesystem::exists(dir / "request")) << name;
    }
    // Only the request file itself was ever in the directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()).parent_path() / "escape.png"));
}

} // namespace
