#include "camera_launcher/picture_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "boardtest/board_test.h"
#include "testsupport/progrun.h"
#include "testsupport/temp_dir.h"

namespace {

class PictureWriterTest : public boardtest::BoardTest {
protected:
    testsupport::TempDir dir;
};

// Each picture shows the board as it was when taken, and all are on disk
// once the writer has finished; one that cannot be written costs only
// itself.
TEST_F(PictureWriterTest, EveryPictureTakenIsSavedAsTakenByTheTimeItFinishes)
{
    double radiance = 2;
    show_plain_scene(radiance);
    step_frames(1);
    camera_launcher::PictureWriter writer(dir.path());
    writer.add(board().frame(), "dim.png");
    writer.add(board().frame(), "missing/dim.png");
    radiance = 20;
    step_frames(1);
    writer.add(board().frame(), "bright.png");
    writer.finish();
    board().statistics().set_scene_source(nullptr);

    EXPECT_EQ(writer.saved(), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    const progrun::Result dim = progrun::run({"pngtopnm", dir / "dim.png"});
    const progrun::Result bright = progrun::run({"pngtopnm", dir / "bright.png"});
    ASSERT_EQ(dim.exit_status, 0) << dim.err;
    ASSERT_EQ(bright.exit_status, 0) << bright.err;
    EXPECT_EQ(dim.out.substr(0, 17), "P6\n1920 1080\n255\n");
    EXPECT_NE(dim.out, bright.out);
}

} // namespace
