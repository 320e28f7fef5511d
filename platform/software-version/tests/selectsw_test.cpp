#include "software-version/selectsw.h"

#include <algorithm>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "systemstate/bootnotifier.h"
#include "testsupport/sysroot_fixture.h"

namespace {

class SelectSw : public testing::Test {
protected:
    SelectSw()
    {
        bootnotifier_initialize();
        root.write("/mnt/base/image1/version", "jn1.0.0.1 aa 2020-01-01\nsecond\n");
        root.mkdir("/mnt/base/image2");
        for (const char* skipped : {"image", "image1x", "imageA", "image01", "image+3", "image-3"})
            root.mkdir(std::string("/mnt/base/") + skipped);
        symlink("image1", root.path("/mnt/base/active").c_str());
        root.write("/tmp/basedir", "image2\n");
        root.mkdir("/run/main");
    }
    ~SelectSw() override { bootnotifier_finalize(); }

    std::vector<selectsw_image> list(int max)
    {
        std::vector<selectsw_image> images(static_cast<size_t>(max));
        int n = selectsw_get_images("/mnt/base", images.data(), max);
        images.resize(n < 0 ? 0 : static_cast<size_t>(n));
        std::sort(images.begin(), images.end(),
                  [](const auto& a, const auto& b) { return std::string(a.name) < b.name; });
        return images;
    }

    testsupport::TempSysroot root;
    evlog::Capture log;
};

TEST_F(SelectSw, ListsOnlyImageDirectoriesWithVersionsAndFlags)
{
    auto images = list(8);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_STREQ(images[0].name, "image1");
    EXPECT_STREQ(images[0].version, "jn1.0.0.1 aa 2020-01-01");
    EXPECT_EQ(images[0].active, 1);
    EXPECT_EQ(images[0].basedir, 0);
    EXPECT_STREQ(images[1].name, "image2");
    EXPECT_STREQ(images[1].version, "No version information");
    EXPECT_EQ(images[1].active, 0);
    EXPECT_EQ(images[1].basedir, 1);

    EXPECT_EQ(list(1).size(), 1u);
    selectsw_image one;
    EXPECT_EQ(selectsw_get_images("/mnt/none", &one, 1), -1);
}

TEST_F(SelectSw, SelectingAListedImageWritesItAndRequestsABoot)
{
    root.mkdir("/tmp");
    EXPECT_EQ(selectsw_select_image("image2"), 1);
    EXPECT_EQ(root.read("/run/main/selectsw"), "image2\n");
    EXPECT_TRUE(root.exists("/tmp/requestBoot"));
    EXPECT_EQ(bootnotifier_waitForBootRequest(), 1);
}

TEST_F(SelectSw, UnlistedNamesChangeNothing)
{
    for (const char* name : {"image3", "image01", "image1x", "", "../image1"}) {
        EXPECT_EQ(selectsw_select_image(name), 0) << name;
    }
    EXPECT_FALSE(root.exists("/run/main/selectsw"));
    EXPECT_FALSE(root.exists("/tmp/requestBoot"));
    EXPECT_FALSE(log.contains("Boot is requested"));
}

} // namespace
