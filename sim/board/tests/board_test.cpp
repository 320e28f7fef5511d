// The simulator's own behaviour, seen through its mapped files.
#include "board/board.h"

#include <gtest/gtest.h>

#include "board/fpga_map.h"
#include "board/seams.h"
#include "board/sysroot_file.h"
#include "boardtest/board_test.h"
#include "devops/devops.h"
#include "kvpath/sysroot.h"
#include "tumbel_sim/board.h"
#include "tumbel_sim/seams.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using namespace board::fpga;
using Sim = boardtest::BoardTest;

TEST_F(Sim, FrameCounterAdvancesOncePerFrameAndWraps)
{
    board::DeviceFile mem("/dev/mem", PHYS_MEM_SIZE);
    board::MappedRegion bus = mem.map(REGBUS_PHYS, REGBUS_SIZE);
    const uint32_t counter = ipp_group(0) + ipp::FRAMEBUFFER + 0x18;

    step_frames(3);
    EXPECT_EQ(bus.read(counter), 3u);
    step_within_frame();
    EXPECT_EQ(bus.read(counter), 3u);

    bus.write(counter, 0xFFFFFFFE);
    step_frames(3);
    EXPECT_EQ(board().pipeline(0).frame_counter(), 1u);
}

TEST_F(Sim, SuspendedPipelinesCountNoFrames)
{
    board::DeviceFile mem("/dev/mem", PHYS_MEM_SIZE);
    board::MappedRegion bus = mem.map(REGBUS_PHYS, REGBUS_SIZE);
    bus.write(CSR + 0x04, 0);
    step_frames(5);
    EXPECT_EQ(board().pipeline(0).frame_counter(), 0u);
}

TEST_F(Sim, AnAbsentPipelineReadsTheMarkerEverywhereWhateverIsWritten)
{
    power_on({.second_pipeline = false});
    board::DeviceFile mem("/dev/mem", PHYS_MEM_SIZE);
    board::MappedRegion bus = mem.map(REGBUS_PHYS, REGBUS_SIZE);
    bus.write(ipp_group(1) + ipp::FRAMEBUFFER, 0x5FF);
    step_within_frame();
    for (uint32_t offset : {0x0000u, 0x0004u, ipp::FRAMEBUFFER, IPP_GROUP_SPAN - 4})
        EXPECT_EQ(bus.read(ipp_group(1) + offset), ABSENT) << std::hex << offset;
    EXPECT_NE(bus.read(ipp_group(0) + 0x04), ABSENT);
}

// A strobe or update pulse lasts two register writes: only the port writes
// show it, and a value left in shared memory latches nothing.
TEST_F(Sim, ValuesAreLatchedOnlyByTheirPulses)
{
    board::DeviceFile mem("/dev/mem", PHYS_MEM_SIZE);
    board::MappedRegion bus = mem.map(REGBUS_PHYS, REGBUS_SIZE);
    const uint32_t control = CSR + board::TopLevel::SYSTEM_CONTROL;
    const uint32_t running = bus.read(control);
    constexpr uint32_t strobe = 1u << 11, ready = 1u << 4;

    bus.write(control, running | strobe);
    step_within_frame();
    bus.write(control, running);
    step_within_frame();
    EXPECT_EQ(bus.read(CSR) & ready, 0u);
    EXPECT_EQ(bus.read(CSR + 0x20), 0u);
    board().port_write(control, running | strobe);
    EXPECT_EQ(bus.read(CSR) & ready, 0u) << "half a pulse";
    board().port_write(control, running);
    EXPECT_EQ(bus.read(CSR) & ready, ready);
    EXPECT_EQ(bus.read(CSR + 0x20), static_cast<uint32_t>(board::TopLevel::CHIP_ID));

    const uint32_t shadow = ipp_group(0) + ipp::SHADOW_CONTROL;
    for (uint32_t pulse : {2u, 4u}) { // update, freeze and update
        power_on();
        bus.write(shadow, 1);
        step_frames(1);
        bus.write(SENSOR_SELECT, 2);
        bus.write(ipp_group(0) + ipp::ROLL_SINE_TERM, 1144);
        step_frames(2);
        EXPECT_EQ(board().pipeline(0).sensor(), 0u) << "staged, not loaded";
        EXPECT_EQ(board().pipeline(0).roll_degrees(), 0.0);
        board().port_write(shadow, 1 | pulse);
        board().port_write(shadow, 1);
        EXPECT_EQ(bus.read(ipp_group(0) + ipp::STATUS) & 2u, 0u) << "load pending";
        step_frames(1);
        EXPECT_EQ(bus.read(ipp_group(0) + ipp::STATUS) & 2u, 2u);
        EXPECT_EQ(board().pipeline(0).sensor(), 2u);
        EXPECT_NEAR(board().pipeline(0).roll_degrees(), 1.0, 0.01);
    }

    // Drivers in another process: the staged change and the strobe's level
    // stand for the pulses that cannot reach the simulator.
    power_on({.pulses_unseen = true});
    EXPECT_EQ(bus.read(CSR) & ready, ready);
    bus.write(shadow, 1);
    bus.write(SENSOR_SELECT, 3);
    step_frames(2);
    EXPECT_EQ(board().pipeline(0).sensor(), 3u);
}

} // namespace

