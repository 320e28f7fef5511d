/*
 * Runs the audio register functions against the simulated chips of the test board. The fixture
 * installs the chips' I2C operations, so the real code path runs down to the ioctl level without
 * hardware. Tests check return values, the registers left in the simulated chips and the exact log
 * lines, so changing a message in the driver means changing it here as well. Register and
 * whitelist files are written to a temporary directory that each test creates and removes.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "audio/korvane_audio.h"
#include "board/board.h"
#include "boardtest/board_test.h"
#include "devops/devops.h"
#include "eventlog/capture.h"

namespace {

using board::AudioChips;

class Audio : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        boardtest::BoardTest::SetUp();
        kv_devops_install(KV_DEVCLASS_I2C, board().audio_chips().ops());
        // The process id keeps test processes running at the same time out of each other's files.
        dir = testing::TempDir() + "/audio-" + std::to_string(getpid());
        std::filesystem::create_directories(dir);
        // A valid whitelist for the load tests, so that a refusal comes from the file under test.
        write("white", "0 2\n1 3\n");
    }
    void TearDown() override
    {
        // Covers all tests, including those with failing transfers: each path through the driver
        // must close what it opened.
        EXPECT_EQ(board().audio_chips().open_descriptors(), 0u);
        // Takes the simulated chips out of the I2C class before the base fixture is torn down.
        kv_devops_install(KV_DEVCLASS_I2C, nullptr);
        std::filesystem::remove_all(dir);
        boardtest::BoardTest::TearDown();
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // Builds n valid lines for register 0x10. The value is written in decimal but parsed as
    // hexadecimal; i % 100 keeps it to two digits, so the largest is 0x99 and fits a byte.
    static std::string entries(int n)
    {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "w 9a 10 " + std::to_string(i % 100) + "\n";
        return text;
    }
    std::string dir;
};

TEST_F(Audio, ReceiverRegisters)
{
    EXPECT_EQ(write_pcm9211_register(0x34, 0x22), 1);
    EXPECT_EQ(board().audio_chips().chip(AudioChips::PCM9211).get(0, 0x34), 0x22);
    EXPECT_EQ(read_pcm9211_register(0x34), 0x22);

    // With the chip gone the transfer fails with ENXIO, logged as -6. The read then returns -1 but
    // the write returns 0, since 0 is the failure value of writes.
    board().audio_chips().remove(AudioChips::PCM9211);
    evlog::Capture log;
    EXPECT_EQ(read_pcm9211_register(0x34), -1);
    EXPECT_EQ(write_pcm9211_register(0x34, 1), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "read_pcm9211_register: read from 0x34 error: -6 (No such device or address)\n",
                               "write_pcm9211_register: write 0x01 to reg 0x34 error: -6 (No such device or address)\n",
                           }));
}

TEST_F(Audio, AmplifierPagesAndNumbers)
{
    EXPECT_EQ(write_tas5766_register(2, 1, 0x10, 0x7F), 1);
    auto& amp2 = board().audio_chips().chip(AudioChips::AMP2);
    EXPECT_EQ(amp2.get(1, 0x10), 0x7F);
    // The same register number on page 0 must be untouched, which proves that the page was
    // selected before the write.
    EXPECT_EQ(amp2.get(0, 0x10), 0);
    EXPECT_EQ(read_tas5766_register(2, 1, 0x10), 0x7F);
    EXPECT_EQ(read_tas5766_register(2, 0, 0x10), 0);

    evlog::Capture log;
    EXPECT_EQ(read_tas5766_register(3, 0, 1), -1);
    EXPECT_EQ(write_tas5766_register(0, 0, 1, 1), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"tas5766_amp2addr: Wrong amp number 3",
                                                     "tas5766_amp2addr: Wrong amp number 0"}));
    // Page and register are bytes on the bus; larger numbers would be cut.
    log.clear();
    EXPECT_EQ(write_tas5766_register(1, 0x101, 0x10, 1), 0);
    EXPECT_EQ(read_tas5766_register(1, 0, 0x110), -1);
    EXPECT_EQ(read_pcm9211_register(-1), -1);
    EXPECT_EQ(log.lines().size(), 3u);
    // Amplifier 1 saw no write at all, so the page number 0x101 was refused before the page
    // register was touched.
    EXPECT_TRUE(board().audio_chips().chip(AudioChips::AMP1).writes.empty());

    log.clear();
    // Transfers count from 1: selecting page 3 is the first and passes, the read of 0x20 is the
    // second and fails. The amplifier messages print the error as a positive number, the
    // receiver's as a negative one.
    board().audio_chips().chip(AudioChips::AMP1).fail_from = 2;
    EXPECT_EQ(read_tas5766_register(1, 3, 0x20), -1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "read_tas5766_register: read from 0x20 in amp 0x4D error: 5 (Input/output error)\n"}));
}

TEST_F(Audio, RegisterFileIsWrittenInOrderWithPages)
{
    // Mixes CRLF, LF and leading blanks, which the parser must all accept. Register 3 is written
    // once on each page, so a lost or reordered page entry would leave one of the two values
    // wrong.
    const std::string regs = write("regs", "w 9a 00 00\r\nw 9a 03 11\n  w 9a 00 01\nw 9a 03 22\n");
    ASSERT_EQ(tas5766_load(1, regs.c_str(), (dir + "/white").c_str()), 1);
    auto& amp1 = board().audio_chips().chip(AudioChips::AMP1);
    EXPECT_EQ(amp1.get(0, 3), 0x11);
    EXPECT_EQ(amp1.get(1, 3), 0x22);
    // An empty file is no error: it holds no entries to send, so the load succeeds.
    EXPECT_EQ(tas5766_load(1, write("empty", "").c_str(), (dir + "/white").c_str()), 1);
}

TEST_F(Audio, RegisterFileLimitsAndForm)
{
    const std::string white = dir + "/white";
    EXPECT_EQ(tas5766_load(2, write("full", entries(4999)).c_str(), white.c_str()), 1);
    evlog::Capture log;
    // One entry past the limit; the log counts the entry that did not fit, hence 5000.
    EXPECT_EQ(tas5766_load(2, write("over", entries(5000)).c_str(), white.c_str()), 0);
    // The first line is parsed, the comment line is not, so the whole file is refused with 1 line
    // read.
    EXPECT_EQ(tas5766_load(2, write("comment", "w 9a 01 02\n# gain\nw 9a 01 03\n").c_str(), white.c_str()), 0);
    // 100 is hexadecimal, so 0x100 is just past the last page. This line also creates the "ok"
    // file that the wrong-amplifier case below reuses.
    EXPECT_EQ(tas5766_load(2, write("ok", "w 9a 01 02\n").c_str(), write("badwhite", "0 1\n100 2\n").c_str()), 0);
    EXPECT_EQ(tas5766_load(2, (dir + "/missing").c_str(), white.c_str()), 0);
    // Both files are good, because the amplifier number is looked at only after they have been
    // parsed.
    EXPECT_EQ(tas5766_load(5, (dir + "/ok").c_str(), white.c_str()), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "tas5766_load: Failed reading file: 5000 lines read\n",
                               "tas5766_load: Failed reading file: 1 lines read\n",
                               "tas5766_load: Malformed whitelist at 1: page = 100 reg = 2\n",
                               "tas5766_load: Failed reading file: 1 lines read\n",
                               "tas5766_load: Could not open file: " + dir + "/missing\n",
                               "tas5766_amp2addr: Wrong amp number 5",
                               "tas5766_load: Failed getting amp address\n",
                           }));
}

TEST_F(Audio, FailingEntryNamesItsPage)
{
    auto& amp1 = board().audio_chips().chip(AudioChips::AMP1);
    amp1.fail_from = 5; // write+read of two entries pass, the third write fails
    evlog::Capture log;
    // The first entry selects page 1, which the message must name for the failing entry at index
    // 2.
    EXPECT_EQ(tas5766_load(1, write("regs", "w 0 00 01\nw 0 05 aa\nw 0 06 bb\n").c_str(), (dir + "/white").c_str()), 0);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "i2c_try_verify_write_register: Write failed error: -5 (Input/output error)\n",
                  "i2c_write_multiple_register: Error for device 0x4D, file index 2 (page: 0x01, reg: 0x06)\n",
                  "tas5766_load: Failed writing devaddr 0x4D: error -5 (Input/output error)\n",
              }));
    // The entry before the failure stays in the chip; a failed load is not rolled back.
    EXPECT_EQ(amp1.get(1, 5), 0xAA);
}

} // namespace
