// motorserial: prints the serial number of the pan or the tilt motor drive.
#pragma once

int motorserial_main(int argc, char** argv);