namespace {

using namespace std::chrono_literals;

TEST_F(Sim, SensorBoardPowerFollowsTheHardwareMonitorSwitch)
{
    board::DeviceFile mem("/dev/mem", PHYS_MEM_SIZE);
    board::MappedRegion bus = mem.map(REGBUS_PHYS, REGBUS_SIZE);
    const std::string dir = board::Hwmon::DIRECTORY;
    const uint32_t status = frontend(1) + 0x10;

    board::write_sysroot_file(dir + "/power_sb2", "on\n");
    board().step(board().now() + 1ms);
    board().step(board().now() + board::Sensors::POWER_SETTLE / 2);
    EXPECT_EQ(bus.read(status) & 0x10u, 0u);
    board().step(board().now() + board::Sensors::POWER_SETTLE);
    EXPECT_EQ(bus.read(status) & 0x10u, 0x10u);
    EXPECT_EQ(board::read_sysroot_file(dir + "/power_sb2_1V8_s_mV"), "1803\n");

    // Four FIFO bytes make one command; the mirror follows at the next step.
    for (uint8_t byte : {129, 0, 9, 0xAB})
        board().port_write(frontend(1) + FRONTEND_SPI + 0x04, byte);
    board().step(board().now() + 1ms);
    EXPECT_EQ(bus.read(frontend(1) + 0x60) >> 24, 0xABu);

    board::write_sysroot_file(dir + "/power_sb2", "off\n");
    board().step(board().now() + 1ms);
    board().step(board().now() + board::Sensors::POWER_SETTLE);
    EXPECT_EQ(bus.read(status) & 0x10u, 0u);
    EXPECT_EQ(board().sensors().reg(1, 9), 0);
}

TEST_F(Sim, AnEmptySensorSlotNeverPowersUp)
{
    power_on({.fitted_sensors = 0b0001});
    EXPECT_TRUE(boardtest::shared_sysroot().exists("/run/hwconfig/has_sensor_1"));
    EXPECT_FALSE(boardtest::shared_sysroot().exists("/run/hwconfig/has_sensor_2"));
    EXPECT_TRUE(boardtest::shared_sysroot().exists("/run/hwconfig/id_sb2_status"));
    const std::string dir = board::Hwmon::DIRECTORY;
    board::write_sysroot_file(dir + "/power_sb2", "on\n");
    board().step(board().now() + board::Sensors::POWER_SETTLE * 3);
    EXPECT_FALSE(board().sensors().powered(1));
}

// The application reads the board's revision from "ver", the health daemon
// from "rev": both must name the same board.
TEST_F(Sim, PowerOnWritesTheRevisionForEveryReader)
{
    testsupport::TempSysroot& root = boardtest::shared_sysroot();
    EXPECT_EQ(root.read("/run/hwconfig/ver"), "2\n");
    EXPECT_EQ(root.read("/run/hwconfig/rev"), "2\n");
    std::remove(root.path("/run/hwconfig/rev").c_str());
    power_on({.revision = 0});
    EXPECT_EQ(root.read("/run/hwconfig/ver"), "0\n");
    EXPECT_EQ(root.read("/run/hwconfig/rev"), "0\n");
}

// A scene that changes over time (a scenario's room) is asked for at each
// frame's start, and the frame shows it.
TEST_F(Sim, EachFrameShowsTheSceneOfItsStartTime)
{
    board().statistics().set_sensor_noise(0);
    const std::string dir = board::Hwmon::DIRECTORY;
    board::write_sysroot_file(dir + "/power_sb1", "on\n");
    board().step(board().now() + board::Sensors::POWER_SETTLE * 2);
    std::vector<board::SimTime> asked;
    board().statistics().set_scene_source([&](board::SimTime t) {
        asked.push_back(t);
        scene::Scene s;
        // Bright from half a second on.
        s.background.radiance = t >= 500ms ? 20 : 2;
        return s;
    });
    step_frames(1);
    const int dim = board().statistics().level(0, 10, 10);
    board().step(1s + 1ms);
    EXPECT_GT(board().statistics().level(0, 10, 10), dim);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), 30 * board::SimTime(33'333'333));
    EXPECT_EQ(asked.back() % board::SimTime(33'333'333), board::SimTime(0)) << "a frame's start";
    board().statistics().set_scene_source(nullptr);
}

