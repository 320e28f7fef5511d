// Image control on the simulated board, as the application runs it: the
// board's statistics feed the readers, its lens and iris motors stand behind
// the motor driver, its sensors expose with the gain and iris the drivers
// set, and the event loop's scheduler runs on virtual time.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>

#include "aaatest/stats_board_test.h"
#include "devops/devops.h"
#include "director/EventClockScheduler.h"
#include "director/SimulatedEventClock.h"
#include "exposure_backend/backend.h"
#include "faceexposure/FaceExposure.h"
#include "fpga/fpga.h"
#include "log_once.h"
#include "logging/log.h"
#include "logging/logger.h"
#include "omvar_motor/omvar_motor.h"
#include "scene/scene.h"
#include "sensor/sensor.h"

namespace camcoretest {

class AaaBoardTest : public aaatest::StatsBoardTest {
protected:
    void SetUp() override
    {
        StatsBoardTest::SetUp();
        initLogOnce();
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, board().lens_motors().ops());
        ports_ = {&board(), iomapbus_raw()};
        fpga_set_port_observer(boardtest::PortForwarder::observe, &ports_);
        board().statistics().set_exposure_source([this](int s) {
            board::Statistics::Exposure e;
            e.gain_db = sensor_get_analog_gain(s);
            const int iris = board().lens_motors().position("iris" + std::to_string(s));
            e.iris_closed = 1.0 - std::pow(10.0, FaceExposure::irisGain(iris) / 20.0);
            return e;
        });
        for (int s = 0; s < 4; ++s) {
            sensor_set_analog_gain(s, 0);
            sensorSetSensorId(s);
            irisMotorSetPos(2);
        }
        sensorSetSensorId(SENSOR_WIDE);
        boardtest::shared_sysroot().mkdir("/tmp");
        boardtest::shared_sysroot().mkdir("/config/sysconfig");
        ::unlink(boardtest::shared_sysroot().path("/config/sysconfig/focusoffset").c_str());
    }
    void TearDown() override
    {
        board().statistics().set_exposure_source([](int) { return board::Statistics::Exposure{}; });
        fpga_set_port_observer(nullptr, nullptr);
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, nullptr);
        sensorSetSensorId(SENSOR_WIDE);
        logging::cleanupLoggers();
        StatsBoardTest::TearDown();
    }

    // One frame of the board, then the scheduler's events of that frame.
    void frame()
    {
        step_frames(1);
        clock.advance(std::chrono::nanoseconds{33'333'333});
    }
    int motor(int lens) { return board().lens_motors().position("focus" + std::to_string(lens)); }
    void place(int lens, int pos)
    {
        const int fd = omvar_motor_open(("focus" + std::to_string(lens)).c_str());
        ASSERT_GE(fd, 0);
        omvar_motor_goto_pos(fd, pos);
        omvar_motor_close(fd);
        step_frames(1);
    }
    void setWindow(int sensor, int v)
    {
        sensor_set_vwinpos_ignore_defpix(sensor, v);
        step_frames(1);
        ASSERT_EQ(sensor_get_vwinpos(sensor), v);
    }
    std::string offsetsFile() { return boardtest::shared_sysroot().read("/config/sysconfig/focusoffset"); }

    director::SimulatedEventClock clock;
    director::EventClockScheduler scheduler{clock};

private:
    boardtest::PortForwarder ports_;
};

} // namespace camcoretest
