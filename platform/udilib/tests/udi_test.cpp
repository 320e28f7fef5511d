#include "udilib/udi.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

class Udi : public testing::Test {
protected:
    Udi() { udi_reset(); }
    ~Udi() override { udi_reset(); }
    evlog::Capture log;
};

struct IdentityCase {
    const char* pid;
    const char* vid;
    const char* identity;
};

TEST_F(Udi, IdentityTextSkipsEmptyParts)
{
    const IdentityCase cases[] = {
        {"P1", "V2", "P1 V2 S3"},
        {"", "V2", "V2 S3"},
        {"P1", "", "P1 S3"},
        {"", "", "S3"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(udi_setup(c.pid, c.vid, "S3", "M4"));
        EXPECT_STREQ(udi_get(), c.identity);
    }
    EXPECT_STREQ(udi_get_mainboard_sno(), "M4");
}

TEST_F(Udi, TooLongValueKeepsTheOldOneAndStoresTheRest)
{
    udi_setup("P1", "V2", "S3", "M4");
    const std::string long_serial(32, '9');
    EXPECT_FALSE(udi_setup("P5", "V6", long_serial.c_str(), "M7"));
    EXPECT_STREQ(udi_get_sno(), "S3");
    EXPECT_STREQ(udi_get_pid(), "P5");
    EXPECT_STREQ(udi_get_vid(), "V6");
    EXPECT_STREQ(udi_get_mainboard_sno(), "M7");
    EXPECT_STREQ(udi_get(), "P5 V6 S3");
    // 31 characters still fit.
    EXPECT_TRUE(udi_setup("P5", "V6", long_serial.substr(1).c_str(), "M7"));
}

TEST_F(Udi, ModelAndMacText)
{
    const unsigned char address[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    char model[] = "Orvel-Camera";
    EXPECT_EQ(udi_setup_extended(model, address, 6), 1);
    EXPECT_STREQ(udi_get_mac(), "001A2B3C4D5E");
    EXPECT_STREQ(udi_get_model(), "Orvel-Camera");

    std::string too_long(32, 'x');
    const unsigned char other[6] = {0xff, 0, 0, 0, 0, 1};
    EXPECT_EQ(udi_setup_extended(too_long.data(), other, 6), 0);
    EXPECT_STREQ(udi_get_model(), "Orvel-Camera");
    EXPECT_STREQ(udi_get_mac(), "FF0000000001");
}

TEST(UdiModel, SpaceInTheModelNameIsFatal)
{
    const unsigned char address[6] = {0};
    char spaced[] = "Orvel Camera";
    EXPECT_DEATH(udi_setup_extended(spaced, address, 6), "udi: model name \\(Orvel Camera\\) contains space");
}

struct DateCase {
    const char* serial;
    unsigned size;
    const char* text;
};

TEST_F(Udi, ProductionDateFromTheSerial)
{
    const DateCase cases[] = {
        {"ABC2012XYZ", 16, "2016_12"},
        {"ABC2060XYZ", 16, "2016_00"},
        {"ABC0000", 8, "1996_00"},
        // Characters outside the digits count by their codes: -6 is still a
        // year, 105 is not.
        {"ABC/453", 16, "1990_53"},
        {"ABC:512", 16, "0000_12"},
        {"ABC9954", 16, "2095_00"},
        {"ABC20", 16, ""},
        {"ABC2012", 7, ""},
    };
    for (const auto& c : cases) {
        udi_setup("", "", c.serial, "");
        char buf[16] = "junk";
        int n = udi_get_production_date(buf, c.size);
        EXPECT_STREQ(buf, c.text) << c.serial;
        EXPECT_EQ(n, static_cast<int>(std::string(c.text).size()));
    }
}

TEST_F(Udi, LogLines)
{
    const unsigned char address[6] = {0, 1, 2, 3, 4, 5};
    char model[] = "Orvel-Camera";
    udi_setup("P1", "V2", "S3", "M4");
    udi_setup_extended(model, address, 6);
    udi_log();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"UDI: P1 V2 S3\n", "UDI: mac: 000102030405\n",
                                                     "UDI: model: Orvel-Camera\n", "Serial number: S3\n"}));
    log.clear();
    udi_reset();
    udi_setup("P1", "V2", "S3", "");
    udi_log();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"UDI: P1 V2 S3\n", "WARNING: can not read serial numbers\n"}));
}

TEST_F(Udi, FromFilesTrimsAndReportsMissingOnes)
{
    testsupport::TempSysroot root;
    root.write("/run/hwconfig/pid", "P1  \n");
    root.write("/run/hwconfig/vid", "V2\nsecond line\n");
    root.write("/run/hwconfig/msno", "S3\r\n");
    EXPECT_TRUE(udi_setup_from_files());
    EXPECT_STREQ(udi_get(), "P1 V2 S3");
    EXPECT_STREQ(udi_get_mainboard_sno(), "");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"udi: file is missing: /run/hwconfig/mainboardsno\n"});
}

TEST_F(Udi, FifoInPlaceOfAnIdentityFileIsRefusedWithoutBlocking)
{
    testsupport::TempSysroot root;
    root.write("/run/hwconfig/pid", "P1\n");
    root.write("/run/hwconfig/vid", "V2\n");
    testsupport::make_fifo(root, "/run/hwconfig/msno");
    const auto run = testsupport::result_unless_stuck([&] {
        udi_setup_from_files();
        std::printf("%s", log.text().c_str());
        return 0;
    });
    ASSERT_TRUE(run.has_value()) << "the start blocked";
    EXPECT_EQ(run->out, "Refusing /run/hwconfig/msno: not a regular file\n"
                        "udi: file is missing: /run/hwconfig/msno\n"
                        "udi: file is missing: /run/hwconfig/mainboardsno\n");
}

TEST_F(Udi, PeripheralModels)
{
    EXPECT_STREQ(udi_map_common_name_to_devicetype("Orvel Touch 10"), "orvel-peripheral");
    EXPECT_EQ(udi_map_common_name_to_devicetype("Orvel Touch 11"), nullptr);
    EXPECT_EQ(udi_map_common_name_to_devicetype(nullptr), nullptr);
}

} // namespace
