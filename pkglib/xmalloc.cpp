#include "pkglib/xmalloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void* xmalloc(size_t size)
{
    // malloc(0) may legally return null; one byte keeps "never null" true.
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        std::printf("xmalloc: Failed to malloc %zu bytes! Aborting\n", size);
        std::fflush(stdout);
        std::abort();
    }
    return p;
}

void* xzalloc(size_t size)
{
    void* p = xmalloc(size);
    std::memset(p, 0, size);
    return p;
}

char* xstrdup(const char* text)
{
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(xmalloc(n));
    std::memcpy(copy, text, n);
    return copy;
}