// A picture is what the board showed when it was taken, however long it
// takes to draw: drawing holds nothing of the board, which meanwhile goes
// on stepping and taking the drivers' register writes.
TEST_F(Sim, APictureShowsTheMomentItWasTakenWhileTheBoardMovesOn)
{
    double radiance = 2;
    show_plain_scene(radiance);
    step_frames(1);
    const board::Picture dim = board().picture();
    const board::PictureRenderer taken(board().pipeline(0), board().statistics(), board().overlay());

    radiance = 20;
    step_frames(1);
    const board::Picture bright = board().picture();
    ASSERT_FALSE(bright.rgb == dim.rgb) << "the scene's change shows in a picture taken after it";
    EXPECT_TRUE(taken.output().rgb == dim.rgb);
    board().statistics().set_scene_source(nullptr);
}

// An overlay pixel is a word of red in bits 0-7, green 8-15, blue 16-23 and
// opacity 24-31; an opaque one replaces the scene's pixel under it.
TEST_F(Sim, OpaqueOverlayPixelsShowTheirOwnColourInThePicture)
{
    const struct {
        const char* name;
        uint32_t word;
        std::array<uint8_t, 3> rgb;
    } cases[] = {
        {"red", 0xFF0000FFu, {0xFF, 0x00, 0x00}},
        {"green", 0xFF00FF00u, {0x00, 0xFF, 0x00}},
        {"blue", 0xFFFF0000u, {0x00, 0x00, 0xFF}},
        {"three channels", 0xFF123456u, {0x56, 0x34, 0x12}},
    };
    board::DeviceFile framebuffer("/dev/fb0", FRAMEBUFFER_BYTES);
    const board::MappedRegion pixels = framebuffer.map(0, FRAMEBUFFER_BYTES);
    // The picture starts one row into the 1924-word rows of the output.
    auto word_at = [](int x, int y) { return (static_cast<size_t>(y + 1) * 1924 + static_cast<size_t>(x)) * 4; };
    for (size_t i = 0; i < std::size(cases); ++i)
        pixels.write(word_at(100 + static_cast<int>(i), 50), cases[i].word);
    const board::Picture picture = board().picture();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const uint8_t* p = picture.at(100 + static_cast<int>(i), 50);
        EXPECT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), cases[i].rgb);
    }
}

// The board controller keeps its scratch registers and the reset cause
// while the software on the board restarts.
TEST_F(Sim, ScratchRegistersAndTheResetCauseSurviveARestartInTheSameRoot)
{
    const std::string hwmon = board::Hwmon::DIRECTORY;
    board::write_sysroot_file(hwmon + "/hwmon_scratch1", "17\n");
    board::write_sysroot_file(board::Hwmon::I2C_DEVICE + std::string("/hwmon_scratch2"), "2\n");
    board::write_sysroot_file(hwmon + "/reset_cause", "watchdog\n");
    power_on();
    EXPECT_EQ(board().hwmon().reading("hwmon_scratch1"), "17\n");
    EXPECT_EQ(board().hwmon().scratch2(), "2\n");
    EXPECT_EQ(board().hwmon().reading("hwmon_scratch2"), "2\n");
    EXPECT_EQ(board().hwmon().reading("reset_cause"), "watchdog\n");
    // Still one register behind both names.
    std::ofstream(kvpath::sysroot_path(hwmon + "/hwmon_scratch2")) << "1\n";
    EXPECT_EQ(board().hwmon().scratch2(), "1\n");
}

