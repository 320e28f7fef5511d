// A console channel that collects what a dump writes.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "comcore/console_output.h"

namespace kvos_test {

inline int append_print(console_output* channel, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(line.data(), line.size(), format, args);
    line.resize(static_cast<size_t>(n));
    *reinterpret_cast<std::string*>(channel->context) += line;
    return 0;
}

inline std::string dump_to_string(void (*dump)(console_output*))
{
    std::string text;
    console_output channel{append_print, nullptr, nullptr, reinterpret_cast<uintptr_t>(&text), 0};
    dump(&channel);
    return text;
}

// The line of `text` that starts with `prefix`; empty when there is none.
inline std::string line_starting(const std::string& text, const std::string& prefix)
{
    size_t at = text.rfind("\n" + prefix);
    if (text.compare(0, prefix.size(), prefix) == 0)
        at = 0;
    else if (at == std::string::npos)
        return {};
    else
        at += 1;
    return text.substr(at, text.find('\n', at) + 1 - at);
}

} // namespace kvos_test
