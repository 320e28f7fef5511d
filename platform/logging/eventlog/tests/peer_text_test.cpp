#include "eventlog/peer_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PeerText, ShowsEveryByteWithinTheLimit)
{
    const struct {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string shown;
    } cases[] = {
        {"printable text as it is", "W-azimuth", 256, "W-azimuth"},
        {"empty", "", 256, ""},
        {"a line end cannot start a line of its own", "a\nforged: line", 256, "a\\x0aforged: line"},
        {"terminal escape and carriage return", "\x1b[2J\r", 256, "\\x1b[2J\\x0d"},
        {"a backslash cannot fake an escape", "\\x0a", 256, "\\\\x0a"},
        {"bytes above ASCII and NUL", std::string("\xff\0z", 3), 256, "\\xff\\x00z"},
        {"exactly the limit is not cut", std::string(8, 'a'), 8, "aaaaaaaa"},
        {"one over the limit is cut with its mark", std::string(9, 'a'), 8, "aaaaa..."},
        {"an escape is never split by the cut", "abcd\x01z", 8, "abcd..."},
        {"an escape that ends the text may fill the limit", "abcd\x01", 8, "abcd\\x01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evlog::peerText(c.text, c.limit), c.shown);
    }
}

TEST(PeerText, AMegabyteFromAPeerBecomesAShortLine)
{
    const std::string shown = evlog::peerText(std::string(1 << 20, '\n'));
    EXPECT_EQ(shown.size(), evlog::kPeerTextLimit - 1);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    EXPECT_EQ(shown.find('\n'), std::string::npos);
}

} // namespace
