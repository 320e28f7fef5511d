/*
 * Pins down the byte format of the framework's Packet and its behaviour at the edges. Values are
 * written with the serialize calls and the bytes compared with literals, or hand-made bytes are
 * read back and both the value and the read offset checked. One packet serves both directions:
 * writes go to the end while reads advance a separate offset, so many tests write and then read
 * the same object. Two tests at the end compare the encoders with the openssl and python3
 * commands, and are skipped where those are not installed.
 */
#include "velka/packet.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testsupport/progrun.h"
#include "testsupport/temp_dir.h"

namespace {

using velka::internal::IncompleteData;
using velka::internal::Packet;
using Bytes = std::vector<unsigned char>;

// Takes the whole contents, from the first byte and not from the read offset, so the result is the
// same before and after values have been read from the packet.
Bytes bytesOf(const Packet& p)
{
    return Bytes(p.data(), p.data() + p.size());
}

Bytes encodeUnsigned(unsigned v)
{
    Packet p;
    p.serialize_unsigned(v);
    return bytesOf(p);
}

Bytes encodeInt(int v)
{
    Packet p;
    p.serialize_int(v);
    return bytesOf(p);
}

// Tests compare floats through their bits where == would mislead: a NaN is unequal to itself, and
// 0.0f equals -0.0f although their sign bits differ. memcpy gets the bits without breaking the
// aliasing rules.
uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The standard output of a shell command line.
std::string run(const std::string& command)
{
    // Only the output is handed back and the exit status is dropped, so a caller has to notice a
    // failed command by what it printed or left behind.
    return progrun::run({"/bin/sh", "-c", command}).out;
}

// One number with its expected bytes in both integer formats. The value is a long long because the
// table holds 4294967295 as well as -2147483648, and no 32-bit type has both.
struct Worked {
    long long value;
    Bytes asUnsigned; // empty: not an unsigned value
    Bytes asSigned;   // empty: out of the signed range
};

// Groups of seven bits, highest first, with 0x80 set on all but the last byte. 300 is 2 * 128 +
// 44, hence 0x82 0x2C. The signed form gives bit 0x40 of its first byte to the sign and stores the
// magnitude, so only six bits are left there: 64 already takes two bytes, and -64 is 0xC0 0x40.
// For 8192 the upper group is 64, which fits the unsigned first byte (0xC0 0x00) but pushes the
// signed form to three bytes.
const Worked workedValues[] = {
    {0, {0x00}, {0x00}},
    {5, {0x05}, {0x05}},
    {-5, {}, {0x45}},
    {63, {0x3F}, {0x3F}},
    {-63, {}, {0x7F}},
    {64, {0x40}, {0x80, 0x40}},
    {-64, {}, {0xC0, 0x40}},
    {100, {0x64}, {0x80, 0x64}},
    {127, {0x7F}, {0x80, 0x7F}},
    {128, {0x81, 0x00}, {0x81, 0x00}},
    {300, {0x82, 0x2C}, {0x82, 0x2C}},
    {8191, {0xBF, 0x7F}, {0xBF, 0x7F}},
    {8192, {0xC0, 0x00}, {0x80, 0xC0, 0x00}},
    {-8192, {}, {0xC0, 0xC0, 0x00}},
    {16384, {0x81, 0x80, 0x00}, {0x81, 0x80, 0x00}},
    {-1, {}, {0x41}},
    {4294967295LL, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, {}},
    {2147483647, {0x87, 0xFF, 0xFF, 0xFF, 0x7F}, {0x87, 0xFF, 0xFF, 0xFF, 0x7F}},
    {-2147483648LL, {}, {0xC8, 0x80, 0x80, 0x80, 0x00}},
};

TEST(VelkaPacketTest, WorkedValuesEncodeAndDecodeExactly)
{
    for (const auto& w : workedValues) {
        SCOPED_TRACE(w.value);
        // An empty vector can stand for "no such form" because even 0 encodes to one byte.
        if (!w.asUnsigned.empty()) {
            EXPECT_EQ(encodeUnsigned(static_cast<unsigned>(w.value)), w.asUnsigned);
            Packet p(w.asUnsigned);
            EXPECT_EQ(p.deserialize_unsigned(), static_cast<unsigned>(w.value));
            // A right value is not enough: a reader that stopped short or ran on would make the
            // next value in a message start at the wrong byte.
            EXPECT_EQ(p.bytesRead(), p.size());
        }
        if (!w.asSigned.empty()) {
            EXPECT_EQ(encodeInt(static_cast<int>(w.value)), w.asSigned);
            Packet p(w.asSigned);
            EXPECT_EQ(p.deserialize_int(), static_cast<int>(w.value));
            EXPECT_EQ(p.bytesRead(), p.size());
        }
    }
}

TEST(VelkaPacketTest, FloatsAreTheirBigEndianBitPattern)
{
    Packet p;
    p.serialize_float(1.0f);
    p.serialize_float(-0.5f);
    // 1.0f has the bits 0x3F800000 and -0.5f the bits 0xBF000000, written highest byte first.
    EXPECT_EQ(bytesOf(p), (Bytes{0x3F, 0x80, 0x00, 0x00, 0xBF, 0x00, 0x00, 0x00}));
    EXPECT_EQ(p.deserialize_float(), 1.0f);
    EXPECT_EQ(p.deserialize_float(), -0.5f);
}

TEST(VelkaPacketTest, SpecialFloatsSurviveBitForBit)
{
    const uint32_t patterns[] = {bitsOf(std::numeric_limits<float>::quiet_NaN()),
                                 0x7FA00001u /* signalling NaN payload */,
                                 0xFFC12345u /* negative NaN with payload */,
                                 bitsOf(0.0f),
                                 bitsOf(-0.0f),
                                 bitsOf(std::numeric_limits<float>::infinity()),
                                 bitsOf(-std::numeric_limits<float>::infinity()),
                                 bitsOf(std::numeric_limits<float>::denorm_min()),
                                 bitsOf(std::numeric_limits<float>::max()),
                                 bitsOf(std::numeric_limits<float>::lowest())};
    for (uint32_t bits : patterns) {
        float f;
        // The value is built from its bits since a NaN with a chosen payload cannot be written as
        // a float literal.
        std::memcpy(&f, &bits, sizeof f);
        Packet p;
        p.serialize_float(f);
        ASSERT_EQ(p.size(), 4u);
        // The top eight bits must come first, which checks the byte order apart from the round
        // trip; a writer and reader that both swapped the bytes would still agree with each other.
        EXPECT_EQ(p.data()[0], bits >> 24);
        EXPECT_EQ(bitsOf(p.deserialize_float()), bits) << std::hex << bits;
    }
}

TEST(VelkaPacketTest, UnsignedRoundTripsAtEveryGroupBoundary)
{
    for (unsigned k = 1; k <= 5; ++k) {
        // The first value that needs k + 1 bytes. For k = 2 it is 16384, which takes three bytes,
        // while 16383 still fits in two. The 64-bit type is needed because the shift reaches 35.
        const uint64_t edge = uint64_t{1} << (7 * k);
        for (uint64_t v : {edge - 1, edge}) {
            // For k = 5 both candidates, 2^35 - 1 and 2^35, are beyond 32 bits and are passed
            // over. The five-byte length is reached through the edge of k = 4, 2^28.
            if (v > 0xFFFFFFFFu)
                continue;
            SCOPED_TRACE(v);
            const Bytes b = encodeUnsigned(static_cast<unsigned>(v));
            EXPECT_EQ(b.size(), v == edge ? k + 1 : k);
            Packet p(b);
            EXPECT_EQ(p.deserialize_unsigned(), v);
        }
    }
}

TEST(VelkaPacketTest, SignedRoundTripsAtEveryLengthBoundary)
{
    // Six bits in the first byte, seven in each following one.
    const struct {
        int64_t magnitude;
        size_t length;
    } edges[] = {{63, 1},      {64, 2},        {8191, 2},      {8192, 3},      {1048575, 3},
                 {1048576, 4}, {134217727, 4}, {134217728, 5}, {2147483647, 5}};
    for (const auto& e : edges) {
        for (int64_t v : {e.magnitude, -e.magnitude}) {
            SCOPED_TRACE(v);
            const Bytes b = encodeInt(static_cast<int>(v));
            EXPECT_EQ(b.size(), e.length);
            Packet p(b);
            EXPECT_EQ(p.deserialize_int(), v);
        }
    }
    // The smallest int is tested apart from the table because its magnitude, 2147483648, has no
    // positive int counterpart; the loop above goes down to -2147483647 only.
    const int extremes[] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    for (int v : extremes) {
        Packet p(encodeInt(v));
        EXPECT_EQ(p.deserialize_int(), v);
    }
}

// A reader takes a shorter way when the packet holds enough bytes after the
// value for its longest form than when the value ends near the packet's end,
// and an over-long encoding leaves the short way midway: each value at each
// length boundary, and each over-long form, reads the same and moves the
// offset the same however many bytes follow it.
TEST(VelkaPacketTest, IntegersReadTheSameWhateverFollows)
{
    const unsigned unsignedEdges[] = {0,       1,         127,       128,        16383,       16384,      2097151,
                                      2097152, 268435455, 268435456, 0x7FFFFFFF, 0xFFFFFFFFu, 0xF0F0F0F0u};
    const int signedEdges[] = {
        0,        1,          63,         64,          8191,       8192,
        1048575,  1048576,    134217727,  134217728,   2147483647, std::numeric_limits<int>::min(),
        -1,       -63,        -64,        -8191,       -8192,      -1048575,
        -1048576, -134217727, -134217728, -2147483647, 0x0F0F0F0F, -0x0F0F0F0F};
    // Forms longer than the writers produce. Bits shifted out of the 32-bit result are lost: in
    // the last row the leading 1 would stand at bit 35, so the value is 0. In the third row 0x40
    // is the sign to the signed reader, giving -5, but to the unsigned one it is a value bit that
    // falls off the top, giving 5. In the fourth a magnitude of 0xFFFFFFFF without sign comes out
    // as -1.
    const struct {
        Bytes bytes;
        unsigned asUnsigned;
        int asSigned;
    } overLong[] = {
        {{0x80, 0x00}, 0, 0},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 1, 1},
        {{0xC0, 0x80, 0x80, 0x80, 0x80, 0x05}, 5, -5},
        {{0x80, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFFu, -1},
        {{0x81, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, 0},
    };
    // Zero to six extra bytes take each value from ending exactly at the packet's end to having
    // more room behind it than the five bytes of the longest regular form.
    for (size_t padding = 0; padding <= 6; ++padding) {
        // 0xFF has the continuation bit set, so a reader that went one byte too far would keep
        // going and give a wrong value or offset, where zero bytes could hide it.
        const Bytes after(padding, 0xFF);
        for (unsigned v : unsignedEdges) {
            SCOPED_TRACE(testing::Message() << "unsigned " << v << " then " << padding << " bytes");
            Bytes b = encodeUnsigned(v);
            const size_t length = b.size();
            b.insert(b.end(), after.begin(), after.end());
            Packet p(b);
            EXPECT_EQ(p.deserialize_unsigned(), v);
            EXPECT_EQ(p.bytesRead(), length);
        }
        for (int v : signedEdges) {
            SCOPED_TRACE(testing::Message() << "signed " << v << " then " << padding << " bytes");
            Bytes b = encodeInt(v);
            const size_t length = b.size();
            b.insert(b.end(), after.begin(), after.end());
            Packet p(b);
            EXPECT_EQ(p.deserialize_int(), v);
            EXPECT_EQ(p.bytesRead(), length);
        }
        for (const auto& o : overLong) {
            SCOPED_TRACE(testing::Message() << "over-long form of " << o.asUnsigned << " then " << padding << " bytes");
            Bytes b = o.bytes;
            b.insert(b.end(), after.begin(), after.end());
            Packet u(b);
            EXPECT_EQ(u.deserialize_unsigned(), o.asUnsigned);
            EXPECT_EQ(u.bytesRead(), o.bytes.size());
            Packet s(b);
            EXPECT_EQ(s.deserialize_int(), o.asSigned);
            EXPECT_EQ(s.bytesRead(), o.bytes.size());
        }
    }
}

// Integers are written in place after one room check per value, so a long
// run of every length must land its last bytes at each end of the buffer as
// it grows (the sanitizers see a write past it), and read back in order.
TEST(VelkaPacketTest, LongRunsOfEveryLengthSurviveTheBufferGrowing)
{
    const unsigned unsignedEdges[] = {0, 127, 128, 16383, 16384, 2097151, 2097152, 268435455, 268435456, 0xFFFFFFFFu};
    const int signedEdges[] = {0,        -63,     64,         -8191,     8192,
                               -1048575, 1048576, -134217727, 134217728, std::numeric_limits<int>::min()};
    Packet p;
    for (int i = 0; i < 1000; ++i) {
        p.serialize_unsigned(unsignedEdges[i % 10]);
        p.serialize_int(signedEdges[i % 7]);
    }
    for (int i = 0; i < 1000; ++i) {
        // ASSERT rather than EXPECT: after one wrong read the offset is off and the remaining
        // reads would all report follow-on failures.
        ASSERT_EQ(p.deserialize_unsigned(), unsignedEdges[i % 10]) << i;
        ASSERT_EQ(p.deserialize_int(), signedEdges[i % 7]) << i;
    }
    EXPECT_EQ(p.bytesLeft(), 0u);
}

// The writer stores values unchecked into room made once: it must give the
// bytes of the packet's own writers, after what the packet already holds,
// when making its room grows the buffer (the packet is full to the byte
// before it), and its last value must end inside that room.
TEST(VelkaPacketTest, WriterGivesThePacketsOwnBytes)
{
    const unsigned unsignedEdges[] = {0, 127, 128, 16383, 16384, 2097151, 2097152, 268435455, 268435456, 0xFFFFFFFFu};
    const int signedEdges[] = {0,        -63,     64,         -8191,     8192,
                               -1048575, 1048576, -134217727, 134217728, std::numeric_limits<int>::min()};
    const float floats[] = {0.0f, -1.5f, std::numeric_limits<float>::infinity(), 3.0e38f};
    // A generic lambda, so that the very same calls run on a Packet and on the object that
    // writer() returns. Both need the same method names for this to compile.
    auto writeAll = [&](auto& out) {
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 10; ++i) {
                out.serialize_unsigned(unsignedEdges[i]);
                out.serialize_int(signedEdges[i]);
                out.serialize_float(floats[i % 4]);
                out.serialize_bool(i % 2 == 0);
                out.serialize_char(static_cast<char>(-i));
                // The sum passes 255 at i = 6 and wraps, so the bytes run from 250 to 255 and then
                // from 0 to 3.
                out.serialize_uint8_t(static_cast<uint8_t>(250 + i));
            }
        }
    };
    // The most bytes writeAll can produce: three rounds of ten steps, each with two integers of up
    // to five bytes, a float of four and three single bytes, 510 in total. It must be raised along
    // with any value added to writeAll, as the writer does not check its room.
    constexpr unsigned largest = 3 * 10 * (5 + 5 + 4 + 1 + 1 + 1);

