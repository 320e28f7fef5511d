// The text of one probe of a hop line, apart so its format can be checked
// without a network.
#pragma once

#include <cstdint>

struct console_output;

// " <ms>.<thousandths> ms" for an answered probe (truncated, never
// rounded), "*" for a lost first probe and " *" for a lost later one.
void print_probe(console_output* channel, int index, bool answered, int64_t rtt_ns);
