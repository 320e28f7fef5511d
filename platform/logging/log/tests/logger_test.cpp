/*
 * Checks the module loggers, the line stream and the privacy wrapper, mostly by comparing the
 * event log, read through evlog::Capture, with a console channel added by Log_addCo. The fixture
 * sets up the global log once and empties the logger registry after each test. Log contexts are
 * found by name and outlive the loggers, so settings made on one persist and the tests use module
 * names of their own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "capture_channel.h"
#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "eventlog/peer_lines.h"
#include "logging/log.h"
#include "logging/logger.h"
#include "logging/logger_stream.h"
#include "logging/pii.h"

namespace {

class LoggerTest : public testing::Test {
protected:
    void SetUp() override { ensure_global_log(); }
    void TearDown() override { logging::cleanupLoggers(); }
    evlog::Capture events;
};

TEST_F(LoggerTest, FormatsWithModulePrefixAndNoTrailingNewline)
{
    logging::Logger& log = logging::getLogger("VideoControlA");
    CaptureChannel con;
    Log_addCo(&con.co);
    log.enableDebugLevel(2);
    log.debug(1, "zoom {}", 3);
    log.debug(3, "too detailed");
    log.warning("lost");
    log.error("broken {}", "link");
    log.info("fine");
    // The log writes to con through its address, so the channel has to be removed before this
    // local is destroyed.
    Log_removeCo(&con.co);
    EXPECT_EQ(events.lines(), (std::vector<std::string>{"VideoControlA[1]: zoom 3", "VideoControlA W: lost",
                                                        "VideoControlA ERROR: broken link", "VideoControlA I: fine"}));
    EXPECT_EQ(con.text, "VideoControlA[1]: zoom 3\nVideoControlA W: lost\n"
                        "VideoControlA ERROR: broken link\nVideoControlA I: fine\n");
}

// A peer's call may write a module's line as often as it calls: the event
// log keeps each kind (the module and the format) once a window, while a
// console that watches the module sees every line.
TEST_F(LoggerTest, InAPeersCallTheEventLogKeepsEachKindOfAModulesLineOnceAndTheConsoleEveryOne)
{
    logging::Logger& log = logging::getLogger("VideoControlB");
    log.enableDebugLevel(1);
    CaptureChannel con;
    Log_addCo(&con.co);
    {
        // The clock returns the same time point on every call, so the five-second window cannot
        // run out in the loop and the counts below are exact.
        evlog::PeerLines lines(std::chrono::seconds(5), [] { return evlog::LineLimiter::Clock::time_point{}; });
        evlog::PeerCall call(lines);
        for (int i = 0; i < 100; ++i) {
            log.warning("capped roll to {}", i);
            log.debug(1, "zoom {}", i);
            // The level in a debug line's prefix is no value of its own:
            // the start of what follows tells these two apart.
            log.debug(1, "{} -> {}", "[]", "[Startup]");
            log.debug(1, "{} -> {}", "[Startup]", "[NoSpeaker]");
            Log_error(Log_getCtx("VideoControlB"), "step %d", i);
            Log_warning(Log_getCtx("OtherModule"), "step %d", i);
        }
    }
    Log_removeCo(&con.co);
    // Each of the six kinds appears once with the values of its first round, i = 0. By the end of
    // the block it appears again as a summary of the other 100 - 1 = 99 lines.
    EXPECT_EQ(events.lines(),
              (std::vector<std::string>{
                  "VideoControlB W: capped roll to 0", "VideoControlB[1]: zoom 0", "VideoControlB[1]: [] -> [Startup]",
                  "VideoControlB[1]: [Startup] -> [NoSpeaker]", "VideoControlB ERROR: step 0\n",
                  "OtherModule W: step 0\n", "VideoControlB W: capped roll to 0: 99 similar lines suppressed\n",
                  "VideoControlB[1]: zoom 0: 99 similar lines suppressed\n",
                  "VideoControlB[1]: [] -> [Startup]: 99 similar lines suppressed\n",
                  "VideoControlB[1]: [Startup] -> [NoSpeaker]: 99 similar lines suppressed\n",
                  "VideoControlB: step 0: 99 similar lines suppressed\n",
                  "OtherModule: step 0: 99 similar lines suppressed\n"}));
    // Counts module names, not lines. Each console line names its module once, in the prefix, so 6
    // calls in 100 rounds give 600; summaries on the console would raise the count.
    size_t watched = 0;
    for (const char* module : {"VideoControlB", "OtherModule"})
        for (size_t at = 0; (at = con.text.find(module, at)) != std::string::npos; ++at)
            ++watched;
    EXPECT_EQ(watched, 600u);
}

TEST_F(LoggerTest, PersonalValuesReachChannelsOnlyWhenPrivacyAllows)
{
    logging::Logger& log = logging::getLogger("Pairing");
    CaptureChannel con;
    Log_addCo(&con.co);
    std::string user = "carol";
    log.info("user {}", pii::Pii(user));
    // The mode is process-wide, so it has to be reset or later tests would print personal values
    // too.
    pii::mode(pii::Mode::log);
    log.info("user {}", pii::Pii(user));
    pii::resetMode();
    Log_removeCo(&con.co);
    EXPECT_EQ(con.text, "Pairing I: user <removed for privacy>\nPairing I: user carol\n");
    EXPECT_EQ(events.lines(),
              (std::vector<std::string>{"Pairing I: user <removed for privacy>", "Pairing I: user carol"}));
}

TEST_F(LoggerTest, LongMessagesAreWrittenWhole)
{
    // 700 characters exceed the 500 that StreamLogger::output keeps inline, so its buffer has to
    // grow.
    std::string text(700, 'm');
    logging::getLogger("LongOne").warning("{}", text);
    EXPECT_EQ(events.lines().back(), "LongOne W: " + text);
}

TEST_F(LoggerTest, InfoSwitchSilencesInfoOnly)
{
    logging::Logger& log = logging::getLogger("Switchy");
    // Acts on the log context, which print_info asks before it formats; print_warning and
    // print_error do not ask. The switch stays off afterwards, so other tests should not expect
    // info lines from this name.
    Log_enableInfo(Log_findCtx("Switchy"), false);
    log.info("quiet");
    log.warning("loud");
    log.error("louder");
    EXPECT_EQ(events.lines(), (std::vector<std::string>{"Switchy W: loud", "Switchy ERROR: louder"}));
}

TEST_F(LoggerTest, RegistryIsExactButContextsIgnoreCase)
{
    logging::Logger& upper = logging::getLogger("Camera");
    logging::Logger& again = logging::getLogger("Camera");
    logging::Logger& lower = logging::getLogger("camera");
    EXPECT_EQ(&upper, &again);
    EXPECT_NE(&upper, &lower);

    int upper_calls = 0, lower_calls = 0;
    // The callbacks hold references to locals. TearDown removes them only after the body has
    // ended, so no level may change in between.
    upper.setChangedCallback([&](logging::Logger& l) {
        EXPECT_EQ(&l, &upper);
        ++upper_calls;
    });
    lower.setChangedCallback([&](logging::Logger&) { ++lower_calls; });
    upper.enableDebugLevel(2);
    EXPECT_TRUE(lower.isDebugEnabled(2));
    EXPECT_EQ(lower.debugLevel(), 2);
    // One callback per context: the one set last wins.
    EXPECT_EQ(upper_calls, 0);
    EXPECT_EQ(lower_calls, 1);

    std::vector<logging::Logger*> all = logging::getLoggers();
    EXPECT_EQ(all.size(), 2u);
}

TEST_F(LoggerTest, DestroyedLoggerNoLongerGetsCallbacks)
{
    int calls = 0;
    logging::getLogger("Vanishing").setChangedCallback([&](logging::Logger&) { ++calls; });
    logging::cleanupLoggers();
    // The context still exists though its logger is gone. Had the destructor not cleared the
    // callback, this change would call into a freed object.
    Log_enableDebugLevel(Log_findCtx("Vanishing"), 1);
    EXPECT_EQ(calls, 0);
}

TEST_F(LoggerTest, OverlongModuleNameStillLogs)
{
    std::string name(100, 'x');
    logging::Logger& log = logging::getLogger(name);
    log.error("e");
    log.warning("w");
    EXPECT_EQ(log.getModuleName(), name);
    EXPECT_EQ(events.lines(), (std::vector<std::string>{name + " ERROR: e", name + " W: w"}));
    log.enableDebugLevel(1);
    // The context is named by the first 79 of the 100 characters, while the prefix and
    // getModuleName keep them all.
    EXPECT_EQ(Log_getDebugLevel(Log_findCtx(name.substr(0, 79).c_str())), 1);
}

TEST_F(LoggerTest, NullLoggerDoesNothing)
{
    logging::Logger& log = logging::getNullLogger();
    log.enableDebugLevel(5);
    log.error("x");
    log.debug(0, "y");
    // Even level 0 is off, and the 5 set above is not remembered.
    EXPECT_FALSE(log.isDebugEnabled(0));
    EXPECT_EQ(log.debugLevel(), 0);
    EXPECT_EQ(log.getModuleName(), "");
    EXPECT_TRUE(events.lines().empty());
}

TEST(LoggerStream, HandsOutWholeLines)
{
    std::vector<std::string> lines;
    {
        logging::LoggerStream stream;
        stream.set_writer([&](int length, const char* text) {
            EXPECT_EQ(text[length], '\0');
            lines.emplace_back(text, static_cast<size_t>(length));
        });
        stream << "a\nb";
        EXPECT_EQ(lines, std::vector<std::string>{"a"});
        stream << '\n' << '\n';
        EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", ""}));
        stream.flush(); // empty buffer: nothing
        EXPECT_EQ(lines.size(), 3u);
        stream << "tail " << 42;
        // The copy starts with an empty buffer and no writer, so the pending "tail 42" stays with
        // stream alone.
        logging::LoggerStream copy(stream);
        copy << "never seen\n";
    }
    // The tail arrives when stream is destroyed at the end of the block, so lines is declared
    // outside to still exist then.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "tail 42"}));
}

} // namespace

namespace {

// Runs in a child process, because Log_destroy ends the global log that other tests need.
// cleanupLoggers then destroys the logger after the library, which works because the destructor
// looks its context up by name instead of using the stored pointer.
TEST(LoggerTeardown, LoggersOutlivingTheLogLibraryAreDestroyedSafely)
{
    EXPECT_EXIT(
        {
            ensure_global_log();
            logging::getLogger("Late").setChangedCallback([](logging::Logger&) {});
            Log_destroy();
            logging::cleanupLoggers();
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