    Packet expected;
    expected.append(std::string(256, 'h').data(), 256);
    writeAll(expected);

    Packet p;
    p.append(std::string(256, 'h').data(), 256); // the first block, full
    {
        // The inner scope ends the writer's life before the packet is compared and written to
        // again.
        auto out = p.writer(largest);
        writeAll(out);
    }
    EXPECT_EQ(bytesOf(p), bytesOf(expected));
    // Writing, even when it grows the buffer, leaves the read offset at the start.
    EXPECT_EQ(p.bytesRead(), 0u);
    p.serialize_unsigned(300); // and the packet goes on after it
    EXPECT_EQ(Bytes(p.data() + p.size() - 2, p.data() + p.size()), (Bytes{0x82, 0x2C}));
}

TEST(VelkaPacketTest, WriterBeyondTheLargestPacketIsRefusedAndChangesNothing)
{
    Packet p;
    p.serialize_unsigned(5);
    // The sum is made in 64 bits on purpose. In 32 bits it would wrap to 0, which is a size that
    // is accepted, as the call further down shows.
    EXPECT_THROW(p.writer(uint64_t{UINT32_MAX} + 1), std::length_error);
    EXPECT_EQ(bytesOf(p), Bytes{0x05});
    {
        auto out = p.writer(0);
    }
    // Asking for no room and storing nothing leaves the contents as they were.
    EXPECT_EQ(bytesOf(p), Bytes{0x05});
}

