// grabtest: exercises the FPGA video DMA capture path: opens and closes the
// device, grabs frames, looks for stalled and short DMA transfers, or keeps
// every 1000th frame as an image.
#pragma once

#include <cstddef>
#include <ctime>

int grabtest_main(int argc, char** argv);

void write_pattern(void* data, size_t size);
// Writes the image of a buffer of a known size as a PGM file; `name` null
// takes the default of the size.
void write_pgm(const void* data, size_t size, const char* name);
