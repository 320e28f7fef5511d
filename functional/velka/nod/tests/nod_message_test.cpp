#include "nod/nod_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::basic_string<unsigned char>;

Bytes bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// The header of one attribute: type and length, big-endian.
std::string attr(unsigned type, unsigned length)
{
    return {static_cast<char>(type >> 8), static_cast<char>(type), static_cast<char>(length >> 8),
            static_cast<char>(length)};
}

int parseError(const Bytes& datagram)
{
    try {
        NodMessage message(datagram.data(), static_cast<unsigned>(datagram.size()));
        return 0;
    } catch (int e) {
        return e;
    }
}

TEST(NodMessage, MalformedDatagramsGiveTheirErrorCodes)
{
    const std::string probe("NOD\x01", 4);
    const struct {
        const char* what;
        std::string datagram;
        int error;
    } cases[] = {
        {"bare probe", probe, 0},
        {"three bytes", "NOD", 1},
        {"over 1284 bytes", probe + std::string(1281, '\0'), 1},
        {"bad magic", std::string("NOX\x01", 4), 2},
        {"length field 1277", probe + attr(16, 1277) + std::string(1276, 'a'), 3},
        {"value past the end", probe + attr(16, 8) + "abc", 4},
        {"half a header", probe + std::string("\x00\x10", 2), 4},
        // Types 17 and 18 take the four bytes after their header whatever
        // their length says, as long as those lie in the datagram.
        {"device type of 2 bytes", probe + attr(17, 2) + std::string(4, '\0'), 0},
        {"device type of 8 bytes", probe + attr(17, 8) + std::string(8, '\0'), 0},
        {"number of 0 bytes", probe + attr(18, 0) + std::string(4, '\0'), 0},
        {"number of 0 bytes at the end", probe + attr(18, 0), 4},
        {"device type of 2 bytes at the end", probe + attr(17, 2) + std::string(2, '\0'), 4},
        {"unknown type skipped", probe + attr(99, 3) + "xyz" + std::string(1, '\0'), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseError(bytes(c.datagram)), c.error) << c.what;

    // Only stored attributes count toward the limit: past 15 of them, any
    // further attribute is refused.
    std::string skipped = probe;
    for (int i = 0; i < 100; ++i)
        skipped += attr(99, 0);
    EXPECT_EQ(parseError(bytes(skipped)), 0);
    std::string stored = probe;
    for (int i = 0; i < 16; ++i)
        stored += attr(17, 4) + std::string(4, '\0');
    EXPECT_EQ(parseError(bytes(stored)), 0);
    EXPECT_EQ(parseError(bytes(stored + attr(99, 0))), 5);
}

TEST(NodMessage, NumbersAreTheFourBytesAfterTheirHeader)
{
    const std::string datagram = std::string("NOD\x01", 4) + attr(17, 2) + std::string("\0\0\0\x05", 4) + attr(16, 3) +
                                 std::string("abc\0", 4) + attr(18, 0) + std::string("\0\0\x01\x02", 4);
    const Bytes b = bytes(datagram);
    NodMessage parsed(b.data(), static_cast<unsigned>(b.size()));
    ASSERT_NE(parsed.get_attribute(NodMessage::NOD_ATTR_DEVICE_TYPE), nullptr);
    EXPECT_EQ(parsed.get_attribute(NodMessage::NOD_ATTR_DEVICE_TYPE)->number, 5u);
    ASSERT_NE(parsed.get_attribute(NodMessage::NOD_ATTR_NUMBER), nullptr);
    EXPECT_EQ(parsed.get_attribute(NodMessage::NOD_ATTR_NUMBER)->number, 0x102u);
    const auto* name = parsed.get_attribute(NodMessage::NOD_ATTR_NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->value), name->length), "abc");
}

TEST(NodMessage, IndicationRoundTripsWithPaddingAndFirstAttributeKept)
{
    NodMessage built(NodMessage::NOD_IND);
    built.add_attribute_u32(NodMessage::NOD_ATTR_DEVICE_TYPE, 4);
    built.add_attribute(NodMessage::NOD_ATTR_NAME, 5, "1.2.3");
    built.add_attribute_u32(NodMessage::NOD_ATTR_DEVICE_TYPE, 7);
    const std::string expected = std::string("NOD\x02", 4) + attr(17, 4) + std::string("\0\0\0\x04", 4) + attr(16, 5) +
                                 std::string("1.2.3\0\0\0", 8) + attr(17, 4) + std::string("\0\0\0\x07", 4);
    ASSERT_EQ(Bytes(built.data(), built.length()), bytes(expected));

    NodMessage parsed(built.data(), built.length());
    EXPECT_STREQ(parsed.get_opcode_str(), "ind");
    ASSERT_NE(parsed.get_attribute(NodMessage::NOD_ATTR_DEVICE_TYPE), nullptr);
    EXPECT_EQ(parsed.get_attribute(NodMessage::NOD_ATTR_DEVICE_TYPE)->number, 4u);
    const auto* name = parsed.get_attribute(NodMessage::NOD_ATTR_NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->value), name->length), "1.2.3");
    EXPECT_EQ(parsed.get_attribute(NodMessage::NOD_ATTR_NUMBER), nullptr);
}

TEST(NodMessage, AttributesMustFitTheDatagram)
{
    const std::string longest(NodMessage::maxAttributeLength, 'n');
    NodMessage fits(NodMessage::NOD_IND);
    fits.add_attribute(NodMessage::NOD_ATTR_NAME, static_cast<unsigned short>(longest.size()), longest.data());
    EXPECT_EQ(fits.length(), NodMessage::maxLength);

    NodMessage full(NodMessage::NOD_IND);
    full.add_attribute_u32(NodMessage::NOD_ATTR_DEVICE_TYPE, 4);
    try {
        full.add_attribute(NodMessage::NOD_ATTR_NAME, static_cast<unsigned short>(longest.size()), longest.data());
        ADD_FAILURE() << "no room was left";
    } catch (int e) {
        EXPECT_EQ(e, 9);
    }
    EXPECT_STREQ(NodMessage(NodMessage::NOD_PROBE).get_opcode_str(), "probe");
}

} // namespace
