// Allocation for the package library: a package tool cannot go on without the
// memory it asked for, so running out ends the process at once.
#pragma once

#include <cstddef>

// Never returns null; prints the size on standard output and aborts instead.
void* xmalloc(size_t size);
// xmalloc for `size` zeroed bytes.
void* xzalloc(size_t size);
// A private NUL-terminated copy of `text`; aborts when out of memory.
char* xstrdup(const char* text);
