// The parser against edid-decode on real EDIDs, and the GTF against
// `edid-decode --gtf`.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "edid_fixtures.h"
#include "testsupport/text_pattern.h"

using namespace edidtest;

namespace {

const char* const EDID_DIR = "/usr/libexec/installed-tests/colord";
const char* const EDID_DECODE = "/usr/bin/edid-decode";

// Runs a command through the shell and returns its standard output. A failed start gives an empty
// string and the exit status is not looked at, so a failing tool shows up as patterns that do not
// match. Callers put paths in single quotes, so a path must not contain one.
std::string run(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    size_t n;
    // Appending by length keeps zero bytes and needs no terminator in the buffer.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

// A file that cannot be opened gives an empty vector rather than an error.
std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using testsupport::search_all;

// Returns capture group 1 of the first match, so the pattern must contain a group. No match gives
// an empty string, which the tests use to tell that edid-decode did not print a line.
std::string first(const std::string& text, const char* pattern)
{
    const auto m = testsupport::search(text, pattern);
    return m ? (*m)[1].str() : std::string();
}

// Holds both views of one file: the text from edid-decode and the parsed list, which it owns. The
// list starts as null so that a test skipped before parsing can still be torn down; edid_delete
// accepts null.
struct Decoded {
    std::string path;
    std::string text;
    edid* list = nullptr;
    ~Decoded() { edid_delete(list); }
};

// Each test of this fixture runs once per file named at the instantiation below and compares the
// two views held in d.
class RealEdid : public ::testing::TestWithParam<const char*> {
protected:
    // A skip or a fatal failure here keeps the test body from running, so the bodies may rely on a
    // list that is not null. Machines without the tool or the sample files skip instead of
    // failing.
    void SetUp() override
    {
        if (access(EDID_DECODE, X_OK) != 0)
            GTEST_SKIP() << "edid-decode is not installed";
        d.path = std::string(EDID_DIR) + "/" + GetParam();
        if (!std::filesystem::exists(d.path))
            GTEST_SKIP() << d.path << " is missing (package colord-tests)";
        d.text = run(std::string(EDID_DECODE) + " '" + d.path + "' 2>/dev/null");
        int err = 0;
        d.list = parse_all(read_file(d.path), &err);
        ASSERT_EQ(err, 0);
        // An empty read would give a null list with err still 0, so the error check alone is not
        // enough.
        ASSERT_NE(d.list, nullptr);
    }
    Decoded d;
};

TEST_P(RealEdid, IdentificationAndBasicParameters)
{
    // The cast relies on the head of the list being the base block. Other blocks carry a different
    // structure behind the same edid header.
    const auto* b = reinterpret_cast<const edid_block0*>(d.list);
    EXPECT_EQ(b->manufacturer, first(d.text, R"(Manufacturer: (\w+))"));
    EXPECT_EQ(std::to_string(b->product_code), first(d.text, R"(Model: (\d+))"));
    // edid-decode leaves out a zero serial number and a zero week.
    const std::string serial_text = first(d.text, R"(Serial Number: (\d+))");
    EXPECT_EQ(std::to_string(b->serial_number), serial_text.empty() ? "0" : serial_text);
    const std::string week = first(d.text, R"(Made in: week (\d+))");
    EXPECT_EQ(std::to_string(b->week), week.empty() ? "0" : week);
    EXPECT_EQ(std::to_string(b->year), first(d.text, R"(Made in: (?:week \d+ of )?(\d+))"));
    EXPECT_EQ(std::to_string(b->version) + "." + std::to_string(b->revision),
              first(d.text, R"(Version & Revision: (\d\.\d))"));
    EXPECT_EQ(edid_is_digital(d.list), d.text.find("Digital display") != std::string::npos);
    EXPECT_EQ(std::to_string(edid_get_screen_size_width(d.list)) + " cm x " +
                  std::to_string(edid_get_screen_size_height(d.list)) + " cm",
              first(d.text, R"(Maximum image size: (\d+ cm x \d+ cm))"));
    // A missing line means no extensions, so it is compared as 0.
    EXPECT_EQ(std::to_string(edid_number_of_extension_blocks(d.list)),
              first(d.text, R"(Extension blocks: (\d+))").empty() ? "0" : first(d.text, R"(Extension blocks: (\d+))"));

    // Chromaticity to the nearest thousandth.
    const auto coords = search_all(d.text, R"((Red|Green|Blue|White) *: (0\.\d+), (0\.\d+))");
    // The loop below indexes four matches, so a different count must stop the test first.
    ASSERT_EQ(coords.size(), 4u);
    // The parser keeps x and y pairs as whole thousandths in the order red, green, blue, white,
    // the same order as the matches. A printed 0.640 becomes 640.0, and a difference of 1 leaves
    // room for rounding.
    for (size_t i = 0; i < 4; ++i)
        for (int xy = 0; xy < 2; ++xy)
            EXPECT_NEAR(b->chromaticity[2 * i + xy], std::stod(coords[i][2 + xy].str()) * 1000.0, 1.0)
                << coords[i][0].str();

    // Absent on both sides counts as equal: a null name or serial number is compared as the empty
    // string that first returns without a match.
    const char* name = edid_get_monitor_name(d.list);
    EXPECT_EQ(name ? name : "", first(d.text, R"(Display Product Name: '([^']*)')"));
    const edid_string* serial = edid_get_monitor_serial_number(d.list);
    EXPECT_EQ(serial ? serial->text : "", first(d.text, R"(Display Product Serial Number: '([^']*)')"));
    const edid_range_limits* range = edid_get_range_limits(d.list);
    const std::string ranges = first(d.text, R"(Monitor ranges \(GTF\): (.*))");
    // The whole line is rebuilt from the parsed limits, so a wrong unit or swapped minimum and
    // maximum shows as a text difference.
    if (range) {
        EXPECT_EQ(ranges, std::to_string(range->min_v_rate) + "-" + std::to_string(range->max_v_rate) + " Hz V, " +
                              std::to_string(range->min_h_rate) + "-" + std::to_string(range->max_h_rate) +
                              " kHz H, max dotclock " + std::to_string(range->max_pixel_clock) + " MHz");
    } else {
        // Without a parsed descriptor edid-decode must not print a GTF range line either.
        EXPECT_EQ(ranges, "");
    }
}

TEST_P(RealEdid, EstablishedAndStandardTimings)
{
    // The group takes the indented lines below the heading and ends at the first line that is not
    // indented.
    const std::string established = first(d.text, R"(Established Timings I & II:\n((?:    .*\n)*))");
    // The two sides may list the modes in different orders, so order is ignored, but a multiset
    // still notices a mode that is missing or given twice. Refresh rates are not part of the key.
    std::multiset<std::string> expected;
    for (const auto& m : search_all(established, R"((\d+)x(\d+)(i?) )"))
        expected.insert(m[1].str() + "x" + m[2].str() + m[3].str());
    std::multiset<std::string> parsed;
    // The getter returns null past the last entry, which ends the loop; no count is needed.
    for (int i = 0; const auto* t = edid_get_established_timing(d.list, i); ++i)
        parsed.insert(std::to_string(t->width) + "x" + std::to_string(t->height) + (t->interlaced ? "i" : ""));
    EXPECT_EQ(parsed, expected);

    const std::string standard = first(d.text, R"(Standard Timings:\n((?:    .*\n)*))");
    // Unlike the established modes, these are compared in order.
    std::vector<std::string> expected_std;
    for (const auto& m : search_all(standard, R"((\d+)x(\d+) +([\d.]+) Hz)"))
        expected_std.push_back(m[1].str() + "x" + m[2].str() + "@" +
                               std::to_string(static_cast<int>(std::lround(std::stod(m[3].str())))));
    std::vector<std::string> parsed_std;
    for (int i = 0; const auto* t = edid_get_standard_timing(d.list, i); ++i) {
        const int h = t->h_active;
        // A standard timing stores the width and an aspect code, so the height is worked out here
        // with integer division: 1920 at 16:9 gives 1920 x 9 / 16 = 1080, and at 16:10 it gives
        // 1200.
        const int v = t->aspect == EDID_ASPECT_16_10 ? h * 10 / 16
                      : t->aspect == EDID_ASPECT_4_3 ? h * 3 / 4
                      : t->aspect == EDID_ASPECT_5_4 ? h * 4 / 5
                                                     : h * 9 / 16;
        parsed_std.push_back(std::to_string(h) + "x" + std::to_string(v) + "@" + std::to_string(t->refresh));
    }
    EXPECT_EQ(parsed_std, expected_std);
}

TEST_P(RealEdid, DetailedTimingsOfEveryBlock)
{
    // Groups 1 to 3 are width, height and the interlace mark, 4 is the clock, 5 and 6 the image
    // size in mm, 7 to 9 the horizontal and 10 to 12 the vertical front porch, sync and back
    // porch. The comparisons below depend on this numbering.
    const char* const dtd_re =
        R"(DTD +\d+: +(\d+)x(\d+)(i?) .* ([\d.]+) MHz \((\d+) mm x (\d+) mm\)\n +Hfront +(-?\d+) Hsync +(\d+) Hback +(-?\d+).*\n +Vfront +(-?\d+) Vsync +(\d+) Vback +(-?\d+))";
    const auto found = search_all(d.text, dtd_re);
    // Without this, a pattern that no longer matches and a parser that finds nothing would agree
    // on zero timings.
    ASSERT_FALSE(found.empty());
    size_t i = 0;
    for (; const edid_dtd* t = edid_get_dtd(d.list, static_cast<int>(i)); ++i) {
        // A surplus parsed timing must stop the test before found is indexed past its end.
        ASSERT_LT(i, found.size());
        const auto& m = found[i];
        // Bit 7 of the flags marks an interlaced timing.
        const bool interlaced = t->flags & 0x80;
        EXPECT_EQ(m[3].str() == "i", interlaced);
        EXPECT_EQ(std::to_string(t->h_active), m[1].str());
        // For interlaced modes the parser keeps the lines of one field and edid-decode prints the
        // whole frame: 540 is compared as 1080.
        EXPECT_EQ(std::to_string(interlaced ? t->v_active * 2 : t->v_active), m[2].str());
        // The clock is stored in units of 10 kHz, so 14850 is compared as 148.5 MHz.
        EXPECT_NEAR(t->pixel_clock / 100.0, std::stod(m[4].str()), 1e-6);
        EXPECT_EQ(std::to_string(t->h_image_size), m[5].str());
        EXPECT_EQ(std::to_string(t->v_image_size), m[6].str());
        EXPECT_EQ(std::to_string(t->h_sync_offset), m[7].str());
        EXPECT_EQ(std::to_string(t->h_sync_width), m[8].str());
        // The back porch is not stored but is what remains of the blanking: 280 - 88 - 44 = 148,
        // for example.
        EXPECT_EQ(std::to_string(t->h_blanking - t->h_sync_offset - t->h_sync_width), m[9].str());
        EXPECT_EQ(std::to_string(t->v_sync_offset), m[10].str());
        EXPECT_EQ(std::to_string(t->v_sync_width), m[11].str());
        EXPECT_EQ(std::to_string(t->v_blanking - t->v_sync_offset - t->v_sync_width), m[12].str());
    }
    // The loop ended at the parser's last timing; equality shows that edid-decode had no more.
    EXPECT_EQ(i, found.size());
}

TEST_P(RealEdid, CeaDataBlocks)
{
    const std::string vics = first(d.text, R"(Video Data Block:\n((?:    .*\n)*))");
    std::vector<std::string> expected;
    // The fifth group matches only on native codes. An entry then reads like 16N, so one
    // comparison covers code, order and native flag.
    for (const auto& m : search_all(vics, R"(VIC +(\d+): +(\d+)x(\d+)(i?) .*?(\(native\))?\n)"))
        expected.push_back(m[1].str() + (m[5].matched ? "N" : ""));
    std::vector<std::string> parsed;
    // Items are copies of the table entries: find the code by content.
    for (int i = 0; const auto* f = edid_get_svd_format(d.list, i); ++i) {
        int code = 0;
        // The search stops at the first equal entry. The native flag is left out because it
        // belongs to the copy in the list, not to the table. A format without an equal entry stays
        // at code 0 and fails the comparison.
        for (int c = 0; c < 107 && !code; ++c) {
            const auto& e = cea_formats[c];
            if (e.width == f->width && e.height == f->height && e.refresh == f->refresh &&
                e.interlaced == f->interlaced && e.aspect == f->aspect)
                code = c + 1;
        }
        parsed.push_back(std::to_string(code) + (f->native ? "N" : ""));
    }
    EXPECT_EQ(parsed, expected);

    const edid* cea = d.list;
    // Finds the first CEA block by its tag; the cast to cea_block further down is valid only for
    // such a block.
    while (cea && cea->tag != EDID_TAG_CEA)
        cea = cea->next;
    // A file without a CEA block is a valid case, but then edid-decode must not report one either.
    if (!cea) {
        EXPECT_EQ(d.text.find("CTA-861"), std::string::npos);
        return;
    }
    const auto* c = reinterpret_cast<const ::cea_block*>(cea);
    EXPECT_EQ(std::to_string(c->revision), first(d.text, R"(CTA-861 Extension Block:\n  Revision: (\d+))"));
    EXPECT_EQ(std::to_string(c->native_dtds), first(d.text, R"(Native detailed modes: (\d+))"));
    EXPECT_EQ(c->underscan, d.text.find("Underscans IT Video Formats by default") != std::string::npos);
    EXPECT_EQ(c->basic_audio, d.text.find("Basic audio support") != std::string::npos);
    EXPECT_EQ(c->ycbcr444, d.text.find("Supports YCbCr 4:4:4") != std::string::npos);
    EXPECT_EQ(c->ycbcr422, d.text.find("Supports YCbCr 4:2:2") != std::string::npos);

    const std::string printed = print_list(d.list);
    const std::string channels = first(d.text, R"(Linear PCM:\n +Max channels: (\d+))");
    // The channel count is compared through the printed text, and only where edid-decode shows a
    // PCM descriptor.
    if (!channels.empty()) {
        EXPECT_NE(printed.find("    Format: Linear PCM\n    Max channels: " + channels + "\n"), std::string::npos);
    }
    const std::string address = first(d.text, R"(Source physical address: (\S+))");
    const uint8_t* pa = edid_get_source_physical_address(d.list);
    // A missing address line and a null pointer must go together; the four numbers are read only
    // after the null check.
    if (address.empty()) {
        EXPECT_EQ(pa, nullptr);
    } else {
        ASSERT_NE(pa, nullptr);
        EXPECT_EQ(address, std::to_string(pa[0]) + "." + std::to_string(pa[1]) + "." + std::to_string(pa[2]) + "." +
                               std::to_string(pa[3]));
    }
    const uint8_t* speakers = edid_get_speaker_allocation(d.list);
    if (d.text.find("Speaker Allocation Data Block") != std::string::npos) {
        ASSERT_NE(speakers, nullptr);
        // Element 0 is the FL/FR flag, stored as 0 or 1, so it compares directly with the result
        // of the text search.
        EXPECT_EQ(speakers[0], d.text.find("FL/FR - Front Left/Right") != std::string::npos);
    }
}

// Damages one byte at a time in a real file and passes the result through parsing, printing,
// lookups and copying. Beyond the copy's printout no values are checked; the point is that no step
// crashes, whatever the parser made of the input.
TEST_P(RealEdid, EveryByteFlippedParsesOrFailsCleanly)
{
    const std::vector<uint8_t> bytes = read_file(d.path);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The masks invert the whole byte, its top bit and its lowest bit, which changes flags and
        // tags as well as lengths and counts by large and small steps.
        for (uint8_t mask : {0xFF, 0x80, 0x01}) {
            std::vector<uint8_t> flipped = bytes;
            flipped[i] ^= mask;
            // Keep the checksum right so that the block is parsed further.
            const size_t block = i / EDID_BLOCK_SIZE * EDID_BLOCK_SIZE;
            // Adds to the checksum what the flip took away, modulo 256. If 0x10 becomes 0xEF, the
            // checksum byte changes by 0x10 - 0xEF, and the block still sums to 0. When the
            // flipped byte is the checksum itself it stays wrong, which exercises the checksum
            // error.
            if (i % EDID_BLOCK_SIZE != 127)
                flipped[block + 127] = static_cast<uint8_t>(flipped[block + 127] + (bytes[i] - flipped[i]));
            int err = 0;
            // Parsing stops at the first error, so the list may be null or hold only the leading
            // blocks. The calls below run on it in both cases.
            edid* list = parse_all(flipped, &err);
            const std::string text = print_list(list);
            // Starts at -1 to cover an index below the range and goes on to 11 to run past the end
            // of short lists.
            for (int n = -1; n < 12; ++n) {
                (void)edid_get_dtd(list, n);
                (void)edid_get_svd_format(list, n);
                (void)edid_get_hdmi_format(list, n);
                (void)edid_get_established_timing(list, n);
                (void)edid_get_standard_timing(list, n);
            }
            (void)edid_get_screen_size(list);
            (void)edid_get_speaker_allocation(list);
            edid* copy = edid_copy(list);
            // Equal printouts show that the copy carries over what the printer reads, also for
            // damaged input.
            EXPECT_EQ(print_list(copy), text);
            edid_delete(copy);
            edid_delete(list);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Colord, RealEdid,
                         ::testing::Values("DELL-U2713H.bin", "LG-L225W-External.bin", "Lenovo-T61-Internal.bin"),
                         [](const auto& info) {
                             // Test names may contain only letters, digits and underscores, so the
                             // dashes and dots of the file names are replaced.
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Checks the HDMI vendor block against edid-decode with a hand-made two-block EDID, so it does not
// need the sample files.
TEST(EdidDecode, HdmiVendorBlockAndPhysicalAddress)
{
    if (access(EDID_DECODE, X_OK) != 0)
        GTEST_SKIP() << "edid-decode is not installed";
    Block base = base_block();
    // The base block announces one extension. The byte is covered by the checksum, which therefore
    // has to be fixed afterwards.
    base[126] = 1;
    fix_checksum(base);
    // HDMI vendor block: address 1.2.0.0, deep colour 30/36, 225 MHz,
    // latencies 21 and 11.
    Block cea = make_cea_block({0x42, 0x90, 0x04, 0x6A, 0x03, 0x0C, 0x00, 0x12, 0x00, 0x30, 0x2D, 0x80, 21, 11});
    // The process id keeps test processes running at the same time from sharing a file.
    const std::string path = testing::TempDir() + "/edid-hdmi-" + std::to_string(getpid()) + ".bin";
    {
        // The inner scope closes the stream, and so flushes it, before edid-decode opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(base.data()), 128);
        out.write(reinterpret_cast<const char*>(cea.data()), 128);
    }
    const std::string text = run(std::string(EDID_DECODE) + " '" + path + "' 2>/dev/null");
    std::filesystem::remove(path);
    // The parser gets the same 256 bytes that were written to the file.
    std::vector<uint8_t> bytes(base.begin(), base.end());
    bytes.insert(bytes.end(), cea.begin(), cea.end());
    int err = 0;
    edid* list = parse_all(bytes, &err);
    ASSERT_EQ(err, 0);
    ASSERT_TRUE(edid_is_hdmi(list));
    const uint8_t* pa = edid_get_source_physical_address(list);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(first(text, R"(Source physical address: (\S+))"), std::to_string(pa[0]) + "." + std::to_string(pa[1]) +
                                                                    "." + std::to_string(pa[2]) + "." +
                                                                    std::to_string(pa[3]));
    // first_hdmi_item looks at the single block it is given, so it needs the second one, not the
    // head of the list.
    const cea_hdmi_vendor* v = first_hdmi_item(list->next);
    EXPECT_EQ(std::to_string(v->max_tmds_clock), first(text, R"(Maximum TMDS clock: (\d+) MHz)"));
    // Both see the latency fields; this edid-decode reads their values on
    // another scale than the (byte - 1) x 2 ms of the HDMI specification.
    EXPECT_NE(first(text, R"(Video latency: (\d+) ms)"), "");
    // With the formula above, byte 21 gives (21 - 1) x 2 = 40 and byte 11 gives 20.
    EXPECT_EQ(v->video_latency, 40);
    EXPECT_EQ(v->audio_latency, 20);
    // The deep colour byte 0x30 sets the bits for 30 and 36 bit and leaves 48 bit clear, so both
    // outcomes are compared.
    EXPECT_EQ(v->dc_30bit, text.find("DC_30bit") != std::string::npos);
    EXPECT_EQ(v->dc_36bit, text.find("DC_36bit") != std::string::npos);
    EXPECT_EQ(v->dc_48bit, text.find("DC_48bit") != std::string::npos);
    edid_delete(list);
}

TEST(EdidDecode, HighBitsOfEveryDetailedTimingField)
{
    // Every field with high bits gets a different pair in bytes 4, 7, 11
    // and 14, so a pair shifted by the wrong amount shows: horizontal sync
    // offset 1, sync width 2 (width 512 + 0x20), vertical offset 3, width 1.
    const uint8_t dtd[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                             0x20, 0x45, 0x6D, 0x10, 0x09, 0x21, 0x00, 0x00, 0x1E};
    Block base = base_block();
    std::memcpy(base.data() + 54, dtd, 18);
    fix_checksum(base);
    int err = 0;
    edid* list = parse_all(std::vector<uint8_t>(base.begin(), base.end()), &err);
    ASSERT_EQ(err, 0);
    const edid_dtd* t = edid_get_dtd(list, 0);
    ASSERT_NE(t, nullptr);
    // Byte 4 is 0x71: its upper half extends 0x80 to 0x780 and its lower half extends 0x18 to
    // 0x118. Byte 7, 0x40, does the same for the vertical pair, giving 0x438 and 0x02D.
    EXPECT_EQ(t->h_active, 0x780);
    EXPECT_EQ(t->h_blanking, 0x118);
    EXPECT_EQ(t->v_active, 0x438);
    EXPECT_EQ(t->v_blanking, 0x2D);
    // Byte 11 is 0x6D, the pairs 1, 2, 3, 1 from the top. The horizontal pairs go above eight low
    // bits: 0x100 + 0x58 and 0x200 + 0x20.
    EXPECT_EQ(t->h_sync_offset, 0x158);
    EXPECT_EQ(t->h_sync_width, 0x220);
    // The vertical fields have only four low bits each, both in byte 10, so their pairs shift by
    // 4: 0x45 gives 0x30 + 4 and 0x10 + 5.
    EXPECT_EQ(t->v_sync_offset, 0x34);
    EXPECT_EQ(t->v_sync_width, 0x15);
    // Byte 14 is 0x21 and holds the upper four bits of both sizes: 0x200 + 0x10 and 0x100 + 0x09.
    EXPECT_EQ(t->h_image_size, 0x210);
    EXPECT_EQ(t->v_image_size, 0x109);
    // Not a skip: the fixed values above are checked without the tool as well, and edid-decode is
    // a second opinion where it is installed.
    if (access(EDID_DECODE, X_OK) == 0) {
        const std::string path = testing::TempDir() + "/edid-dtd-" + std::to_string(getpid()) + ".bin";
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // before the command runs.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(base.data()), 128);
        const std::string text = run(std::string(EDID_DECODE) + " '" + path + "' 2>/dev/null");
        std::filesystem::remove(path);
        EXPECT_EQ(first(text, R"(Hfront +-?\d+ Hsync +(\d+))"), std::to_string(t->h_sync_width)) << text;
        EXPECT_EQ(first(text, R"(Hfront +(-?\d+))"), std::to_string(t->h_sync_offset)) << text;
        EXPECT_EQ(first(text, R"(Vfront +(-?\d+))"), std::to_string(t->v_sync_offset)) << text;
        EXPECT_EQ(first(text, R"(Vfront +-?\d+ Vsync +(\d+))"), std::to_string(t->v_sync_width)) << text;
    }
    edid_delete(list);
}

// Compares the table of video codes entry by entry with the list that edid-decode prints.
TEST(EdidDecode, VideoCodeTableAgreesWithEdidDecode)
{
    if (access(EDID_DECODE, X_OK) != 0)
        GTEST_SKIP() << "edid-decode is not installed";
    const std::string text = run(std::string(EDID_DECODE) + " --list-vics 2>/dev/null");
    const auto rows = search_all(text, R"(VIC +(\d+): +(\d+)x(\d+)(i?) +([\d.]+) Hz +(\d+):(\d+))");
    // Guards against a changed output format: with few or no rows the loop below would check
    // little and still pass.
    ASSERT_GE(rows.size(), 107u);
    for (const auto& m : rows) {
        const int code = std::stoi(m[1].str());
        // edid-decode may list codes beyond the table's 107 entries; indexing with them would read
        // past its end.
        if (code > 107)
            continue;
        // Codes start at 1 and the array at 0.
        const auto& e = cea_formats[code - 1];
        int width = std::stoi(m[2].str());
        // The 720(1440) codes carry the picture width before repetition.
        static const std::set<int> REPEATED = {6, 7, 8, 9, 21, 22, 23, 24, 44, 45, 50, 51, 54, 55, 58, 59};
        // For these codes edid-decode prints the width with repeated pixels, so 1440 is halved to
        // the 720 of the table.
        if (REPEATED.count(code))
            width /= 2;
        EXPECT_EQ(e.width, width) << code;
        EXPECT_EQ(e.height, std::stoi(m[3].str())) << code;
        EXPECT_EQ(e.interlaced, m[4].str() == "i") << code;
        // The table holds whole rates, so a printed 59.94 is compared as 60.
        EXPECT_EQ(e.refresh, std::lround(std::stod(m[5].str()))) << code;
        const std::string aspect = m[6].str() + ":" + m[7].str();
        // The last branch takes whatever is not one of the three named ratios, so an unexpected
        // ratio is compared as 256:135.
        const int expected_aspect = aspect == "4:3"     ? EDID_ASPECT_4_3
                                    : aspect == "16:9"  ? EDID_ASPECT_16_9
                                    : aspect == "64:27" ? EDID_ASPECT_64_27
                                                        : EDID_ASPECT_256_135;
        EXPECT_EQ(e.aspect, expected_aspect) << code;
    }
}

TEST(EdidDecode, GtfTimingsAgreeWithEdidDecode)
{
    if (access(EDID_DECODE, X_OK) != 0)
        GTEST_SKIP() << "edid-decode is not installed";
    // c2 and j2 are twice the C and J of the GTF formula, the form in which an EDID stores them:
    // 80 stands for C = 40 and 40 for J = 20.
    struct Case {
        int w, h, fps, c2, m, k, j2;
    } cases[] = {{1920, 1080, 60, 80, 600, 128, 40},
                 {1280, 1024, 75, 80, 600, 128, 40},
                 {640, 480, 85, 80, 600, 128, 40},
                 {1280, 720, 50, 60, 300, 100, 20},
                 {1600, 1200, 60, 40, 2000, 64, 10}};
    for (const auto& c : cases) {
        // The first three cases use the default curve (C 40, M 600, K 128, J 20). For the others
        // the curve has to be passed on the command line.
        const bool secondary = !(c.c2 == 80 && c.m == 600 && c.k == 128 && c.j2 == 40);
        std::ostringstream command;
        command << EDID_DECODE << " --gtf w=" << c.w << ",h=" << c.h << ",fps=" << c.fps;
        // edid-decode takes the plain C and J, so the doubled values are halved here; the cases
        // use even numbers, so nothing is lost.
        if (secondary)
            command << ",secondary,C=" << c.c2 / 2 << ",M=" << c.m << ",K=" << c.k << ",J=" << c.j2 / 2;
        const std::string text = run(command.str() + " 2>/dev/null");
        const auto found = testsupport::search(
            text,
            R"(([\d.]+) kHz +([\d.]+) MHz.*\n +Hfront +(-?\d+) Hsync +(\d+) Hback +(-?\d+) Hpol (\w)\n +Vfront +(\d+) Vsync +(\d+) Vback +(\d+) Vpol (\w))");
        // The match is dereferenced next, so a missing one must end the test; the text is printed
        // to show what came instead.
        ASSERT_TRUE(found.has_value()) << text;
        const auto& m = *found;
        int32_t out[EDID_GTF_OUTPUTS];
        // The argument order is M, doubled C, K, doubled J, which differs from the order of the
        // fields in Case.
        ASSERT_EQ(edid_calc_gtf_timings(c.w, c.h, c.fps, c.m, c.c2, c.k, c.j2, out), 0);
        const std::string label = command.str();
        // Output 7 is the line rate in Hz and output 8 the pixel clock in Hz. The tolerances cover
        // the rounding of the printed kHz and MHz values.
        EXPECT_NEAR(out[7] / 1000.0, std::stod(m[1].str()), 0.002) << label;
        EXPECT_NEAR(out[8] / 1e6, std::stod(m[2].str()), 0.01) << label;
        // Outputs 17 to 19 are the horizontal front porch, sync and back porch in pixels; 11 to 13
        // are the vertical ones in lines.
        EXPECT_EQ(out[17], std::stoi(m[3].str())) << label;
        EXPECT_EQ(out[18], std::stoi(m[4].str())) << label;
        EXPECT_EQ(out[19], std::stoi(m[5].str())) << label;
        EXPECT_EQ(out[11], std::stoi(m[7].str())) << label;
        EXPECT_EQ(out[12], std::stoi(m[8].str())) << label;
        EXPECT_EQ(out[13], std::stoi(m[9].str())) << label;
        // Ties the outputs together: the horizontal total is the active width plus the three
        // blanking parts.
        EXPECT_EQ(out[0], c.w + out[17] + out[18] + out[19]) << label;
        // Sync polarities, 1 for positive and -1 for negative, are compared for the default curve
        // only.
        if (!secondary) {
            EXPECT_EQ(out[15], m[6].str() == "P" ? 1 : -1) << label;
            EXPECT_EQ(out[9], m[10].str() == "P" ? 1 : -1) << label;
        }
    }
}

} // namespace
