#include "motor_fixture.h"
#include "devops/devops.h"

#include "fpga/fpgareg.h"
#include "irq/fpga_event.h"
#include "motor/dzoom.h"
#include "motor/motor.h"
#include "motor/phy_motor.h"
#include "tumbel_utils/gpio_utils.h"

namespace motortest {

void MotorBoard::SetUp()
{
    BoardTest::SetUp();
    clock = std::make_unique<tumbeltest::FakeClock>(&board());
    ASSERT_EQ(fpgareg_init(), 0);
    kv_devops_install(KV_DEVCLASS_UIO_IRQ, board().interrupts().ops());
    ASSERT_EQ(fpga_event_init(), 0);
    kv_devops_install(KV_DEVCLASS_MOTOR_CLASS, motors().ops());
    kv_devops_install(KV_DEVCLASS_GPIO, board().gpio().ops());
    ASSERT_EQ(gpio_utils_sensorboard_init(), 0); // the photo-interrupter LEDs
    ASSERT_EQ(motor_error_init(), 0);
    ASSERT_EQ(dzoom_init(), 0);
    ASSERT_EQ(dpan_init(), 0);
    ASSERT_EQ(dtilt_init(), 0);
}

void MotorBoard::TearDown()
{
    motor_exit_fd_only();
    for (int id = 0; id < MOTOR_COUNT; ++id)
        motor_timeout_exit(id);
    dzoom_exit();
    dpan_exit();
    dtilt_exit();
    fpga_event_exit();
    gpio_utils_sensorboard_exit();
    kv_devops_install(KV_DEVCLASS_UIO_IRQ, nullptr);
    kv_devops_install(KV_DEVCLASS_MOTOR_CLASS, nullptr);
    kv_devops_install(KV_DEVCLASS_GPIO, nullptr);
    clock.reset();
    BoardTest::TearDown();
}

void MotorBoard::frames(int count)
{
    board().step(board().now() + count * frame);
}

void MotorBoard::advance(std::chrono::milliseconds time)
{
    board().step(board().now() + time);
}

} // namespace motortest
