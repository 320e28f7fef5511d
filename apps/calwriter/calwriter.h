// calwriter: loads a calibration file into the sensor-board EEPROM, or
// dumps (-d) or erases (-e) the stored calibration.
#pragma once

int calwriter_main(int argc, char** argv);
