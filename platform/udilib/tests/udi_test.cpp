#include "udilib/udi.h"

#include <string>

#include <gtest/gtest.h>

TEST(Udi, IdentityTextAndFieldLimits)
{
    EXPECT_TRUE(udi_setup("P1", "V2", "S3", "M4"));
    EXPECT_STREQ(udi_get(), "P1 V2 S3");
    EXPECT_STREQ(udi_get_mainboard_sno(), "M4");
    EXPECT_TRUE(udi_setup("", "V2", "S3", "M4"));
    EXPECT_STREQ(udi_get(), "V2 S3");

    // A too-long value keeps its field; the others are still stored.
    EXPECT_FALSE(udi_setup("P1", "", "S3", std::string(32, 'x').c_str()));
    EXPECT_STREQ(udi_get(), "P1 S3");
    EXPECT_STREQ(udi_get_mainboard_sno(), "M4");
    EXPECT_TRUE(udi_setup("P1", "", "S3", std::string(31, 'x').c_str()));
    EXPECT_EQ(std::string(udi_get_mainboard_sno()), std::string(31, 'x'));
}
