/*
 * Exercises the parser on hand-made EDID blocks: base block checks and fields, block maps, copying
 * and the GTF calculation. The block tests start from base_block, change some bytes and call
 * fix_checksum last, since a stale checksum would be reported before the change under test is
 * reached. The lists are held in a List, which frees all blocks through the head, so pointers
 * returned by getters are used only while it lives. The GTF tests need no list and work on an
 * array of outputs.
 */
#include <cstring>

#include <climits>

#include <gtest/gtest.h>

#include "edid_fixtures.h"

using namespace edidtest;

namespace {

// Lets unique_ptr free a list through edid_delete, which takes the head.
struct ListDeleter {
    void operator()(edid* list) const { edid_delete(list); }
};
using List = std::unique_ptr<edid, ListDeleter>;

// Parses one block as block 0 of a new list. The result is null if the block was refused, but a
// block of an unsupported version is returned together with an error, so callers check both.
List parse(const Block& b, int* err)
{
    return List(edid_add_new_block(nullptr, b.data(), 0, err));
}

// Writes a text descriptor into one of the four 18-byte slots that start at byte 54; slot 1 starts
// at 72. The zeroed first bytes mark it as a descriptor, not a timing. The text may have at most
// 13 characters, and the rest is filled with spaces. The caller must fix the checksum afterwards.
void put_descriptor(Block& b, int slot, uint8_t tag, const char* text)
{
    uint8_t* d = b.data() + 54 + 18 * slot;
    std::memset(d, 0, 18);
    d[3] = tag;
    std::memset(d + 5, ' ', 13);
    std::memcpy(d + 5, text, std::strlen(text));
}

TEST(EdidBlock, ChecksumHeaderAndTagAreCheckedBeforeAnythingIsAdded)
{
    int err = 0;
    Block bad_sum = base_block();
    // Moves the checksum off by one and leaves the rest of the block valid.
    bad_sum[127] = static_cast<uint8_t>(bad_sum[127] + 1);
    EXPECT_EQ(parse(bad_sum, &err), nullptr);
    EXPECT_EQ(err, EDID_ERR_CHECKSUM);

    Block bad_header = base_block();
    bad_header[3] = 0xFE;
    // Without a right checksum the parser would report that error and never get to the header.
    fix_checksum(bad_header);
    EXPECT_EQ(parse(bad_header, &err), nullptr);
    EXPECT_EQ(err, EDID_ERR_HEADER);

    Block unknown{};
    unknown[0] = 0x10;
    fix_checksum(unknown);
    List list = parse(base_block(), &err);
    ASSERT_EQ(err, 0);
    edid* head = list.get();
    // A refused block leaves the list as it was: the same head comes back and nothing is linked
    // behind it, so the List still owns the whole chain.
    EXPECT_EQ(edid_add_new_block(head, unknown.data(), 1, &err), head);
    EXPECT_EQ(err, EDID_ERR_UNKNOWN_TYPE);
    EXPECT_EQ(head->next, nullptr);
    EXPECT_STREQ(edid_error_str(err), "unknown edid type");
    EXPECT_STREQ(edid_error_str(-9), "unknown error");
}

// This error differs from the others: the block is added although err is set, holding the
// identification but none of the later fields.
TEST(EdidBlock, UnsupportedVersionIsAddedWithOnlyItsIdentification)
{
    for (auto [version, revision] : {std::pair{1, 0}, std::pair{2, 0}}) {
        Block b = base_block();
        b[18] = static_cast<uint8_t>(version);
        b[19] = static_cast<uint8_t>(revision);
        // The size bytes are filled, and base_block sets the digital bit, so the zeros expected
        // below show that these bytes were not read.
        b[21] = 52;
        b[22] = 32;
        fix_checksum(b);
        int err = 0;
        List list = parse(b, &err);
        EXPECT_EQ(err, EDID_ERR_NOT_SUPPORTED);
        ASSERT_NE(list, nullptr);
        const auto* b0 = reinterpret_cast<const edid_block0*>(list.get());
        EXPECT_STREQ(b0->manufacturer, "DEL");
        EXPECT_EQ(b0->version, version);
        EXPECT_EQ(b0->size_known, 0);
        EXPECT_EQ(edid_is_digital(list.get()), 0);
    }
}

TEST(EdidBlock, StandardTimingsAndNameDescriptor)
{
    Block b = base_block();
    // The width is (byte + 31) x 8: 0xD1 = 209 gives 1920 and 0x81 = 129 gives 1280. The top two
    // bits of the second byte select the aspect, 3 for 16:9 and 2 for 5:4, and the low six bits
    // count from 60 Hz.
    b[38] = 0xD1;
    b[39] = 0xC0;
    b[40] = 0x81;
    b[41] = 0x80;
    put_descriptor(b, 1, 0xFC, "ABC\n");
    fix_checksum(b);
    int err = 0;
    List list = parse(b, &err);
    ASSERT_EQ(err, 0);
    const auto* first = edid_get_standard_timing(list.get(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->h_active, 1920);
    EXPECT_EQ(first->aspect, EDID_ASPECT_16_9);
    EXPECT_EQ(first->refresh, 60);
    const auto* second = edid_get_standard_timing(list.get(), 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->h_active, 1280);
    EXPECT_EQ(second->aspect, EDID_ASPECT_5_4);
    // The six remaining pairs are 0x01 0x01, the mark of an unused slot, and are not counted.
    EXPECT_EQ(edid_get_standard_timing(list.get(), 2), nullptr);
    EXPECT_EQ(edid_get_standard_timing(list.get(), -1), nullptr);
    // The newline ends the text, so neither it nor the padding after it is part of the name.
    EXPECT_STREQ(edid_get_monitor_name(list.get()), "ABC");
    EXPECT_EQ(edid_get_monitor_serial_number(list.get()), nullptr);
}

TEST(EdidBlock, ScreenSizeAndAspect)
{
    // Sizes are in cm and the diagonal in whole inches: 40 x 30 has a diagonal of 50 cm, 19.7
    // inches, rounded to 20. The 9 x 7 case reports diagonal 0 but still gets an aspect, as 9 / 7
    // = 1.29 is close to 5:4.
    struct Case {
        uint8_t h, v;
        int diagonal, aspect;
    } cases[] = {{52, 32, 24, EDID_ASPECT_16_10},
                 {9, 7, 0, EDID_ASPECT_5_4},
                 {0, 0, 0, EDID_ASPECT_UNKNOWN},
                 {60, 34, 27, EDID_ASPECT_16_9},
                 {40, 30, 20, EDID_ASPECT_4_3}};
    for (const auto& c : cases) {
        Block b = base_block();
        b[21] = c.h;
        b[22] = c.v;
        fix_checksum(b);
        int err = 0;
        List list = parse(b, &err);
        EXPECT_EQ(edid_get_screen_size(list.get()), c.diagonal) << int(c.h) << "x" << int(c.v);
        EXPECT_EQ(edid_get_image_aspect_ratio(list.get()), c.aspect) << int(c.h) << "x" << int(c.v);
    }
    // A ratio must be near a known one: 1.466 falls between 4:3 and 16:10, and 1.689 between 16:10
    // and 16:9. A zero width gives NONE, which is a different value from UNKNOWN.
    EXPECT_EQ(getAspectRatio(1466, 1000), EDID_ASPECT_UNKNOWN);
    EXPECT_EQ(getAspectRatio(1689, 1000), EDID_ASPECT_UNKNOWN);
    EXPECT_EQ(getAspectRatio(0, 10), EDID_ASPECT_NONE);
    EXPECT_STREQ(edid_aspect_str(getAspectRatio(1466, 1000)), "?:?");
    EXPECT_EQ(edid_get_image_aspect_ratio(nullptr), EDID_ASPECT_UNKNOWN);
}

TEST(EdidBlock, RangeLimitsWithSecondaryCurve)
{
    Block b = base_block();
    uint8_t* d = b.data() + 54 + 18 * 2;
    // The clock byte counts in 10 MHz: 15 gives 150. For the curve, 20 is the start frequency
    // halved, 80 and 40 are C and J doubled, and M is stored low byte first: 0x0258 = 600.
    const uint8_t range[18] = {0, 0, 0, 0xFD, 0, 50, 75, 30, 80, 15, 0x02, 0, 20, 80, 0x58, 0x02, 128, 40};
    std::memcpy(d, range, sizeof range);
    fix_checksum(b);
    int err = 0;
    List list = parse(b, &err);
    const auto* r = edid_get_range_limits(list.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->max_pixel_clock, 150);
    EXPECT_EQ(r->secondary_formula, 0);
    EXPECT_EQ(r->start_frequency, 40);
    EXPECT_EQ(r->c, 40);
    EXPECT_EQ(r->m, 600);
    EXPECT_EQ(r->k, 128);
    EXPECT_EQ(r->j, 20);
    const std::string text = print_list(list.get());
    EXPECT_NE(text.find("    Secondary timing formula:\n    Start frequency: 40 kHz\n    C  : 40\n"), std::string::npos)
        << text;
}

// Byte n of the first map gives the tag of block n + 1, so byte 1 describes block 2. The second
// map sits at block 128 and its byte 1 describes block 129.
TEST(EdidBlockMap, TagsAndSearchAcrossBothMaps)
{
    Block map1{};
    map1[0] = 0xF0;
    map1[1] = 0x02;
    map1[2] = 0x40;
    map1[3] = 0x02;
    fix_checksum(map1);
    Block map2{};
    map2[0] = 0xF0;
    map2[1] = 0x02;
    fix_checksum(map2);

    int err = 0;
    List without = parse(base_block(), &err);
    // The search answers 0 when nothing is found, which cannot be mistaken for a hit because block
    // 0 is the base block. The tag lookup answers -1.
    EXPECT_EQ(edid_next_block_index_of_type(without.get(), 0, 0x02), 0);
    EXPECT_EQ(edid_get_extension_block_tag(without.get(), 2), -1);

    List list = parse(base_block(), &err);
    edid_add_new_block(list.get(), map1.data(), 1, &err);
    edid_add_new_block(list.get(), map2.data(), 128, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(edid_get_extension_block_tag(list.get(), 2), 0x02);
    EXPECT_EQ(edid_get_extension_block_tag(list.get(), 3), 0x40);
    // A zero entry in the map counts as no tag. Block 128 is the second map itself and is not
    // described by an entry.
    EXPECT_EQ(edid_get_extension_block_tag(list.get(), 5), -1);
    EXPECT_EQ(edid_get_extension_block_tag(list.get(), 128), -1);
    EXPECT_EQ(edid_get_extension_block_tag(list.get(), 129), 0x02);
    EXPECT_EQ(edid_next_block_index_of_type(list.get(), 0, 0x02), 2);
    EXPECT_EQ(edid_next_block_index_of_type(list.get(), 3, 0x02), 4);
    // The first map has no further match after block 4, so the search goes on into the second map.
    EXPECT_EQ(edid_next_block_index_of_type(list.get(), 5, 0x02), 129);
    EXPECT_EQ(edid_next_block_index_of_type(list.get(), 2, 0x70), 0);
    EXPECT_EQ(edid_next_block_index_of_type(list.get(), 255, 0x02), 0);
    const std::string text = print_list(list.get());
    EXPECT_NE(text.find("Block Map EDID:\nExtension tag for block 2 : 0x02 - CEA-861-D\n"
                        "Extension tag for block 3 : 0x40 - DVI feature data\n"
                        "Extension tag for block 4 : 0x02 - CEA-861-D\n\n"),
              std::string::npos)
        << text;
}

TEST(EdidList, CopyIsDeepAndQuestionsOnAnEmptyListAreNeutral)
{
    Block b = base_block();
    put_descriptor(b, 0, 0xFF, "SN123\n");
    fix_checksum(b);
    int err = 0;
    List list = parse(b, &err);
    List copy(edid_copy(list.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), list.get());
    // The original is freed before the copy is read, so a copy that still pointed into the
    // original would be caught here, most plainly under a memory checker.
    list.reset();
    ASSERT_NE(edid_get_monitor_serial_number(copy.get()), nullptr);
    EXPECT_STREQ(edid_get_monitor_serial_number(copy.get())->text, "SN123");

    // A null list is a valid argument for these calls: counts and sizes are 0 and pointers are
    // null.
    EXPECT_EQ(edid_number_of_extension_blocks(nullptr), 0);
    EXPECT_EQ(edid_get_monitor_name(nullptr), nullptr);
    EXPECT_EQ(edid_get_dtd(nullptr, 0), nullptr);
    EXPECT_EQ(edid_get_screen_size(nullptr), 0);
    EXPECT_EQ(edid_delete(nullptr), nullptr);
    std::string text;
    console_output channel{append_print, nullptr, nullptr, reinterpret_cast<uintptr_t>(&text), 0};
    block0_print(&channel, nullptr);
    EXPECT_EQ(text, "Edid block 0 not parsed\n");
}

// With the default curve the vertical polarity is positive and the horizontal negative; another
// curve swaps them. The arguments after the refresh rate are M, doubled C, K and doubled J.
TEST(EdidGtf, DefaultCurveMatchesTheFormula)
{
    int32_t out[EDID_GTF_OUTPUTS];
    ASSERT_EQ(edid_calc_gtf_timings(1920, 1080, 60, 600, 80, 128, 40, out), 0);
    EXPECT_EQ(out[9], 1);   // vertical sync polarity
    EXPECT_EQ(out[15], -1); // horizontal sync polarity
    EXPECT_EQ(out[11], 1);
    EXPECT_EQ(out[12], 3);
    EXPECT_EQ(out[4], 1920);
    EXPECT_EQ(out[5], 1080);
    for (int zero : {3, 10, 14, 16, 20})
        EXPECT_EQ(out[zero], 0) << zero;

    ASSERT_EQ(edid_calc_gtf_timings(1280, 720, 50, 300, 60, 100, 20, out), 0);
    EXPECT_EQ(out[9], -1);
    EXPECT_EQ(out[15], 1);
}

// The function returns -1 instead of dividing by zero or overflowing. In the case with 198, C is
// 99 and the duty cycle 99 percent, so the blanking would be 99 / (100 - 99) = 99 times the width,
// far beyond 32 bits.
TEST(EdidGtf, ZeroDivisorsAreRefusedNotComputed)
{
    int32_t out[EDID_GTF_OUTPUTS] = {};
    EXPECT_EQ(edid_calc_gtf_timings(1920, 1080, 0, 600, 80, 128, 40, out), -1);
    // The GTF line period is divided by the line count plus 1, which is zero for -1 lines.
    EXPECT_EQ(edid_calc_gtf_timings(1920, -1, 60, 600, 80, 128, 40, out), -1);
    // C' = 100 at a zero gradient: the blanking quotient divides by 100 - duty = 0.
    EXPECT_EQ(edid_calc_gtf_timings(1920, 1080, 60, 0, 200, 256, 0, out), -1);
    // A curve that makes the blanking absurd is refused instead of overflowing.
    EXPECT_EQ(edid_calc_gtf_timings(2000000000, 1080, 60, 0, 198, 256, 0, out), -1);
    // Line counts at the ends of the int range.
    EXPECT_EQ(edid_calc_gtf_timings(1920, INT_MAX, 60, 600, 80, 128, 40, out), -1);
    EXPECT_EQ(edid_calc_gtf_timings(1920, INT_MIN, 60, 600, 80, 128, 40, out), -1);
}

} // namespace
