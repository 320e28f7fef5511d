#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "logging/pii.h"

namespace {

struct Stored {
    std::string secret;
    unsigned line;
};

class PiiTest : public testing::Test {
protected:
    void SetUp() override
    {
        pii_secrets::init([this](const std::string& s, std::experimental::source_location where) {
            stored.push_back({s, where.line()});
        });
    }
    void TearDown() override
    {
        pii::resetMode();
        pii_secrets::reset();
    }
    std::vector<Stored> stored;
};

TEST_F(PiiTest, PersonalValuesFollowTheMode)
{
    std::string user = "alice";
    EXPECT_EQ(pii::mode(), 1);
    EXPECT_EQ(fmt::format("user {}", pii::Pii(user)), "user <removed for privacy>");
    pii::mode(pii::Mode::log);
    EXPECT_EQ(fmt::format("user {}", pii::Pii(user)), "user alice");
    unsigned char raw[80] = {};
    memcpy(raw, "bob", 3);
    EXPECT_EQ(fmt::format("{}", pii::Pii(raw)), "bob");
    pii::resetMode();
    EXPECT_EQ(fmt::format("{}", pii::Pii(raw)), "<removed for privacy>");
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(pii::replacement_string, "<Removed since pii logging is not allowed>");
}

TEST_F(PiiTest, SecretsAreNeverPrintedButReachTheHook)
{
    std::string shortone = "abcd", password = "hunter2";
    for (pii::Mode m : {pii::Mode::remove, pii::Mode::log}) {
        pii::mode(m);
        stored.clear();
        EXPECT_EQ(fmt::format("{}", pii::Pii(shortone, true)), "<removed for privacy>");
        unsigned line = __LINE__ + 1;
        EXPECT_EQ(fmt::format("{}", pii::Pii(password, true)), "<removed for privacy>");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].secret, "hunter2");
        EXPECT_EQ(stored[0].line, line);
    }
}

TEST_F(PiiTest, EmptyHookThrows)
{
    pii_secrets::init(nullptr);
    EXPECT_THROW(pii_secrets::store_secret("12345", std::experimental::source_location::current()),
                 std::bad_function_call);
    EXPECT_NO_THROW(pii_secrets::store_secret("1234", std::experimental::source_location::current()));
}

TEST(LogLevelTables, MergedSizesAndPrecedence)
{
    const auto& extended = logging::extendedLoggingLevels();
    EXPECT_EQ(extended.size(), 23u);
    const auto& merged = logging::piiLoggingLevels();
    EXPECT_EQ(merged.size(), 18u);
    EXPECT_EQ(&logging::piiLoggingLevels(), &merged);
    EXPECT_EQ(logging::piiLoggingLevels().size(), 18u);
    // Names in both PII tables take the PII-logging level.
    EXPECT_EQ(extended.at("UserSession"), 3);
    EXPECT_EQ(merged.at("UserSession"), 1);
    EXPECT_EQ(merged.at("ContactSearch"), 2);
    EXPECT_EQ(merged.count("CallControl"), 0u);
}

} // namespace
