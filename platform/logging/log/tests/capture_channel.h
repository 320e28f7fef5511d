// A console channel that keeps what is written to it, for checking texts.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "comcore/console_output.h"
#include "logging/log.h"

struct CaptureChannel {
    CaptureChannel(bool with_write = true)
        : co{print, nullptr, with_write ? write : nullptr, reinterpret_cast<uintptr_t>(this), 0}
    {
    }
    static int print(console_output* c, const char* format, va_list args)
    {
        char buf[4096];
        int n = vsnprintf(buf, sizeof buf, format, args);
        self(c)->text.append(buf, n < 0 ? 0 : static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
        return 0;
    }
    static int write(console_output* c, const char* data, unsigned length)
    {
        self(c)->text.append(data, length);
        return 0;
    }
    static CaptureChannel* self(console_output* c) { return reinterpret_cast<CaptureChannel*>(c->context); }

    console_output co;
    std::string text;
};

// The process-wide log instance, set up once for the test program.
inline void ensure_global_log()
{
    static bool done = [] {
        Log_globInitOnce();
        return true;
    }();
    (void)done;
}
