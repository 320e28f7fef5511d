#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "capture_channel.h"
#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "libkvc/llist.h"
#include "logging/log.h"

namespace {

// A private instance per test, so that contexts and subscribers start empty.
class LoglibTest : public testing::Test {
protected:
    void SetUp() override { loglib_init(&lib, "TestLog"); }
    void TearDown() override { loglib_destroy(&lib); }

    loglib lib{};
    evlog::Capture events;
};

TEST_F(LoglibTest, ContextsAreFoundWithoutRegardToCase)
{
    log_ctx* video = loglib_getCtx(&lib, "Video");
    EXPECT_EQ(loglib_findCtx(&lib, "VIDEO"), video);
    EXPECT_EQ(loglib_getCtx(&lib, "video"), video);
    EXPECT_EQ(loglib_findCtx(&lib, "Vid"), nullptr);
    EXPECT_EQ(Log_getDebugLevel(video), 0);
    EXPECT_TRUE(Log_infoEnabled(video));
}

TEST_F(LoglibTest, LongerNamesShareTheContextOfTheirFirst79Characters)
{
    std::string name79(79, 'n');
    log_ctx* longer = loglib_getCtx(&lib, (name79 + "x").c_str());
    ASSERT_NE(longer, nullptr);
    EXPECT_STREQ(Log_getCtxName(longer), name79.c_str());
    EXPECT_EQ(loglib_getCtx(&lib, name79.c_str()), longer);
    EXPECT_EQ(loglib_getCtx(&lib, (name79 + std::string(200, 'y')).c_str()), longer);
    list* names = loglib_getCtxNames(&lib);
    EXPECT_EQ(list_size(names), 1u);
    list_free(names, free);
}

TEST_F(LoglibTest, LinesCarryNameAndMarkerAndReachEveryDestination)
{
    CaptureChannel con;
    ASSERT_EQ(loglib_add_console_output(&lib, &con.co), 1);
    EXPECT_EQ(loglib_add_console_output(&lib, &con.co), 0);
    log_ctx* store = loglib_getCtx(&lib, "Store");

    Log_warning(store, "disk %d full", 3);
    Log_error(store, "%s", "bad");
    Log_info(store, "up");
    Log_debug(store, 1, "hidden");
    Log_debug(store, 0, "level %d", 0);
    Log_enableDebugLevel(store, 2);
    Log_debug(store, 2, "shown");
    Log_enableInfo(store, false);
    Log_info(store, "silenced");

    EXPECT_EQ(events.lines(), (std::vector<std::string>{"Store W: disk 3 full\n", "Store ERROR: bad\n", "Store I: up\n",
                                                        "Store[0]: level 0\n", "Store[2]: shown\n"}));
    // Subscribed once, so each line arrives once, followed by an empty line.
    EXPECT_EQ(con.text, "Store W: disk 3 full\n\nStore ERROR: bad\n\nStore I: up\n\n"
                        "Store[0]: level 0\n\nStore[2]: shown\n\n");

    con.text.clear();
    loglib_output_message(store, LOG_LEVEL_INFO, "Store I: raw", 12);
    EXPECT_EQ(con.text, "Store I: raw\n");
    EXPECT_EQ(events.lines().back(), "Store I: raw");

    loglib_remove_console_output(&lib, &con.co);
    con.text.clear();
    Log_error(store, "gone");
    EXPECT_EQ(con.text, "");
}

TEST_F(LoglibTest, PercentInContextNameAndLongMessagesAreWrittenLiterally)
{
    CaptureChannel con(false); // through print only
    loglib_add_console_output(&lib, &con.co);
    log_ctx* odd = loglib_getCtx(&lib, "odd%s%n");
    Log_error(odd, "x");
    EXPECT_EQ(events.lines().back(), "odd%s%n ERROR: x\n");
    EXPECT_EQ(con.text, "odd%s%n ERROR: x\n\n");

    std::string long_text(700, 'z');
    Log_warning(odd, "%s%d", long_text.c_str(), 42);
    EXPECT_EQ(events.lines().back(), "odd%s%n W: " + long_text + "42\n");
}

TEST_F(LoglibTest, BulkChangesSortReportAndSkipCallbacks)
{
    static int calls;
    calls = 0;
    log_ctx* vc = loglib_getCtx(&lib, "VideoControl");
    log_ctx* video = loglib_getCtx(&lib, "Video");
    loglib_getCtx(&lib, "Audio");
    Log_setChangedCallback(
        vc, [](void*) { ++calls; }, nullptr);
    Log_setChangedCallback(
        video, [](void*) { ++calls; }, nullptr);

    CaptureChannel con;
    loglib_enableDebugLevelAll(&lib, "vid", 2, &con.co);
    // "Video" is a prefix of "VideoControl", so the two compare equal and
    // keep their creation order.
    EXPECT_EQ(con.text, "  'VideoControl' is now debug=2\n  'Video' is now debug=2\n");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Log_getDebugLevel(vc), 2);

    con.text.clear();
    loglib_enableInfoAll(&lib, "", false, &con.co);
    EXPECT_EQ(con.text, "  'Audio' info disabled\n  'VideoControl' info disabled\n  'Video' info disabled\n");

    Log_enableDebugLevel(vc, 3);
    EXPECT_EQ(calls, 1);
    Log_enableInfo(video, true);
    EXPECT_EQ(calls, 2);
}

TEST_F(LoglibTest, ListingPadsNamesToAColumn)
{
    loglib_getCtx(&lib, "Net");
    log_ctx* longer = loglib_getCtx(&lib, std::string(30, 'L').c_str());
    Log_enableInfo(longer, false);
    Log_enableDebugLevel(longer, 4);
    CaptureChannel con;
    loglib_listAll(&lib, &con.co);
    EXPECT_EQ(con.text, "  '" + std::string(30, 'L') +
                            "' (debug 4, info disabled)\n"
                            "  'Net'" +
                            std::string(22, ' ') + "(debug 0)\n");
}

TEST_F(LoglibTest, NullContextsAreQuietlyOff)
{
    EXPECT_FALSE(Log_infoEnabled(nullptr));
    EXPECT_FALSE(Log_isDebugEnabled(nullptr, 0));
    Log_enableDebugLevel(nullptr, 3);
    Log_enableInfo(nullptr, true);
    Log_setChangedCallback(nullptr, nullptr, nullptr);
    Log_info(nullptr, "nothing");
    Log_debug(nullptr, 0, "nothing");
    Log_error(nullptr, "nothing");
    Log_warning(nullptr, "nothing");
    EXPECT_TRUE(events.lines().empty());
}

TEST(LoglibDeathTest, NullNameIsAProgrammingError)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    loglib lib{};
    loglib_init(&lib, "DeathLog");
    EXPECT_DEATH(loglib_getCtx(&lib, nullptr), "Assertion `name != NULL' failed");
    loglib_destroy(&lib);
}

TEST(GlobalLog, ProcessWideCallsShareOneInstance)
{
    ensure_global_log();
    log_ctx* ctx = Log_getCtx("GlobalThing");
    EXPECT_EQ(Log_findCtx("globalthing"), ctx);
    EXPECT_STREQ(Log_getCtxName(ctx), "GlobalThing");
    CaptureChannel con;
    EXPECT_EQ(Log_addCo(&con.co), 1);
    Log_enableDebugLevelAll("globalth", 1, &con.co);
    Log_removeCo(&con.co);
    EXPECT_EQ(Log_getDebugLevel(ctx), 1);
    EXPECT_NE(con.text.find("'GlobalThing' is now debug=1"), std::string::npos);
}

} // namespace
