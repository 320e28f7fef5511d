#include "backtrace/backtrace.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "comcore/console_output.h"

namespace crashsite {

// Exported (the test program is linked with its symbols visible) and kept out
// of line, so that a backtrace taken here names it.
__attribute__((noinline)) std::string trace_from_here(int depth, const char* tag)
{
    void* frames[16];
    int n = obtain_backtrace(frames, 16);
    std::string text;
    console_output channel{[](console_output* c, const char* format, va_list args) {
                               char line[4096];
                               vsnprintf(line, sizeof line, format, args);
                               *reinterpret_cast<std::string*>(c->context) += line;
                               return 0;
                           },
                           nullptr,
                           [](console_output* c, const char* data, unsigned length) {
                               reinterpret_cast<std::string*>(c->context)->append(data, length);
                               return 0;
                           },
                           reinterpret_cast<uintptr_t>(&text), 0};
    dump_backtrace(frames, static_cast<unsigned>(n), &channel);
    return text + tag + std::to_string(depth);
}

} // namespace crashsite

namespace {

std::string cxxfilt(const std::string& line)
{
    std::string command = "printf '%s\\n' '" + line + "' | c++filt";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "(c++filt not run)";
    std::string out;
    char buf[4096];
    while (fgets(buf, sizeof buf, pipe))
        out += buf;
    pclose(pipe);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

struct DemangleCase {
    const char* line;
    const char* expected;
};

TEST(Demangle, SymbolBetweenParenthesisAndPlusOrWholeLineOrUnchanged)
{
    const DemangleCase cases[] = {
        {"./prog(_ZN3foo3barEi+0x10) [0x4005d0]", "./prog(foo::bar(int)+0x10) [0x4005d0]"},
        {"_ZN3foo3barEi", "foo::bar(int)"},
        {"./prog(main+0x10) [0x4005d0]", "./prog(main+0x10) [0x4005d0]"},
        {"./prog(+0x1f0) [0x4005d0]", "./prog(+0x1f0) [0x4005d0]"},
        {"[0x4005d0]", "[0x4005d0]"},
        // A "+" without "(" before it: the whole line is tried, and fails.
        {"_ZN3foo3barEi+0x10", "_ZN3foo3barEi+0x10"},
        {"", ""},
        // A name that does not demangle is kept as it is, "(" included.
        {"lib.so(_ZN3foo+0x1) [0x1]", "lib.so(_ZN3foo+0x1) [0x1]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(demangle(c.line), c.expected) << c.line;
        char buf[256];
        EXPECT_STREQ(demangle_to(c.line, buf, sizeof buf), c.expected) << c.line;
    }
}

TEST(Demangle, AgreesWithCxxFilt)
{
    const char* lines[] = {
        "./prog(_ZNSt6vectorIiSaIiEE9push_backERKi+0x2a) [0x1]",
        "/lib/libx.so(_ZN5outer5innerIPKcE3runERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE+0x8) [0x2]",
        "./prog(_ZZ4mainENKUlvE_clEv+0x4) [0x3]",
        "./prog(_ZN9crashsite15trace_from_hereB5cxx11EiPKc+0x4) [0x3]",
    };
    for (const char* line : lines)
        EXPECT_EQ(demangle(line), cxxfilt(line)) << line;
}

TEST(Demangle, FixedBufferIsCutAndTerminated)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    demangle_to("./prog(_ZN3foo3barEi+0x10) [0x1]", buf, sizeof buf);
    EXPECT_STREQ(buf, "./prog(");
}

TEST(Backtrace, NamesTheCallingFunctionDemangledAsCxxFiltWould)
{
    std::string text = crashsite::trace_from_here(1, "#");
    ASSERT_EQ(text.rfind("Backtrace:\n", 0), 0u) << text;
    EXPECT_NE(text.find("End of backtrace\n#1"), std::string::npos) << text;
    size_t at = text.find("crashsite::trace_from_here[abi:cxx11](int, char const*)+0x");
    ASSERT_NE(at, std::string::npos) << text;

    // The same frame, mangled, through c++filt.
    void* frames[4];
    obtain_backtrace(frames, 4);
    char symbol[1024];
    backtrace_symbol_line(reinterpret_cast<void*>(&crashsite::trace_from_here), symbol, sizeof symbol);
    EXPECT_NE(std::strstr(symbol, "(_ZN9crashsite15trace_from_here"), nullptr) << symbol;
    EXPECT_EQ(demangle(symbol), cxxfilt(symbol));
}

TEST(Backtrace, UnknownAddressIsPrintedBare)
{
    char symbol[64];
    backtrace_symbol_line(reinterpret_cast<void*>(0x10), symbol, sizeof symbol);
    EXPECT_STREQ(symbol, "[0x10]");
}

} // namespace