TEST_F(Sim, ScratchRegisterTwoReachedByBothPathsIsOneFile)
{
    const std::string hwmon = board::Hwmon::DIRECTORY;
    const std::string i2c_device = board::Hwmon::I2C_DEVICE;
    std::ofstream(kvpath::sysroot_path(hwmon + "/hwmon_scratch2")) << "2\n";
    EXPECT_EQ(board().hwmon().scratch2(), "2\n");
    std::ofstream(kvpath::sysroot_path(i2c_device + "/hwmon_scratch2")) << "1\n";
    EXPECT_EQ(board().hwmon().scratch2(), "1\n");
}

// One call puts every device class the board models on the board, and the
// process's clock on the board's; removing them restores the system's.
TEST_F(Sim, InstallingTheSeamsPutsEveryDeviceAndTheClockOnTheBoard)
{
    const std::pair<kv_devclass, const kv_devops*> tables[] = {
        {KV_DEVCLASS_LENS_MOTOR, board().lens_motors().ops()}, {KV_DEVCLASS_STATS_BUFFER, board().statistics().ops()},
        {KV_DEVCLASS_HDMI, board().hdmi_tx().ops()},           {KV_DEVCLASS_CEC, board().cec().ops()},
        {KV_DEVCLASS_I2C, board().audio_chips().ops()},        {KV_DEVCLASS_VIDEO_CAPTURE, board().video_dma().ops()},
    };
    board::install_seams(board(), board::SeamTime::Simulated);
    for (const auto& [devclass, ops] : tables)
        EXPECT_EQ(kv_devops_of(devclass), ops) << devclass;
    const auto before = board().now();
    EXPECT_EQ(KVOS_now64(), std::chrono::duration_cast<std::chrono::microseconds>(before).count());
    EXPECT_EQ(0, KVOS_msleep(250));
    EXPECT_EQ(board().now() - before, std::chrono::milliseconds(250));

    board::remove_seams();
    for (const auto& [devclass, ops] : tables)
        EXPECT_EQ(kv_devops_of(devclass), nullptr) << devclass;
    EXPECT_EQ(0, KVOS_msleep(1));
    EXPECT_EQ(board().now() - before, std::chrono::milliseconds(250));

    // On wall time the devices are the board's and the clock stays real.
    board::install_seams(board());
    EXPECT_EQ(kv_devops_of(KV_DEVCLASS_CEC), board().cec().ops());
    EXPECT_EQ(0, KVOS_msleep(1));
    EXPECT_EQ(board().now() - before, std::chrono::milliseconds(250));
    board::remove_seams();
}

// The second board's one call does the same for the devices it models.
TEST_F(Sim, InstallingTheSecondBoardsSeamsPutsItsDevicesAndClockOnIt)
{
    tumbel_sim::Board second;
    const std::pair<kv_devclass, const kv_devops*> tables[] = {
        {KV_DEVCLASS_UIO_IRQ, second.interrupts().ops()}, {KV_DEVCLASS_GPIO, second.gpio().ops()},
        {KV_DEVCLASS_SPI, second.spi_sensor().ops()},     {KV_DEVCLASS_MOTOR_CLASS, second.motors().ops()},
        {KV_DEVCLASS_HDMI, second.hdmi_video().ops()},
    };
    tumbel_sim::install_seams(second, board::SeamTime::Simulated);
    for (const auto& [devclass, ops] : tables)
        EXPECT_EQ(kv_devops_of(devclass), ops) << devclass;
    const auto before = second.now();
    EXPECT_EQ(0, KVOS_msleep(40));
    EXPECT_EQ(second.now() - before, std::chrono::milliseconds(40));

    tumbel_sim::remove_seams();
    for (const auto& [devclass, ops] : tables)
        EXPECT_EQ(kv_devops_of(devclass), nullptr) << devclass;
    EXPECT_EQ(0, KVOS_msleep(1));
    EXPECT_EQ(second.now() - before, std::chrono::milliseconds(40));
}

} // namespace
