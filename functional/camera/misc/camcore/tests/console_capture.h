// A console output channel that keeps what a command writes to it.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "comcore/console_output.h"

struct Capture {
    Capture() : co{print, nullptr, write, reinterpret_cast<uintptr_t>(this), 0} {}
    static int print(console_output* c, const char* format, va_list args)
    {
        char buf[1024];
        const int n = vsnprintf(buf, sizeof buf, format, args);
        self(c)->text.append(buf, n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof buf - 1));
        return n;
    }
    static int write(console_output* c, const char* data, unsigned length)
    {
        self(c)->text.append(data, length);
        return static_cast<int>(length);
    }
    static Capture* self(console_output* c) { return reinterpret_cast<Capture*>(c->context); }

    console_output co;
    std::string text;
};
