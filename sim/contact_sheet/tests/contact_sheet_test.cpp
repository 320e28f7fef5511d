// The contact sheet as a person reads it: each picture shrunk in its cell in
// the order given, a yellow frame round those of framing changes, the time
// under each, and a picture that cannot be read leaves its cell empty
// without losing the others.
#include <png.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/progrun.h"
#include "testsupport/temp_dir.h"

namespace {

struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    const unsigned char* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

void write_png(const std::string& path, int width, int height, unsigned char level)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3, level);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), 0, nullptr)) << png.message;
}

Rgb read_png(const std::string& path)
{
    Rgb image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return image;
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
        image = Rgb{};
    return image;
}

bool any_white(const Rgb& image, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (image.at(x, y)[0] == 255 && image.at(x, y)[2] == 255)
                return true;
    return false;
}

TEST(ContactSheetTest, PicturesSitInOrderWithTheirFramesAndTimes)
{
    testsupport::TempDir dir;
    write_png(dir / "0012.3s-framing.png", 1920, 1080, 255);
    write_png(dir / "0015.0s.png", 1920, 1080, 0);
    dir.write("0020.0s.png", "not a picture");
    const progrun::Result made = progrun::run({progrun::bin("contact-sheet"), dir / "sheet.png",
                                               dir / "0012.3s-framing.png", dir / "0015.0s.png", dir / "0020.0s.png"});
    // The unreadable picture is reported, the sheet still made.
    EXPECT_EQ(made.exit_status, 1);
    EXPECT_NE(made.err.find("0020.0s.png"), std::string::npos) << made.err;
    const Rgb sheet = read_png(dir / "sheet.png");
    // Three cells of 392 x 252 in one row.
    ASSERT_EQ(sheet.width, 3 * 392);
    ASSERT_EQ(sheet.height, 252);
    // A yellow frame round the framing change, grey round the other.
    EXPECT_EQ(sheet.at(1, 1)[0], 230);
    EXPECT_EQ(sheet.at(1, 1)[2], 0);
    EXPECT_EQ(sheet.at(393, 1)[0], 90);
    // Each picture inside its frame, shrunk.
    EXPECT_EQ(sheet.at(196, 112)[0], 255);
    EXPECT_EQ(sheet.at(392 + 196, 112)[0], 0);
    // Under each picture its time.
    EXPECT_TRUE(any_white(sheet, 0, 224, 392, 252));
    EXPECT_TRUE(any_white(sheet, 392, 224, 784, 252));
    EXPECT_FALSE(std::filesystem::exists(dir / "sheet.png.tmp"));
}

} // namespace
