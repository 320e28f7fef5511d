#include <gtest/gtest.h>

#include "board/board.h"
#include "boardtest/board_test.h"
#include "eeprom/eeprom.h"
#include "eventlog/capture.h"

namespace {

class KorvaneEeprom : public boardtest::BoardTest {
protected:
    void TearDown() override
    {
        eeprom_exit();
        boardtest::BoardTest::TearDown();
    }
};

TEST_F(KorvaneEeprom, ProductionDataIsReadAndNothingCanBeWritten)
{
    ASSERT_EQ(eeprom_init(), 0);
    char value[32];
    ASSERT_EQ(eeprom_get_ascii_value("production", "proddata", "pid", value, sizeof value), 0);
    EXPECT_STREQ(value, board().eeproms().value("production", "pid").c_str());
    ASSERT_EQ(eeprom_get_ascii_value("sb2_production", "proddata_lc", "lc_focus", value, sizeof value), 0);
    EXPECT_STREQ(value, board().eeproms().value("sb2_production", "lc_focus").c_str());

    evlog::Capture log;
    EXPECT_EQ(eeprom_set_ascii_value("production", "proddata", "pid", "1"), -1);
    EXPECT_EQ(eeprom_erase_partition("sb1_production", "prodtest"), -1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "eeprom: partition is read only production: proddata\n",
                               "eeprom: partition is read only sb1_production: prodtest\n",
                           }));
    EXPECT_STREQ(eeprom_get_device_name("proddata_lc"), "sb1_production");
}

TEST_F(KorvaneEeprom, MissingDeviceIsReportedAndTheOthersOpen)
{
    board().eeproms().remove("sb3_production");
    evlog::Capture log;
    EXPECT_EQ(eeprom_init_read_only(), -1);
    EXPECT_TRUE(
        log.contains("eeprom: can't open /sys/class/i2c-adapter/i2c-1/1-0060/eeprom_sb3: No such file or directory\n"))
        << log.text();
    char value[32];
    EXPECT_EQ(eeprom_get_ascii_value("sb4_production", "proddata_sb", "sno", value, sizeof value), 0);
    log.clear();
    eeprom_exit();
    EXPECT_EQ(eeprom_init_read_only_silent(), -1);
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