TEST(VelkaPacketTest, ReadersAcceptNonMinimalAndNegativeZeroForms)
{
    Packet a(Bytes{0x80, 0x00});
    EXPECT_EQ(a.deserialize_unsigned(), 0u);
    Packet b(Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
    EXPECT_EQ(b.deserialize_unsigned(), 1u);
    EXPECT_EQ(b.bytesRead(), 6u);
    // Two values in a row: 0x40 is a sign bit with magnitude 0 and no continuation, so it reads as
    // plain 0 and the second value starts at 0xC0.
    Packet c(Bytes{0x40, 0xC0, 0x40});
    EXPECT_EQ(c.deserialize_int(), 0);
    EXPECT_EQ(c.deserialize_int(), -64);
}

TEST(VelkaPacketTest, FixedWidthIntegerIsBigEndian)
{
    Packet p;
    p.serialize_int32_t(-2);
    EXPECT_EQ(bytesOf(p), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(p.deserialize_int32_t(), -2);
}

TEST(VelkaPacketTest, ReadersThrowIncompleteDataAtTheEnd)
{
    const struct {
        const char* what;
        Bytes bytes;
        // A plain function pointer is enough because the lambdas capture nothing. Each one
        // discards the value, as only the exception counts.
        void (*read)(Packet&);
    } cases[] = {
        {"unsigned with continuation", {0x81}, [](Packet& p) { p.deserialize_unsigned(); }},
        {"signed with continuation", {0x81}, [](Packet& p) { p.deserialize_int(); }},
        {"empty unsigned", {}, [](Packet& p) { p.deserialize_unsigned(); }},
        {"fixed width short", {1, 2, 3}, [](Packet& p) { p.deserialize_int32_t(); }},
        {"float short", {0x3F, 0x80}, [](Packet& p) { p.deserialize_float(); }},
        {"bool", {}, [](Packet& p) { p.deserialize_bool(); }},
        {"char", {}, [](Packet& p) { p.deserialize_char(); }},
        {"uint8", {}, [](Packet& p) { p.deserialize_uint8_t(); }},
        {"huge string", {0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}, [](Packet& p) { p.deserialize_string(); }},
        {"short byte vector", {0x04, 1, 2, 3}, [](Packet& p) { p.deserialize_vector_uint8(); }},
        {"huge set", {0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, [](Packet& p) { p.deserialize_stringset(); }},
        {"set with short member", {0x01, 0x05, 'a'}, [](Packet& p) { p.deserialize_stringset(); }},
        {"raw beyond end", {1, 2}, [](Packet& p) { p.readRaw(3); }},
        {"count beyond bytes", {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, [](Packet& p) { p.deserialize_count(4); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Packet p(c.bytes);
        // Lengths that promise more than is there must be refused too. "huge string" announces
        // 4294967295 bytes with three following, and "count beyond bytes" announces 3 elements of
        // at least 4 bytes, 12 in all, with 11 following.
        EXPECT_THROW(c.read(p), IncompleteData);
    }
    try {
        Packet p;
        p.deserialize_bool();
    } catch (const IncompleteData& e) {
        EXPECT_STREQ(e.what(), "IncompleteData");
    }
}

TEST(VelkaPacketTest, CountThatFitsIsReturned)
{
    Packet p(Bytes{0x02, 1, 2, 3, 4, 5, 6, 7, 8});
    // The argument is the least number of bytes an element takes. Two elements of four need eight
    // bytes, exactly what follows the count, so this is the tightest input that passes.
    EXPECT_EQ(p.deserialize_count(4), 2u);
}

TEST(VelkaPacketTest, CountAboveTheLimitIsRefusedEvenWhenTheBytesAreThere)
{
    Packet at;
    at.serialize_unsigned(Packet::maxCount);
    Packet over;
    over.serialize_unsigned(Packet::maxCount + 1);
    Bytes fitsBytes(at.data(), at.data() + at.size());
    // Zero bytes are added until even the larger count has one byte per element. Without them the
    // refusal below could come from missing bytes instead of from the limit.
    fitsBytes.resize(fitsBytes.size() + Packet::maxCount + 1, 0);
    Bytes refusedBytes(over.data(), over.data() + over.size());
    refusedBytes.resize(refusedBytes.size() + Packet::maxCount + 1, 0);
    Packet fits(fitsBytes);
    Packet refused(refusedBytes);
    EXPECT_EQ(fits.deserialize_count(1), Packet::maxCount);
    // The exception type tells the two causes apart: InvalidValue for a count above the limit,
    // IncompleteData for one that the remaining bytes cannot hold.
    EXPECT_THROW(refused.deserialize_count(1), velka::internal::InvalidValue);
}

TEST(VelkaPacketTest, StringsAndByteVectorsCarryAnyBytes)
{
    // At 70000 bytes the length prefix itself needs three bytes. Since 7 is odd, i * 7 runs
    // through all 256 byte values in each stretch of 256.
    std::string large(70000, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7);
    // The explicit length 3 matters: built from the literal alone, the string would end at its
    // leading zero byte and be empty.
    const std::string samples[] = {"", std::string("\0\xff\x80", 3), large};
    for (const auto& s : samples) {
        Packet p;
        p.serialize_string(s);
        p.serialize_vector_uint8(Bytes(s.begin(), s.end()));
        EXPECT_EQ(p.deserialize_string(), s);
        EXPECT_EQ(p.deserialize_vector_uint8(), Bytes(s.begin(), s.end()));
        EXPECT_EQ(p.bytesRead(), p.size());
    }
    Packet empty;
    empty.serialize_string("");
    EXPECT_EQ(bytesOf(empty), Bytes{0x00});
}

TEST(VelkaPacketTest, SetsAreWrittenSortedAndReadWithoutDuplicates)
{
    Packet p;
    p.serialize_stringset({"b", "a", "a"});
    EXPECT_EQ(bytesOf(p), (Bytes{0x02, 0x01, 'a', 0x01, 'b'}));
    // Incoming members need not be sorted or distinct. The count 3 covers the repeated "b", which
    // has to be consumed from the packet although it adds nothing to the set.
    Packet q(Bytes{0x03, 0x01, 'b', 0x01, 'a', 0x01, 'b'});
    EXPECT_EQ(q.deserialize_stringset(), (std::set<std::string>{"a", "b"}));
    // Byte-wise order: 0x80 sorts after 'z'.
    Packet r;
    r.serialize_stringset({"\x80", "z"});
    EXPECT_EQ(bytesOf(r), (Bytes{0x02, 0x01, 'z', 0x01, 0x80}));
}

TEST(VelkaPacketTest, BoolsCharsAndBytes)
{
    Packet p;
    p.serialize_bool(true);
    p.serialize_bool(false);
    p.serialize_char('\xfe');
    p.serialize_uint8_t(200);
    EXPECT_EQ(bytesOf(p), (Bytes{0x01, 0x00, 0xFE, 200}));
    // The writer gives 1 for true, but the reader takes other nonzero bytes such as 0x7F as true
    // as well.
    Packet q(Bytes{0x7F, 0x00});
    EXPECT_TRUE(q.deserialize_bool());
    EXPECT_FALSE(q.deserialize_bool());
}

TEST(VelkaPacketTest, FreeOverloadsMatchTheMembers)
{
    Packet p;
    velka::internal::serialize(p, true);
    velka::internal::serialize(p, 2.5f);
    velka::internal::serialize(p, Bytes{9, 8});
    float f = 0;
    std::vector<bool> bits(1);
    // bits[0] is a proxy object of vector<bool> and not a bool&, so this line compiles only while
    // an overload accepts that proxy.
    velka::internal::deserialize(p, bits[0]);
    velka::internal::deserialize(p, f);
    EXPECT_TRUE(bits[0]);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(velka::internal::deserialize<Bytes>(p), (Bytes{9, 8}));
}

TEST(VelkaPacketTest, EraseHeadDropsWhatWasRead)
{
    Packet p(Bytes{1, 2, 3, 4, 5});
    // With nothing read yet there is no head to drop, and the packet keeps its five bytes.
    p.eraseHead();
    EXPECT_EQ(p.size(), 5u);
    p.readRaw(3);
    p.eraseHead();
    EXPECT_EQ(p.size(), 2u);
    // The offset goes back to 0 together with the removal, so the next read starts at the first
    // byte that was not yet read, here 4.
    EXPECT_EQ(p.bytesRead(), 0u);
    EXPECT_EQ(p.readRaw(2), (Bytes{4, 5}));
}

TEST(VelkaPacketTest, AppendAddsAtTheEnd)
{
    Packet p(Bytes{1});
    Packet q(Bytes{2, 3});
    p.append(q);
    const unsigned char raw[] = {4};
    p.append(raw, 1);
    EXPECT_EQ(bytesOf(p), (Bytes{1, 2, 3, 4}));
}

// The buffer grows by itself: copies must own their bytes and keep the read
// offset, a moved-from packet must be empty, and a packet appended to itself
// must not read memory its own growth freed.
// Reading and writing may interleave: a packet that grows after part of it
// was read goes on reading where it stopped, and a reset starts over.
TEST(VelkaPacketTest, ReadPositionSurvivesTheBufferGrowing)
{
    Packet p;
    p.serialize_unsigned(300);
    p.serialize_int(-5);
    EXPECT_EQ(p.deserialize_unsigned(), 300u);
    for (unsigned i = 0; i < 1000; ++i) // several growths
        p.serialize_unsigned(i);
    // 300 took two bytes. The offset is a position in the contents, so it must still be 2 after
    // the growths, with the -5 next in line.
    EXPECT_EQ(p.bytesRead(), 2u);
    EXPECT_EQ(p.deserialize_int(), -5);
    for (unsigned i = 0; i < 1000; ++i)
        ASSERT_EQ(p.deserialize_unsigned(), i);
    EXPECT_EQ(p.bytesLeft(), 0u);

    const Bytes shorter{0x05};
    p.reset(shorter.data(), 1);
    EXPECT_EQ(p.size(), 1u);
    EXPECT_EQ(p.bytesRead(), 0u);
    EXPECT_EQ(p.deserialize_unsigned(), 5u);
    // The new content is one byte long. Bytes from the longer earlier content must not become
    // readable behind it.
    EXPECT_THROW(p.deserialize_unsigned(), IncompleteData);
}

TEST(VelkaPacketTest, CopiesMovesAndSelfAppendKeepTheBytes)
{
    Packet p;
    for (unsigned i = 0; i < 300; ++i) // beyond the first block
        p.serialize_unsigned(i * 1000);
    const Bytes written = bytesOf(p);
    // Reads the first value, 0, so that the offset is no longer at the start and the copies below
    // can be seen to take it over; the assigned packet goes on with 1000.
    p.deserialize_unsigned();

    Packet copy(p);
    EXPECT_EQ(bytesOf(copy), written);
    EXPECT_EQ(copy.bytesRead(), p.bytesRead());
    copy.serialize_uint8_t(9);
    // Writing to the copy must not show up in the original, as it would if both used one buffer.
    EXPECT_EQ(bytesOf(p), written);

    Packet assigned(Bytes{1, 2, 3});
    assigned = p;
    EXPECT_EQ(bytesOf(assigned), written);
    EXPECT_EQ(assigned.deserialize_unsigned(), 1000u);

    Packet moved(std::move(copy));
    EXPECT_EQ(moved.size(), written.size() + 1);
    EXPECT_EQ(copy.size(), 0u); // NOLINT(bugprone-use-after-move): the state after a move is the point
    EXPECT_THROW(copy.deserialize_bool(), IncompleteData);

    Packet self(Bytes{1, 2, 3});
    // Each pass doubles the packet, from 3 bytes to 3 * 2^8 = 768, and the pattern 1, 2, 3 must
    // run through without a break.
    for (int i = 0; i < 8; ++i)
        self.append(self);
    ASSERT_EQ(self.size(), 3u << 8);
    for (unsigned i = 0; i < self.size(); ++i)
        ASSERT_EQ(self.data()[i], i % 3 + 1) << i;
}

TEST(VelkaPacketTest, DumpMarksTheReadOffset)
{
    Packet p(Bytes{'A', 'B'});
    p.deserialize_char();
    testing::internal::CaptureStdout();
    p.dump();
    // One line per byte with its decimal value and character. The dash stands before the next byte
    // to be read, here B, as A was consumed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  65 A\n- 66 B\n");
}

// Unsigned integers share their code with the arcs of object identifiers, so
// an independent encoder is at hand: OID 1.2.<n> is 06 <len> 2A <n's arc>.
TEST(VelkaPacketTest, UnsignedMatchesObjectIdentifierArcsFromOpenssl)
{
    if (progrun::run({"/bin/sh", "-c", "openssl version"}).exit_status != 0)
        GTEST_SKIP() << "openssl command not installed";
    testsupport::TempDir dir;
    // The fixed seed gives the same values in each run, so a failure can be repeated. Shifting by
    // a random 0 to 31 bits spreads the values over short and long encodings, where unshifted
    // numbers would nearly all take five bytes.
    std::mt19937 random(20261216);
    std::vector<unsigned> values = {0, 1, 127, 128, 16383, 16384, 2097151, 2097152, 268435455, 268435456, 4294967295u};
    for (int i = 0; i < 12; ++i)
        values.push_back(random() >> (random() % 32));
    for (unsigned v : values) {
        SCOPED_TRACE(v);
        const std::string file = dir.file("oid.der");
        run(fmt::format("openssl asn1parse -genstr OID:1.2.{} -noout -out {} 2>&1", v, file));
        FILE* f = fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // More than enough: three bytes of header and first arcs plus at most five for the last
        // arc.
        Bytes der(64);
        der.resize(fread(der.data(), 1, der.size(), f));
        fclose(f);
        // Removed after each value, so that a command that fails next time leaves no file to open
        // instead of the previous value's bytes.
        std::remove(file.c_str());
        ASSERT_GE(der.size(), 4u);
        ASSERT_EQ(der[0], 0x06);
        // The first two arcs share one byte, 40 * 1 + 2 = 42 = 0x2A, so the arc under test starts
        // at index 3.
        ASSERT_EQ(der[2], 0x2A);
        EXPECT_EQ(encodeUnsigned(v), Bytes(der.begin() + 3, der.end()));
    }
}

TEST(VelkaPacketTest, FloatsMatchPythonStructPack)
{
    if (progrun::run({"/bin/sh", "-c", "python3 -c ''"}).exit_status != 0)
        GTEST_SKIP() << "python3 not installed";
    std::mt19937 random(7);
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 -0.5f,
                                 3.14159f,
                                 1e-40f,
                                 -1e38f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 20; ++i) {
        // Any 32-bit pattern is a float, which also reaches odd exponents. NaNs are left out
        // because the text passed to Python carries only the word nan and would lose their
        // payload.
        const uint32_t bits = random();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (!std::isnan(f))
            values.push_back(f);
    }
    // Hexadecimal float text is exact, so no decimal rounding comes between the two sides. The
    // quotes are single because the whole script stands in double quotes on the shell command
    // line.
    std::string list;
    for (float f : values)
        list += fmt::format("'{}',", std::isnan(f) ? "nan" : fmt::format("{:a}", static_cast<double>(f)));
    const std::string out =
        run("python3 -c \"import struct\nfor v in [" + list +
            "]: print(struct.pack('>f', float('nan') if v == 'nan' else float.fromhex(v)).hex())\"");
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    // Checked before the loop, which pairs values and lines by index; a script that died early
    // would otherwise lead to reads past the end of lines.
    ASSERT_EQ(lines.size(), values.size()) << out;
    for (size_t i = 0; i < values.size(); ++i) {
        Packet p;
        p.serialize_float(values[i]);
        std::string hex;
        for (unsigned char b : bytesOf(p))
            hex += fmt::format("{:02x}", b);
        EXPECT_EQ(hex, lines[i]) << values[i];
    }
}

} // namespace
