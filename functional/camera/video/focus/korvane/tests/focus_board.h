// Focus tests on the simulated board: its statistics feed the readers, its
// lens motors stand behind the motor driver, and the focus log goes to
// "/tmp/focus.log" of the shared system root, where a test can read it.
#pragma once

#include <unistd.h>

#include <string>

#include "aaatest/stats_board_test.h"
#include "devops/devops.h"
#include "focus_common/focus_logger.h"
#include "omvar_motor/omvar_motor.h"
#include "scene/scene.h"

namespace focustest {

class FocusBoardTest : public aaatest::StatsBoardTest {
protected:
    void SetUp() override
    {
        StatsBoardTest::SetUp();
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, board().lens_motors().ops());
        boardtest::shared_sysroot().mkdir("/tmp");
        boardtest::shared_sysroot().mkdir("/config/sysconfig");
        ::unlink(boardtest::shared_sysroot().path("/config/sysconfig/focusoffset").c_str());
        show(at_depth(2.0));
    }
    void TearDown() override
    {
        focus_logger_debug_log_to_file_stop();
        focus_logger_debug_print_set_level(0);
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, nullptr);
        StatsBoardTest::TearDown();
    }

    // A room whose every surface is `depth` metres away.
    static scene::Scene at_depth(double depth)
    {
        scene::Scene s;
        s.background.depth = depth;
        return s;
    }
    // The same room with a person standing `depth` metres away in the
    // middle of every sensor's view.
    static scene::Scene with_person(double room, double depth)
    {
        scene::Scene s = at_depth(room);
        scene::Region person = scene::patch(16, 8, 46, 34, 1.0);
        person.surface.depth = depth;
        s.regions.push_back(person);
        return s;
    }
    int motor(int lens) { return board().lens_motors().position("focus" + std::to_string(lens)); }
    // Brings focus motor `lens` to `pos` and lets it arrive.
    void place(int lens, int pos)
    {
        const int fd = omvar_motor_open(("focus" + std::to_string(lens)).c_str());
        ASSERT_GE(fd, 0);
        omvar_motor_goto_pos(fd, pos);
        omvar_motor_close(fd);
        step_frames(1);
    }

    // Collects the focus log from now on, at `level`.
    void capture_log(int level)
    {
        focus_logger_debug_log_to_file_stop();
        focus_logger_debug_print_set_level(level);
        focus_logger_debug_log_to_file_start();
    }
    std::string log()
    {
        focus_logger_debug_log_to_file_stop();
        return boardtest::shared_sysroot().read("/tmp/focus.log");
    }
};

inline size_t occurrences(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

} // namespace focustest
