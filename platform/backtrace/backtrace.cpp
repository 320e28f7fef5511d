#include "backtrace/backtrace.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <string_view>

// libiberty would declare basename() again, differently from <cstring>.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>

#include "comcore/console_output.h"

namespace {

// The options c++filt uses, so that a dump reads like its output; bare type
// names are left alone (a C function called "f" is not "float").
constexpr int demangle_options = DMGL_PARAMS | DMGL_ANSI | DMGL_VERBOSE;

// Where demangled text goes: a fixed buffer for the signal path, a string
// otherwise. Both can take back what a failed attempt wrote.
class FixedOut {
public:
    FixedOut(char* buf, size_t size) : buf_(buf), size_(size) { terminate(); }
    void append(const char* s, size_t n)
    {
        if (size_ == 0)
            return;
        size_t room = size_ - 1 - used_;
        if (n > room)
            n = room;
        std::memcpy(buf_ + used_, s, n);
        used_ += n;
        terminate();
    }
    size_t mark() const { return used_; }
    void rollback(size_t mark)
    {
        used_ = mark;
        terminate();
    }
    static void sink(const char* s, size_t n, void* self) { static_cast<FixedOut*>(self)->append(s, n); }

private:
    void terminate()
    {
        if (size_ > 0)
            buf_[used_] = '\0';
    }
    char* buf_;
    size_t size_;
    size_t used_ = 0;
};

class StringOut {
public:
    void append(const char* s, size_t n) { text.append(s, n); }
    size_t mark() const { return text.size(); }
    void rollback(size_t mark) { text.resize(mark); }
    static void sink(const char* s, size_t n, void* self) { static_cast<StringOut*>(self)->append(s, n); }
    std::string text;
};

// The demangler wants a terminated name; symbol names in backtraces are far
// shorter than this, and a longer one is simply left mangled.
template <typename Out>
bool demangle_name(std::string_view name, Out& out)
{
    char copy[2048];
    if (name.empty() || name.size() >= sizeof copy)
        return false;
    std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = '\0';
    size_t mark = out.mark();
    if (cplus_demangle_v3_callback(copy, demangle_options, &Out::sink, &out))
        return true;
    out.rollback(mark);
    return false;
}

template <typename Out>
void demangle_line(const char* line, Out& out)
{
    const char* open = std::strchr(line, '(');
    const char* plus = open ? std::strchr(open + 1, '+') : nullptr;
    if (plus) {
        size_t mark = out.mark();
        out.append(line, static_cast<size_t>(open - line) + 1);
        if (demangle_name(std::string_view(open + 1, static_cast<size_t>(plus - open - 1)), out)) {
            out.append(plus, std::strlen(plus));
            return;
        }
        out.rollback(mark);
    }
    if (demangle_name(line, out))
        return;
    out.append(line, std::strlen(line));
}

} // namespace

extern "C" {

int obtain_backtrace(void** frames, int max)
{
    return backtrace(frames, max);
}

void backtrace_prepare(void)
{
    void* frames[2];
    backtrace(frames, 2);
}

char* backtrace_symbol_line(void* address, char* buf, size_t size)
{
    Dl_info info;
    if (dladdr(address, &info) == 0) {
        std::snprintf(buf, size, "[%p]", address);
        return buf;
    }
    // The main program has no file name of its own in the loader's list.
    const char* file = info.dli_fname && info.dli_fname[0] ? info.dli_fname : program_invocation_name;
    // Without a symbol the offset is from the object's load address, which is
    // what addr2line wants for position-independent code.
    auto base = reinterpret_cast<uintptr_t>(info.dli_sname ? info.dli_saddr : info.dli_fbase);
    auto at = reinterpret_cast<uintptr_t>(address);
    char sign = at >= base ? '+' : '-';
    uintptr_t offset = at >= base ? at - base : base - at;
    std::snprintf(buf, size, "%s(%s%c%#lx) [%p]", file, info.dli_sname ? info.dli_sname : "", sign,
                  static_cast<unsigned long>(offset), address);
    return buf;
}

char* demangle_to(const char* line, char* buf, size_t size)
{
    FixedOut out(buf, size);
    demangle_line(line, out);
    return buf;
}

void dump_backtrace(void** trace, unsigned trace_size, console_output* out)
{
    assert(trace_size > 0 && trace);
    out->out("Backtrace:\n");
    for (unsigned i = 0; i < trace_size; ++i) {
        char symbol[1024];
        char line[2048];
        backtrace_symbol_line(trace[i], symbol, sizeof symbol);
        demangle_to(symbol, line, sizeof line - 1);
        size_t n = std::strlen(line);
        line[n] = '\n';
        out->out(std::string_view(line, n + 1));
    }
    out->out("End of backtrace\n");
}

} // extern "C"

std::string demangle(const char* line)
{
    StringOut out;
    demangle_line(line, out);
    return out.text;
}
