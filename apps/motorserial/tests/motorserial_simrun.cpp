// motorserial on the simulated second board: lays the board out under the
// system root, applies the drive set-up the test asks for through the
// environment, and runs the program's own code against the simulated motor
// devices. SIM_PAN_SERIAL and SIM_TILT_SERIAL set the drives' serial
// parameter, SIM_SILENT names a drive that does not answer, SIM_MISSING a
// motor whose device is absent.
#include <cstdlib>
#include <string>

#include "devops/devops.h"
#include "motor/phy_motor.h"
#include "motorserial.h"
#include "tumbel_sim/board.h"

namespace {

const char* setting(const char* name)
{
    const char* value = getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    tumbel_sim::Board board;
    tumbel_sim::MotorClass& motors = board.motors();
    if (const char* value = setting("SIM_PAN_SERIAL"))
        motors.set_serial("pan", static_cast<uint32_t>(strtoul(value, nullptr, 0)));
    if (const char* value = setting("SIM_TILT_SERIAL"))
        motors.set_serial("tilt", static_cast<uint32_t>(strtoul(value, nullptr, 0)));
    if (const char* name = setting("SIM_SILENT"))
        motors.refuse(name, tumbel_sim::MotorClass::GET_PARAM);
    if (const char* name = setting("SIM_MISSING"))
        motors.remove(name);
    kv_devops_install(KV_DEVCLASS_MOTOR_CLASS, motors.ops());
    return motorserial_main(argc, argv);
}
