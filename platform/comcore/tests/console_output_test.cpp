#include "comcore/console_output.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "eventlog/eventlog.h"

namespace {

// A channel that records into the std::string its context points at and
// keeps track of which member wrote what.
struct Recorder {
    std::string text;
    std::vector<std::string> calls;
    int puts_result = 0;
};

Recorder& recorder(console_output* channel)
{
    return *reinterpret_cast<Recorder*>(channel->context);
}

int rec_print(console_output* channel, const char* format, va_list args)
{
    char buffer[1024];
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    recorder(channel).text += buffer;
    recorder(channel).calls.push_back(std::string("print:") + format);
    return n;
}

int rec_puts(console_output* channel, const char* text)
{
    recorder(channel).text += text;
    recorder(channel).calls.push_back("puts");
    return recorder(channel).puts_result;
}

int rec_write(console_output* channel, const char* data, unsigned int length)
{
    recorder(channel).text.append(data, length);
    recorder(channel).calls.push_back("write");
    return static_cast<int>(length);
}

console_output print_only(Recorder& r)
{
    return {rec_print, nullptr, nullptr, reinterpret_cast<uintptr_t>(&r), 0};
}

console_output full(Recorder& r)
{
    return {rec_print, rec_puts, rec_write, reinterpret_cast<uintptr_t>(&r), 0};
}

TEST(ConsoleOutput, NullChannelWritesNothing)
{
    char byte = 'x';
    EXPECT_EQ(-1, con_out(nullptr, "%d", 1));
    EXPECT_EQ(-1, con_puts(nullptr, "x"));
    EXPECT_EQ(-1, con_write(nullptr, "x", 1));
    EXPECT_EQ(-1, con_hexdump(nullptr, &byte, 1, 16));
    EXPECT_EQ(-1, con_hexdump(nullptr, &byte, 0, 16));
}

TEST(ConsoleOutput, MembersAreUsedWhenPresentAndResultsPassBack)
{
    Recorder r;
    console_output channel = full(r);
    EXPECT_EQ(2, con_out(&channel, "%d", 42));
    EXPECT_EQ(0, con_puts(&channel, "ab"));
    EXPECT_EQ(3, con_write(&channel, "cdefg", 3));
    EXPECT_EQ("42abcde", r.text);
    EXPECT_EQ((std::vector<std::string>{"print:%d", "puts", "write"}), r.calls);
}

TEST(ConsoleOutput, MissingMembersFallBackToPrint)
{
    Recorder r;
    console_output channel = print_only(r);
    con_puts(&channel, "hello");
    // Through "%.*s": at most the length, and not past a NUL inside it.
    con_write(&channel, "abcdef", 4);
    con_write(&channel, "xy\0zz", 5);
    EXPECT_EQ("helloabcdxy", r.text);
    EXPECT_EQ((std::vector<std::string>{"print:%s", "print:%.*s", "print:%.*s"}), r.calls);
}

TEST(ConsoleOutput, CopiedChannelReachesTheSameState)
{
    Recorder r;
    console_output original = full(r);
    console_output copy = original;
    con_puts(&copy, "via copy");
    EXPECT_EQ("via copy", r.text);
}

TEST(ConsoleOutput, MemberOutWritesOrFallsBack)
{
    Recorder with_write;
    console_output a = full(with_write);
    EXPECT_EQ(5, a.out("x={}", 123));
    EXPECT_EQ("x=123", with_write.text);
    EXPECT_EQ((std::vector<std::string>{"write"}), with_write.calls);

    Recorder without;
    console_output b = print_only(without);
    std::string longer(700, 'q');
    b.out("{}!", longer);
    EXPECT_EQ(longer + "!", without.text);
    EXPECT_EQ((std::vector<std::string>{"print:%.*s"}), without.calls);
}

TEST(ConsoleOutput, HexdumpLinesAreExact)
{
    Recorder r;
    console_output channel = full(r);
    const unsigned char bytes[] = {0x41, 0x42, 0x00, 0x20, 0x7a};
    EXPECT_EQ(0, con_hexdump(&channel, bytes, sizeof bytes, 4));
    char first[32], second[32];
    snprintf(first, sizeof first, "%p ", static_cast<const void*>(bytes));
    snprintf(second, sizeof second, "%p ", static_cast<const void*>(bytes + 4));
    EXPECT_EQ(std::string(first) + "41 42 00 20 AB..\n" + second + "7a          z   \n", r.text);
    EXPECT_EQ(2u, r.calls.size());
}

TEST(ConsoleOutput, HexdumpCapsLineLengthAt32)
{
    Recorder r;
    console_output channel = full(r);
    unsigned char bytes[64];
    for (unsigned i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(0, con_hexdump(&channel, bytes, sizeof bytes, 100));
    ASSERT_EQ(2u, r.calls.size());
    char address[32];
    snprintf(address, sizeof address, "%p ", static_cast<const void*>(bytes + 32));
    EXPECT_NE(std::string::npos, r.text.find(address));
    // Control bytes and the blank show as '.'.
    EXPECT_NE(std::string::npos, r.text.find("1e 1f ................................\n"));
    EXPECT_NE(std::string::npos, r.text.find("3e 3f .!\"#$%&'()*+,-./0123456789:;<=>?\n"));
}

TEST(ConsoleOutput, HexdumpOfNothingAndFailingChannel)
{
    Recorder r;
    console_output channel = full(r);
    const char bytes[40] = {};
    EXPECT_EQ(0, con_hexdump(&channel, bytes, 0, 16));
    EXPECT_EQ(-1, con_hexdump(&channel, bytes, sizeof bytes, 0));
    EXPECT_TRUE(r.calls.empty());

    r.puts_result = -5;
    EXPECT_EQ(-1, con_hexdump(&channel, bytes, sizeof bytes, 8));
    EXPECT_EQ(1u, r.calls.size());
}

TEST(ConsoleOutput, StaticChannelsReturnZero)
{
    evlog::Capture capture;
    console_output* log = con_eventlog();
    EXPECT_EQ(0, con_out(log, "value %d\n", 7));
    EXPECT_EQ(0, con_puts(log, "plain\n"));
    EXPECT_EQ(0, con_write(log, "rawXX", 3));
    EXPECT_EQ((std::vector<std::string>{"value 7\n", "plain\n", "raw"}), capture.lines());

    for (console_output* stream : {con_stdout(), con_stderr()}) {
        EXPECT_EQ(0u, stream->context);
        EXPECT_EQ(0u, stream->context2);
        EXPECT_EQ(0, con_out(stream, "%s", ""));
        EXPECT_EQ(0, con_puts(stream, ""));
        EXPECT_EQ(0, con_write(stream, "", 0));
    }
}

TEST(ConsoleOutput, StdoutChannelWritesToStdout)
{
    testing::internal::CaptureStdout();
    con_out(con_stdout(), "a%d", 1);
    con_puts(con_stdout(), "b");
    con_write(con_stdout(), "cdef", 1);
    fflush(stdout);
    EXPECT_EQ("a1bc", testing::internal::GetCapturedStdout());
}

} // namespace
