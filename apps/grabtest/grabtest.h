// grabtest: exercises the FPGA video DMA capture path: opens and closes the
// device, grabs frames, looks for stalled and short DMA transfers, or keeps
// every 1000th frame as an image.
#pragma once

#include <cstddef>
#include <ctime>

struct grabtest_clock {
    time_t (*now)(void* ctx); // seconds
    void (*sleep)(void* ctx, unsigned seconds);
    void* ctx;
};

int grabtest_main(int argc, char** argv);
// The clock of the stall check; null restores the real one.
void grabtest_set_clock(const grabtest_clock* clock);

void write_pattern(void* data, size_t size);
// Writes the image of a buffer of a known size as a PGM file; `name` null
// takes the default of the size.
void write_pgm(const void* data, size_t size, const char* name);
