/*
 * Builds CEA-861 extension blocks byte by byte, parses each one and checks the decoded items, the
 * lookups by index and, for some blocks, the printed text. The first byte of a data block holds
 * its tag in the upper three bits and its payload length in the lower five, which is how the byte
 * lists below are to be read. make_cea_block places these lists at offset 4 and fixes the
 * checksum, while tests that need an unusual DTD offset fill the block themselves. Parsed frees
 * the list at the end of a test; the two DTD tests call edid_delete themselves.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "edid_fixtures.h"

using namespace edidtest;

namespace {

// Owns the one-block list for the length of a test. Keep it as a local: a copy would hold the same
// pointer and delete it a second time.
struct Parsed {
    edid* block = nullptr;
    explicit Parsed(const Block& b)
    {
        // The error is checked with EXPECT because the ASSERT macros return from the function,
        // which a constructor does not allow.
        int err = 0;
        block = edid_add_new_block(nullptr, b.data(), 1, &err);
        EXPECT_EQ(err, 0);
    }
    ~Parsed() { edid_delete(block); }
};

// Puts the vendor block's tag byte and the HDMI identifier, low byte first, before the given
// payload. The length covers the three identifier bytes, so a payload of 2 gives 0x60 | 5 = 0x65.
// The payload may hold at most 28 bytes; more would spill into the tag bits.
std::vector<uint8_t> hdmi_vendor(std::vector<uint8_t> after_oui)
{
    const auto tag_and_length = static_cast<uint8_t>(0x60 | (3 + after_oui.size()));
    after_oui.insert(after_oui.begin(), {tag_and_length, 0x03, 0x0C, 0x00});
    return after_oui;
}

TEST(Cea, VideoBlockKeepsKnownCodesAndMarksNative)
{
    // 0x43 is a video block (tag 2) of three codes. 0x90 is the native flag plus code 16, 0x04 is
    // code 4, and 0x6C is code 108, one past the 107 table entries, so it is dropped and the count
    // is 2.
    Parsed p(make_cea_block({0x43, 0x90, 0x04, 0x6C}));
    ASSERT_EQ(cea_number_of_svd(p.block), 2);
    const auto* first = edid_get_svd_format(p.block, 0);
    EXPECT_EQ(first->width, 1920);
    EXPECT_EQ(first->height, 1080);
    EXPECT_EQ(first->refresh, 60);
    EXPECT_EQ(first->native, 1);
    const auto* second = edid_get_svd_format(p.block, 1);
    EXPECT_EQ(second->width, 1280);
    EXPECT_EQ(second->native, 0);
    EXPECT_EQ(edid_get_svd_format(p.block, 2), nullptr);
    EXPECT_EQ(edid_get_svd_format(p.block, -1), nullptr);
}

TEST(Cea, ShortHdmiVendorBlockGivesAddressOnly)
{
    // A length of 5 holds just the identifier and the two address bytes, whose four nibbles 1, 0,
    // 0, 0 are the address. Fields beyond the end keep their defaults: clock 0 and latency -2 for
    // not given.
    Parsed p(make_cea_block(hdmi_vendor({0x10, 0x00})));
    ASSERT_TRUE(edid_is_hdmi(p.block));
    const uint8_t* address = edid_get_source_physical_address(p.block);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ((std::vector<uint8_t>(address, address + 4)), (std::vector<uint8_t>{1, 0, 0, 0}));
    const cea_hdmi_vendor* v = first_hdmi_item(p.block);
    EXPECT_EQ(v->max_tmds_clock, 0);
    EXPECT_EQ(v->video_latency, -2);
    EXPECT_EQ(v->i_audio_latency, -2);
}

TEST(Cea, LatenciesAndHdmiVics)
{
    // Latency 255 and 0, interlaced 11 and 1; then 3D and two HDMI VICs.
    Parsed p(make_cea_block(hdmi_vendor({0x21, 0x00, 0x00, 0x3C, 0xE0, 255, 0, 11, 1, 0x80, 0x40, 2, 1})));
    const cea_hdmi_vendor* v = first_hdmi_item(p.block);
    // The clock byte counts in steps of 5 MHz: 0x3C = 60, and 60 x 5 = 300.
    EXPECT_EQ(v->max_tmds_clock, 300);
    // Byte 255 becomes -1 and byte 0 becomes -2. Other bytes give (byte - 1) x 2 ms, so 11 gives
    // 20 and 1 gives 0.
    EXPECT_EQ(v->video_latency, -1);
    EXPECT_EQ(v->audio_latency, -2);
    EXPECT_EQ(v->i_video_latency, 20);
    EXPECT_EQ(v->i_audio_latency, 0);
    EXPECT_EQ(v->present_3d, 1);
    EXPECT_EQ(v->hdmi_vic[0], 2);
    EXPECT_EQ(v->hdmi_vic[1], 1);
    // HDMI VICs map onto entries of the CEA table: VIC 2 is code 94, at index 93. The result
    // points into the table itself, hence the pointer comparison.
    const auto* format = edid_get_hdmi_format(p.block, 0);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format, &cea_formats[94 - 1]);
    EXPECT_EQ(format->refresh, 25);
    // Index 2 is past the two codes present, and index 4 is past the four slots of the array.
    EXPECT_EQ(edid_get_hdmi_format(p.block, 2), nullptr);
    EXPECT_EQ(edid_get_hdmi_format(p.block, -1), nullptr);
    EXPECT_EQ(edid_get_hdmi_format(p.block, 4), nullptr);
}

TEST(Cea, HdmiVicCountAndValuesStayInTheirBounds)
{
    // The count says 7; only four slots exist, and VIC 9 has no entry.
    Parsed p(make_cea_block(hdmi_vendor({0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0xE0, 9, 3, 4, 1, 2, 2, 2})));
    // 0x20 announces the video fields without latencies, so they follow at once. The top three
    // bits of 0xE0 give the count 7, and the first four codes are stored.
    const cea_hdmi_vendor* v = first_hdmi_item(p.block);
    EXPECT_EQ((std::vector<uint8_t>(v->hdmi_vic, v->hdmi_vic + 4)), (std::vector<uint8_t>{9, 3, 4, 1}));
    // A stored code without a table entry gives null but keeps its index, so VIC 3 is still found
    // at index 1 as code 93.
    EXPECT_EQ(edid_get_hdmi_format(p.block, 0), nullptr);
    EXPECT_EQ(edid_get_hdmi_format(p.block, 1), &cea_formats[93 - 1]);
    const std::string text = print_list(p.block);
    EXPECT_NE(text.find("       HDMI VIC: 9 Unknown\n"), std::string::npos) << text;

    // VICs that do not all fit in the payload are not taken.
    Parsed cut(make_cea_block(hdmi_vendor({0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x60, 1, 2})));
    // 0x60 announces three codes while two bytes remain, so the whole list is refused, not just
    // the missing code.
    EXPECT_EQ(edid_get_hdmi_format(cut.block, 0), nullptr);
}

TEST(Cea, IgnoredAndRepeatedBlocks)
{
    // Vendor block with the HDMI identifier but 4 bytes; extended tag 5;
    // two speaker allocations; a video capability block.
    Parsed p(make_cea_block(
        {0x64, 0x03, 0x0C, 0x00, 0x10, 0xE2, 0x05, 0x40, 0x83, 0x01, 0, 0, 0x83, 0x4F, 0, 0, 0xE2, 0x00, 0x40}));
    // The identifier alone does not make the block HDMI: a length of 4 leaves one payload byte,
    // and the address needs two.
    EXPECT_FALSE(edid_is_hdmi(p.block));
    EXPECT_EQ(edid_get_source_physical_address(p.block), nullptr);
    // With two speaker blocks the getter answers from the first (0x01, FL/FR), while the printout
    // lists both. 0x4F sets bits 6, 3, 2, 1 and 0, printed from the highest down.
    const uint8_t* speakers = edid_get_speaker_allocation(p.block);
    ASSERT_NE(speakers, nullptr);
    EXPECT_EQ((std::vector<uint8_t>(speakers, speakers + 7)), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0}));
    // Extended tag 0 is the video capability block; bit 6 of its 0x40 reports selectable
    // quantization.
    EXPECT_EQ(edid_support_quantization(p.block), 1);
    const std::string text = print_list(p.block);
    EXPECT_NE(text.find("Speaker Allocation block\n    Speaker placement: FL/FR\n    Speaker placement: RLC/RRC RL/RR "
                        "FC LFE FL/FR\n"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("    Prefered video format over-/under-scan behavior: Not supported, refer to CE or IT fields\n"),
        std::string::npos)
        << text;
}

TEST(Cea, DtdOffsetDecidesWhatIsRead)
{
    // Offsets 0 and 2 give no DTDs. Offset 4 means no data blocks, with DTDs starting right after
    // the header: 124 / 18 gives 6. From 110 exactly 18 bytes remain in the block, from 111 only
    // 17.
    struct Case {
        uint8_t d;
        int dtds;
    } cases[] = {{0, 0}, {2, 0}, {4, 6}, {111, 0}, {110, 1}};
    for (const auto& c : cases) {
        Block b{};
        b[0] = 0x02;
        b[1] = 3;
        b[2] = c.d;
        // Video data block bytes that must not be read when d < 5, then
        // non-zero DTD clocks everywhere.
        for (int i = 4; i < 127; ++i)
            b[i] = 0x41;
        fix_checksum(b);
        int err = 0;
        edid* block = edid_add_new_block(nullptr, b.data(), 1, &err);
        ASSERT_EQ(err, 0);
        EXPECT_EQ(cea_number_of_dtd(block), c.dtds) << int(c.d);
        if (c.d < 5) {
            EXPECT_EQ(cea_number_of_svd(block), 0) << int(c.d);
        }
        edid_delete(block);
    }
}

// One index runs through the whole list: the base block's DTD is 0 and those of the CEA block are
// 1 and 2.
TEST(Cea, DtdsCountAcrossBlocks)
{
    Block base = base_block();
    // The first two bytes are the pixel clock, low byte first, in units of 10 kHz: 0x3A02 = 14850,
    // or 148.5 MHz.
    const uint8_t dtd[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                             0x2C, 0x45, 0x00, 0x55, 0x50, 0x21, 0,    0,    0x1E};
    std::memcpy(base.data() + 54, dtd, 18);
    fix_checksum(base);
    Block cea{};
    cea[0] = 0x02;
    // Offset 4 places the first DTD directly behind the header, with no data blocks between.
    cea[2] = 4;
    std::memcpy(cea.data() + 4, dtd, 18);
    cea[4 + 18 + 2] = 0x99; // second DTD (clock 0x0100)
    cea[4 + 18 + 1] = 0x01;
    fix_checksum(cea);
    int err = 0;
    edid* list = edid_add_new_block(nullptr, base.data(), 0, &err);
    list = edid_add_new_block(list, cea.data(), 1, &err);
    ASSERT_EQ(err, 0);
    ASSERT_NE(edid_get_dtd(list, 0), nullptr);
    EXPECT_EQ(edid_get_dtd(list, 0)->pixel_clock, 14850);
    EXPECT_EQ(edid_get_dtd(list, 0)->h_active, 1920);
    EXPECT_EQ(edid_get_dtd(list, 0)->v_active, 1080);
    EXPECT_EQ(edid_get_dtd(list, 1)->pixel_clock, 14850);
    EXPECT_EQ(edid_get_dtd(list, 2)->pixel_clock, 0x100);
    // The 18 bytes after the second DTD are zero. A zero clock is not a timing, so index 3 finds
    // nothing.
    EXPECT_EQ(edid_get_dtd(list, 3), nullptr);
    EXPECT_EQ(edid_get_dtd(list, -1), nullptr);
    edid_delete(list);
}

TEST(Cea, AudioBlockPrintsFormatsRatesAndSizes)
{
    // 0x26 holds 6 bytes, two descriptors of three. 0x09 is format 1 with 1 + 1 channels, and 0x7F
    // sets all seven rates. 0x15 is format 2 with 5 + 1 channels, and its last byte counts in
    // steps of 8: 0x50 = 80 gives 640.
    Parsed p(make_cea_block({0x26, 0x09, 0x7F, 0x07, 0x15, 0x07, 0x50}));
    const std::string text = print_list(p.block);
    EXPECT_NE(text.find("Audio block\n    Format: Linear PCM\n    Max channels: 2\n"
                        "    Sampling frequency: 192kHz 176.4kHz 96kHz 88.2kHz 48kHz 44.1kHz 32kHz\n"
                        "    Sample size: 24bit 20bit 16bit\n"
                        "    Format: AC-3\n    Max channels: 6\n    Sampling frequency: 48kHz 44.1kHz 32kHz\n"
                        "  Maximum bit rate: 640 bits/sec\n"),
              std::string::npos)
        << text;
}

} // namespace
