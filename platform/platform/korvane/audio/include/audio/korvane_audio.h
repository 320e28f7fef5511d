// Registers of the audio chips on I2C bus 1: the PCM9211 receiver that takes
// the HDMI return channel, and the two TAS5766 amplifiers with their paged
// registers and register-file loader.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int read_pcm9211_register(int reg);
int write_pcm9211_register(int reg, int value);
int read_tas5766_register(int amp, int page, int reg);
int write_tas5766_register(int amp, int page, int reg, int value);
int tas5766_load(int amp, const char* register_file, const char* whitelist_file);

#ifdef __cplusplus
}
#endif
