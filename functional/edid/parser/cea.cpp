/*
 * Decodes a 128-byte CEA extension of an EDID into a single heap block, a cea_block followed by
 * arrays of its items, and offers lookups and a text dump of it. cea_new_edid walks the data
 * blocks twice, first to count items and then to fill the space reserved for them, so both walks
 * must accept exactly the same input. The cea_ lookups work on one block and yield null or 0 when
 * it is null or of another kind. The edid_ ones take a linked list and use its first CEA block,
 * except the video format lookup, which numbers formats across the whole list.
 */
#include <cstring>

#include "comcore/console_output.h"
#include "edid/edid.h"
#include "edid_internal.h"

using namespace edid_detail;

namespace {

constexpr int P = 0; // progressive
constexpr int I = 1; // interlaced
constexpr int A4_3 = EDID_ASPECT_4_3;
constexpr int A16_9 = EDID_ASPECT_16_9;
constexpr int A64_27 = EDID_ASPECT_64_27;
constexpr int A256_135 = EDID_ASPECT_256_135;

constexpr uint32_t HDMI_IEEE_ID = 0x000C03;
constexpr uint32_t HDMI_FORUM_IEEE_ID = 0xC45DD8;
// Differs from -1, which latency() returns for byte 255, and from real latencies, which are never
// negative.
constexpr int LATENCY_ABSENT = -2;

// Payload of one data block, positioned inside the 128-byte block.
struct DataBlock {
    int tag;
    // Points into the caller's raw data and is valid only during the visit. The length does not
    // include the header byte.
    const uint8_t* payload;
    int length;
};

// Walks the data block collection; `visit` sees every block that lies within
// the collection and within the 128 bytes.
template <typename Visit>
void for_each_data_block(const uint8_t* data, Visit visit)
{
    // Byte 2 is the offset at which the detailed timings start, so the data blocks lie from byte 4
    // up to it. Below 5 there is no room for one.
    const int d = data[2];
    if (d < 5)
        return;
    int at = 4;
    while (at < d) {
        // The header byte packs the tag into the top three bits and the payload length into the
        // low five: 0x65 is tag 3 with 5 bytes.
        const int tag = data[at] >> 5;
        const int length = data[at] & 0x1F;
        // A zero length ends the walk instead of being skipped. The last test keeps the payload at
        // or below byte 126, so the next header index is at most 127 and reading it stays inside
        // the block, even when byte 2 holds a value as large as 255.
        if (length == 0 || length > d - 4 || at + 1 + length > 127)
            return;
        visit(DataBlock{tag, data + at + 1, length});
        at += 1 + length;
    }
}

// Bytes count in steps of 2 ms starting at 1: 1 gives 0, 31 gives 60 and 254 gives 506. The values
// 0 and 255 are not times and become negative markers.
int latency(uint8_t byte)
{
    if (byte == 255)
        return -1;
    if (byte == 0)
        return LATENCY_ABSENT;
    return (byte - 1) * 2;
}

// The identifier is stored low byte first: 03 0C 00 gives 0x000C03. Reads three bytes, so callers
// check the length before calling.
uint32_t ieee_id(const DataBlock& b)
{
    return b.payload[0] | b.payload[1] << 8 | static_cast<uint32_t>(b.payload[2]) << 16;
}

// Needs at least 5 payload bytes, which both walks check. Everything after the physical address is
// optional and is read only as far as the length allows; fields beyond it keep what allocate_block
// left in them.
void parse_hdmi_vendor(const DataBlock& b, cea_hdmi_vendor* v)
{
    const uint8_t* p = b.payload;
    const int n = b.length;
    v->ieee_id = HDMI_IEEE_ID;
    // The address is four 4-bit digits, high half first: bytes 0x21 0x00 mean 2.1.0.0.
    v->physical_address[0] = p[3] >> 4;
    v->physical_address[1] = p[3] & 0x0F;
    v->physical_address[2] = p[4] >> 4;
    v->physical_address[3] = p[4] & 0x0F;
    // Set before the first early return, so a short block reports its latencies as absent.
    v->video_latency = v->audio_latency = LATENCY_ABSENT;
    v->i_video_latency = v->i_audio_latency = LATENCY_ABSENT;
    if (n >= 6) {
        v->supports_ai = (p[5] >> 7) & 1;
        v->dc_48bit = (p[5] >> 6) & 1;
        v->dc_36bit = (p[5] >> 5) & 1;
        v->dc_30bit = (p[5] >> 4) & 1;
        v->dc_y444 = (p[5] >> 3) & 1;
        v->dvi_dual = p[5] & 1;
    }
    if (n >= 7)
        v->max_tmds_clock = p[6] * 5;
    if (n < 8)
        return;
    v->latency_present = (p[7] >> 7) & 1;
    v->i_latency_present = (p[7] >> 6) & 1;
    v->hdmi_video_present = (p[7] >> 5) & 1;
    // The parts from here on are packed without gaps, so each start depends on the parts before
    // it. With no latencies the video part begins at 8, with one pair at 10 and with both at 12.
    int next = 8;
    if (v->latency_present) {
        if (n >= 10) {
            v->video_latency = latency(p[8]);
            v->audio_latency = latency(p[9]);
        }
        // Advances even when the two bytes are missing; then n is below 10 and the checks further
        // down fail as well, so no later part is read from the wrong place.
        next = 10;
    }
    if (v->i_latency_present) {
        if (next + 1 < n) {
            v->i_video_latency = latency(p[next]);
            v->i_audio_latency = latency(p[next + 1]);
        }
        next += 2;
    }
    if (v->hdmi_video_present && next + 1 < n) {
        v->present_3d = (p[next] >> 7) & 1;
        // The count field has room for 7 but the item for 4.
        int count = p[next + 1] >> 5;
        if (count > 4)
            count = 4;
        // The codes follow the flag byte and the count byte, and are taken all or none: with next
        // = 8 and two codes, first is 10 and the block needs at least 12 bytes.
        const int first = next + 2;
        if (first + count <= n)
            for (int i = 0; i < count; ++i)
                v->hdmi_vic[i] = p[first + i];
    }
}

// The gate for every cea_ lookup: the cast is made only when the tag says the block was laid out
// as a cea_block.
const cea_block* as_cea(const edid* block)
{
    return block && block->tag == EDID_TAG_CEA ? reinterpret_cast<const cea_block*>(block) : nullptr;
}

const edid* first_cea(const edid* list)
{
    for (; list; list = list->next)
        if (list->tag == EDID_TAG_CEA)
            return list;
    return nullptr;
}

// Translates the HDMI vendor block's own numbering, 1 to 4, into entries of cea_formats, whose
// index is the code minus one: 1 becomes code 95, index 94, which is 3840x2160 at 30 Hz. Zero, an
// unused slot, gives null.
const cea_video_format* hdmi_vic_format(int vic)
{
    static constexpr int CODES[4] = {95, 94, 93, 98};
    if (vic < 1 || vic > 4)
        return nullptr;
    return &cea_formats[CODES[vic - 1] - 1];
}

const char* hdmi_vic_name(int vic)
{
    static constexpr const char* NAMES[4] = {"3840x2160@30Hz", "3840x2160@25Hz", "3840x2160@24Hz", "4096x2160@24Hz"};
    return vic >= 1 && vic <= 4 ? NAMES[vic - 1] : "Unknown";
}

const char* audio_format_name(int code)
{
    static constexpr const char* NAMES[16] = {
        "Reserved 0",
        "Linear PCM",
        "AC-3",
        "MPEG1 Layer 1 & 2",
        "MP3 (MPEG1 Layer 3)",
        "MPEG2 (multichannel)",
        "AAC",
        "DTS",
        "ATRAC",
        "One bit audio",
        "Dolby Digital +",
        "DTS-HD",
        "MAT (MLP)",
        "DST",
        "WMA Pro",
        "Reserved for audio format 15",
    };
    // The mask keeps the index within the 16 names whatever code is passed.
    return NAMES[code & 0x0F];
}

// Item totals of the first walk, which fix the size of every array in the allocation.
struct Counts {
    uint32_t video = 0, audio = 0, hdmi = 0, hdmi20 = 0, speakers = 0, capability = 0, dtds = 0;
};

// Tells which video codes have an entry. 1 to 107 are plain codes; 129 to 192 are codes 1 to 64
// with the top bit marking them as native. Both walks use this test, so the count equals the
// number of entries written.
bool svd_in_table(uint8_t v)
{
    return (v >= 1 && v <= 107) || (v >= 129 && v <= 192);
}

// Counts the 18-byte timing descriptors from the offset in byte 2 to the end of the block. The
// offset may be at most 110, since 110 + 18 = 128; with 4 there is room for (128 - 4) / 18 = 6.
int dtd_limit(const uint8_t* data)
{
    const int d = data[2];
    if (d < 3 || d > 110)
        return 0;
    int count = 0;
    for (int i = 0; i < (128 - d) / 18; ++i) {
        const uint8_t* t = data + d + i * 18;
        // The first two bytes of a descriptor hold the pixel clock. Zero there means it is not a
        // timing, and the list ends at the first such entry.
        if (t[0] == 0 && t[1] == 0)
            break;
        ++count;
    }
    return count;
}

// One buffer shared by all calls of cea_get_speaker_allocation, so a caller that needs the flags
// past the next call, even one for another block, must copy them.
uint8_t speaker_flags[7];

} // namespace

// clang-format off
const struct cea_video_format cea_formats[107] = {
    {640, 480, 60, P, A4_3, 0},     {720, 480, 60, P, A4_3, 0},     {720, 480, 60, P, A16_9, 0},
    {1280, 720, 60, P, A16_9, 0},   {1920, 1080, 60, I, A16_9, 0},  {720, 480, 60, I, A4_3, 0},
    {720, 480, 60, I, A16_9, 0},    {720, 240, 60, P, A4_3, 0},     {720, 240, 60, P, A16_9, 0},
    {2880, 480, 60, I, A4_3, 0},    {2880, 480, 60, I, A16_9, 0},   {2880, 240, 60, P, A4_3, 0},
    {2880, 240, 60, P, A16_9, 0},   {1440, 480, 60, P, A4_3, 0},    {1440, 480, 60, P, A16_9, 0},
    {1920, 1080, 60, P, A16_9, 0},  {720, 576, 50, P, A4_3, 0},     {720, 576, 50, P, A16_9, 0},
    {1280, 720, 50, P, A16_9, 0},   {1920, 1080, 50, I, A16_9, 0},  {720, 576, 50, I, A4_3, 0},
    {720, 576, 50, I, A16_9, 0},    {720, 288, 50, P, A4_3, 0},     {720, 288, 50, P, A16_9, 0},
    {2880, 576, 50, I, A4_3, 0},    {2880, 576, 50, I, A16_9, 0},   {2880, 288, 50, P, A4_3, 0},
    {2880, 288, 50, P, A16_9, 0},   {1440, 576, 50, P, A4_3, 0},    {1440, 576, 50, P, A16_9, 0},
    {1920, 1080, 50, P, A16_9, 0},  {1920, 1080, 24, P, A16_9, 0},  {1920, 1080, 25, P, A16_9, 0},
    {1920, 1080, 30, P, A16_9, 0},  {2880, 480, 60, P, A4_3, 0},    {2880, 480, 60, P, A16_9, 0},
    {2880, 576, 50, P, A4_3, 0},    {2880, 576, 50, P, A16_9, 0},   {1920, 1080, 50, I, A16_9, 0},
    {1920, 1080, 100, I, A16_9, 0}, {1280, 720, 100, P, A16_9, 0},  {720, 576, 100, P, A4_3, 0},
    {720, 576, 100, P, A16_9, 0},   {720, 576, 100, I, A4_3, 0},    {720, 576, 100, I, A16_9, 0},
    {1920, 1080, 120, I, A16_9, 0}, {1280, 720, 120, P, A16_9, 0},  {720, 480, 120, P, A4_3, 0},
    {720, 480, 120, P, A16_9, 0},   {720, 480, 120, I, A4_3, 0},    {720, 480, 120, I, A16_9, 0},
    {720, 576, 200, P, A4_3, 0},    {720, 576, 200, P, A16_9, 0},   {720, 576, 200, I, A4_3, 0},
    {720, 576, 200, I, A16_9, 0},   {720, 480, 240, P, A4_3, 0},    {720, 480, 240, P, A16_9, 0},
    {720, 480, 240, I, A4_3, 0},    {720, 480, 240, I, A16_9, 0},   {1280, 720, 24, P, A16_9, 0},
    {1280, 720, 25, P, A16_9, 0},   {1280, 720, 30, P, A16_9, 0},   {1920, 1080, 120, P, A16_9, 0},
    {1920, 1080, 100, P, A16_9, 0}, {1280, 720, 24, P, A64_27, 0},  {1280, 720, 25, P, A64_27, 0},
    {1280, 720, 30, P, A64_27, 0},  {1280, 720, 50, P, A64_27, 0},  {1280, 720, 60, P, A64_27, 0},
    {1280, 720, 100, P, A64_27, 0}, {1280, 720, 120, P, A64_27, 0}, {1920, 1080, 24, P, A64_27, 0},
    {1920, 1080, 25, P, A64_27, 0}, {1920, 1080, 30, P, A64_27, 0}, {1920, 1080, 50, P, A64_27, 0},
    {1920, 1080, 60, P, A64_27, 0}, {1920, 1080, 100, P, A64_27, 0}, {1920, 1080, 120, P, A64_27, 0},
    {1680, 720, 24, P, A64_27, 0},  {1680, 720, 25, P, A64_27, 0},  {1680, 720, 30, P, A64_27, 0},
    {1680, 720, 50, P, A64_27, 0},  {1680, 720, 60, P, A64_27, 0},  {1680, 720, 100, P, A64_27, 0},
    {1680, 720, 120, P, A64_27, 0}, {2560, 1080, 24, P, A64_27, 0}, {2560, 1080, 25, P, A64_27, 0},
    {2560, 1080, 30, P, A64_27, 0}, {2560, 1080, 50, P, A64_27, 0}, {2560, 1080, 60, P, A64_27, 0},
    {2560, 1080, 100, P, A64_27, 0}, {2560, 1080, 120, P, A64_27, 0}, {3840, 2160, 24, P, A16_9, 0},
    {3840, 2160, 25, P, A16_9, 0},  {3840, 2160, 30, P, A16_9, 0},  {3840, 2160, 50, P, A16_9, 0},
    {3840, 2160, 60, P, A16_9, 0},  {4096, 2160, 24, P, A256_135, 0}, {4096, 2160, 25, P, A256_135, 0},
    {4096, 2160, 30, P, A256_135, 0}, {4096, 2160, 50, P, A256_135, 0}, {4096, 2160, 60, P, A256_135, 0},
    {3840, 2160, 24, P, A64_27, 0}, {3840, 2160, 25, P, A64_27, 0}, {3840, 2160, 30, P, A64_27, 0},
    {3840, 2160, 50, P, A64_27, 0}, {3840, 2160, 60, P, A64_27, 0},
};
// clang-format on

struct edid* cea_new_edid(const uint8_t* data, int* err)
{
    *err = 0;
    // First walk: only counts. Any change to a condition here needs the same change in the second
    // walk, or that one would write past the reserved arrays.
    Counts n;
    for_each_data_block(data, [&](const DataBlock& b) {
        switch (b.tag) {
        // Audio descriptors take three bytes each. A length of 7 counts as 2, and the leftover
        // byte is ignored, as in the fill loop.
        case 1: n.audio += static_cast<uint32_t>(b.length / 3); break;
        case 2:
            for (int i = 0; i < b.length; ++i)
                n.video += svd_in_table(b.payload[i]);
            break;
        case 3:
            // The length is tested first because ieee_id reads three bytes and parse_hdmi_vendor
            // goes on to read the two of the physical address.
            if (b.length >= 5 && ieee_id(b) == HDMI_IEEE_ID)
                ++n.hdmi;
            else if (b.length >= 5 && ieee_id(b) == HDMI_FORUM_IEEE_ID)
                ++n.hdmi20;
            break;
        case 4: n.speakers += static_cast<uint32_t>(b.length / 3); break;
        case 7:
            // Tag 7 is a container whose first payload byte is a second tag. Only 0, the video
            // capability block, is used, and it needs one more byte for its value.
            if (b.length >= 2 && b.payload[0] == 0)
                ++n.capability;
            break;
        default: break;
        }
    });
    n.dtds = static_cast<uint32_t>(dtd_limit(data));

    // Collects the position and count of each array before the block exists, since the total size
    // must be known for the allocation.
    cea_block proto{};
    Layout layout(sizeof(cea_block));
    layout.reserve(proto.video, n.video, sizeof(cea_video_format));
    layout.reserve(proto.audio, n.audio, sizeof(cea_audio_format));
    layout.reserve(proto.hdmi, n.hdmi, sizeof(cea_hdmi_vendor));
    layout.reserve(proto.hdmi20, n.hdmi20, sizeof(cea_hdmi20_vendor));
    layout.reserve(proto.speakers, n.speakers, sizeof(cea_speaker_allocation));
    layout.reserve(proto.video_capability, n.capability, sizeof(cea_video_capability));
    layout.reserve(proto.dtds, n.dtds, sizeof(edid_dtd));

    edid* block = allocate_block(EDID_TAG_CEA, layout.size);
    if (!block) {
        *err = EDID_ERR_NO_MEMORY;
        return nullptr;
    }
    // Only the array ranges are copied from proto. Assigning it whole would also replace the
    // common part at the start, including the tag that as_cea tests.
    auto* c = reinterpret_cast<cea_block*>(block);
    c->video = proto.video;
    c->audio = proto.audio;
    c->hdmi = proto.hdmi;
    c->hdmi20 = proto.hdmi20;
    c->speakers = proto.speakers;
    c->video_capability = proto.video_capability;
    c->dtds = proto.dtds;

    c->revision = data[1];
    // The low half of byte 3 is the number of native timings, and the four bits above it are
    // separate feature flags.
    c->native_dtds = data[3] & 0x0F;
    c->underscan = (data[3] >> 7) & 1;
    c->basic_audio = (data[3] >> 6) & 1;
    c->ycbcr444 = (data[3] >> 5) & 1;
    c->ycbcr422 = (data[3] >> 4) & 1;

    // Write positions, captured by reference so that they carry on from one data block to the next
    // when a kind occurs more than once.
    auto* video = items<cea_video_format>(block, c->video);
    auto* audio = items<cea_audio_format>(block, c->audio);
    auto* hdmi = items<cea_hdmi_vendor>(block, c->hdmi);
    auto* hdmi20 = items<cea_hdmi20_vendor>(block, c->hdmi20);
    auto* speakers = items<cea_speaker_allocation>(block, c->speakers);
    auto* capability = items<cea_video_capability>(block, c->video_capability);
    // Second walk: the same blocks under the same conditions as the count, now written out. Other
    // tags are passed over in both.
    for_each_data_block(data, [&](const DataBlock& b) {
        switch (b.tag) {
        case 1:
            for (int i = 0; i + 3 <= b.length; i += 3, ++audio) {
                // The first byte holds the format and, in its low three bits, the channel count
                // less one: 0x09 is format 1, linear PCM, with 2 channels.
                audio->format = (b.payload[i] >> 3) & 0x0F;
                audio->max_channels = static_cast<uint8_t>((b.payload[i] & 0x07) + 1);
                audio->sample_rates = b.payload[i + 1] & 0x7F;
                // Kept raw because its meaning depends on the format; print_audio reads it as
                // sample sizes for PCM and as a bit rate for formats 2 to 8.
                audio->byte2 = b.payload[i + 2];
            }
            break;
        case 2:
            for (int i = 0; i < b.length; ++i) {
                const uint8_t v = b.payload[i];
                if (!svd_in_table(v))
                    continue;
                *video = cea_formats[(v & 0x7F) - 1];
                // Must follow the copy, which brings in the table's native value of 0. For
                // example, 144 is native code 16, so index 15: 1920x1080 at 60 Hz.
                video->native = v >= 129;
                ++video;
            }
            break;
        case 3:
            if (b.length >= 5 && ieee_id(b) == HDMI_IEEE_ID)
                parse_hdmi_vendor(b, hdmi++);
            else if (b.length >= 5 && ieee_id(b) == HDMI_FORUM_IEEE_ID)
                (hdmi20++)->present = 1;
            break;
        case 4:
            // Of each group of three bytes only the first is used, and its low seven bits each
            // stand for a speaker position.
            for (int i = 0; i + 3 <= b.length; i += 3)
                (speakers++)->allocation = b.payload[i] & 0x7F;
            break;
        case 7:
            if (b.length >= 2 && b.payload[0] == 0)
                (capability++)->capability = b.payload[1];
            break;
        default: break;
        }
    });
    auto* dtd = items<edid_dtd>(block, c->dtds);
    // A count above zero means dtd_limit accepted the offset in byte 2, so every descriptor read
    // here ends within the 128 bytes.
    for (uint32_t i = 0; i < c->dtds.count; ++i)
        parse_detailed_timing_descriptor(data + data[2] + i * 18, dtd + i);
    return block;
}

void cea_delete_edid(struct edid* block)
{
    // The arrays live in the same allocation as the header, so one free releases all, and pointers
    // handed out by the lookups end with it. Blocks linked through next are not touched.
    free(block);
}

int cea_is_hdmi(const struct edid* block)
{
    const auto* c = as_cea(block);
    return c && c->hdmi.count > 0;
}

int cea_is_hdmi20(const struct edid* block)
{
    const auto* c = as_cea(block);
    return c && c->hdmi20.count > 0;
}

const struct edid_dtd* cea_get_dtd(const struct edid* block, int n)
{
    const auto* c = as_cea(block);
    return c ? item_at<edid_dtd>(block, c->dtds, n) : nullptr;
}

int cea_number_of_dtd(const struct edid* block)
{
    const auto* c = as_cea(block);
    return c ? static_cast<int>(c->dtds.count) : 0;
}

const struct cea_video_format* cea_get_svd_format(const struct edid* block, int n)
{
    const auto* c = as_cea(block);
    return c ? item_at<cea_video_format>(block, c->video, n) : nullptr;
}

int cea_number_of_svd(const struct edid* block)
{
    const auto* c = as_cea(block);
    return c ? static_cast<int>(c->video.count) : 0;
}

// Gives four digits from the first HDMI vendor block, or null if there is none. They lie inside
// the block, so they must not be used after it is deleted.
const uint8_t* cea_get_source_physical_address(const struct edid* block)
{
    const auto* c = as_cea(block);
    const auto* v = c ? item_at<cea_hdmi_vendor>(block, c->hdmi, 0) : nullptr;
    return v ? v->physical_address : nullptr;
}

// Looks at one of the four code slots, 0 to 3, in each HDMI vendor block and returns the first
// that names a known format. The result points into the constant table, not into the block, and
// therefore outlives it.
const struct cea_video_format* cea_get_hdmi_format(const struct edid* block, int pos)
{
    const auto* c = as_cea(block);
    if (!c || pos < 0 || pos > 3)
        return nullptr;
    for (uint32_t i = 0; i < c->hdmi.count; ++i) {
        const auto* v = items<cea_hdmi_vendor>(block, c->hdmi) + i;
        if (!v->hdmi_video_present)
            continue;
        // An empty or unknown code gives null here, and the search goes on with the next vendor
        // block.
        if (const auto* format = hdmi_vic_format(v->hdmi_vic[pos]))
            return format;
    }
    return nullptr;
}

const uint8_t* cea_get_speaker_allocation(const struct edid* block)
{
    const auto* c = as_cea(block);
    const auto* s = c ? item_at<cea_speaker_allocation>(block, c->speakers, 0) : nullptr;
    if (!s)
        return nullptr;
    // Spreads the mask into one byte per position, lowest bit first: 0x05 sets entries 0 and 2.
    // Only the first allocation entry is used.
    for (int bit = 0; bit < 7; ++bit)
        speaker_flags[bit] = (s->allocation >> bit) & 1;
    return speaker_flags;
}

int get_quantization_support(const struct edid* block)
{
    const auto* c = as_cea(block);
    const auto* v = c ? item_at<cea_video_capability>(block, c->video_capability, 0) : nullptr;
    // Bit 6 tells whether the quantization range can be selected, the same bit that
    // print_capability tests with 0x40. Without a capability block the answer is 0.
    return v ? (v->capability >> 6) & 1 : 0;
}

int edid_is_hdmi(const struct edid* list)
{
    // An empty list, or one without a CEA block, makes first_cea return null, which the cea_
    // function turns into 0. The wrappers below lean on the same behaviour.
    return cea_is_hdmi(first_cea(list));
}

int edid_is_hdmi20(const struct edid* list)
{
    return cea_is_hdmi20(first_cea(list));
}

const uint8_t* edid_get_source_physical_address(const struct edid* list)
{
    return cea_get_source_physical_address(first_cea(list));
}

const struct cea_video_format* edid_get_hdmi_format(const struct edid* list, int pos)
{
    return cea_get_hdmi_format(first_cea(list), pos);
}

const uint8_t* edid_get_speaker_allocation(const struct edid* list)
{
    return cea_get_speaker_allocation(first_cea(list));
}

int edid_support_quantization(const struct edid* list)
{
    return get_quantization_support(first_cea(list));
}

const struct cea_video_format* edid_get_svd_format(const struct edid* list, int n)
{
    // A negative index would pass the n < count test below in the first CEA block, so it is
    // refused here.
    if (n < 0)
        return nullptr;
    for (; list; list = list->next) {
        if (list->tag != EDID_TAG_CEA)
            continue;
        const int count = cea_number_of_svd(list);
        if (n < count)
            return cea_get_svd_format(list, n);
        // Makes n relative to the next CEA block. With 5 and 3 formats in two blocks, n = 6
        // becomes 1 and finds the second format of the second block.
        n -= count;
    }
    return nullptr;
}

// ------------------------------------------------------------------ printing

namespace {

void print_audio(console_output* out, const cea_audio_format* a)
{
    static constexpr const char* RATES[7] = {"32kHz", "44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz"};
    static constexpr const char* SIZES[3] = {"16bit", "20bit", "24bit"};
    con_out(out, "    Format: %s\n", audio_format_name(a->format));
    con_out(out, "    Max channels: %d\n", a->max_channels);
    con_puts(out, "    Sampling frequency:");
    // Bit n belongs to entry n of the names, and the highest rate is printed first: 0x07 prints
    // 48kHz 44.1kHz 32kHz.
    for (int bit = 6; bit >= 0; --bit)
        if (a->sample_rates & (1 << bit))
            con_out(out, " %s", RATES[bit]);
    con_puts(out, "\n");
    if (a->format == 1) {
        con_puts(out, "    Sample size:");
        for (int bit = 2; bit >= 0; --bit)
            if (a->byte2 & (1 << bit))
                con_out(out, " %s", SIZES[bit]);
        con_puts(out, "\n");
    } else if (a->format >= 2 && a->format <= 8) {
        con_out(out, "  Maximum bit rate: %d bits/sec\n", a->byte2 * 8);
    }
}

void print_hdmi(console_output* out, const cea_hdmi_vendor* v)
{
    con_out(out, "    IEEE Reg Id: 0x%06x\n", v->ieee_id);
    con_out(out, "    Source Physical Address (A.B.C.D) = (%d.%d.%d.%d)\n", v->physical_address[0],
            v->physical_address[1], v->physical_address[2], v->physical_address[3]);
    con_out(out, "    Supports AI: %s\n", yes_no(v->supports_ai));
    con_out(out, "    Supports 30 bits/pixel (10 bits/color): %s\n", yes_no(v->dc_30bit));
    con_out(out, "    Supports 36 bits/pixel (12 bits/color): %s\n", yes_no(v->dc_36bit));
    con_out(out, "    Supports 48 bits/pixel (16 bits/color): %s\n", yes_no(v->dc_48bit));
    con_out(out, "    Supports YCbCr 4:4:4 in Deep Color modes: %s\n", yes_no(v->dc_y444));
    con_out(out, "    Supports DVI dual-link operation: %s\n", yes_no(v->dvi_dual));
    if (v->max_tmds_clock)
        con_out(out, "    Maximum TMDS clock rate: %d\n", v->max_tmds_clock);
    // Latencies are printed as stored, so the markers -1 and -2 can show up in place of a time.
    if (v->latency_present) {
        if (v->i_latency_present) {
            con_out(out, "    Progressive video latency: %d\n", v->video_latency);
            con_out(out, "    Progressive audio latency: %d\n", v->audio_latency);
            con_out(out, "    Interlaced video latency: %d\n", v->i_video_latency);
            con_out(out, "    Interlaced audio latency: %d\n", v->i_audio_latency);
        } else {
            con_out(out, "    Video latency: %d\n", v->video_latency);
            con_out(out, "    Audio latency: %d\n", v->audio_latency);
        }
        return;
    }
    if (!v->hdmi_video_present)
        return;
    con_puts(out, "    HDMI extended block\n");
    con_out(out, "       Supports 3d: %s\n", yes_no(v->present_3d));
    // The parser fills the codes from slot 0, so the first zero ends the list.
    for (int i = 0; i < 4 && v->hdmi_vic[i]; ++i)
        con_out(out, "       HDMI VIC: %d %s\n", v->hdmi_vic[i], hdmi_vic_name(v->hdmi_vic[i]));
}

// Splits the byte into the selectable flag in bit 6 and three 2-bit fields that index the same
// four texts. 0x4A means selectable, no preferred-format entry, and always underscanned for both
// IT and CE formats.
void print_capability(console_output* out, uint8_t capability)
{
    static constexpr const char* BEHAVIOUR[4] = {"Not supported", "Always overscanned", "Always underscanned",
                                                 "Support both over- and underscan"};
    con_out(out, "    Quantization range selectable: %s\n", (capability & 0x40) ? "Selectable (via AVI Q)" : "No data");
    const int preferred = (capability >> 4) & 3;
    con_out(out, "    %s over-/under-scan behavior: %s", "Prefered video format", BEHAVIOUR[preferred]);
    // A zero in the preferred field carries no answer of its own, so the reader is pointed to the
    // other two fields.
    con_puts(out, preferred == 0 ? ", refer to CE or IT fields\n" : "\n");
    con_out(out, "    %s over-/under-scan behavior: %s", "IT video formats", BEHAVIOUR[(capability >> 2) & 3]);
    con_puts(out, "\n");
    con_out(out, "    %s over-/under-scan behavior: %s", "CE video formats", BEHAVIOUR[capability & 3]);
    con_puts(out, "\n");
}

} // namespace

// Prints the header flags unconditionally and then only the sections that have items. Prints
// nothing at all for null or a block of another kind.
void cea_print(struct console_output* out, const struct edid* block)
{
    const auto* c = as_cea(block);
    if (!c)
        return;
    con_out(out, "Revision Number : %d\n", c->revision);
    con_out(out, "Number of native DTDs: %d\n", c->native_dtds);
    con_out(out, "Underscan IT by default: %s\n", yes_no(c->underscan));
    con_out(out, "Basic audio support: %s\n", yes_no(c->basic_audio));
    con_out(out, "YCbCr 4:4:4 support: %s\n", yes_no(c->ycbcr444));
    con_out(out, "YCbCr 4:2:2 support: %s\n", yes_no(c->ycbcr422));
    if (c->audio.count) {
        con_out(out, "%s\n", "Audio block");
        for (uint32_t i = 0; i < c->audio.count; ++i)
            print_audio(out, items<cea_audio_format>(block, c->audio) + i);
    }
    if (c->video.count) {
        con_out(out, "%s\n", "Video block");
        for (uint32_t i = 0; i < c->video.count; ++i) {
            const auto* v = items<cea_video_format>(block, c->video) + i;
            con_out(out, "    %dx%d@%d%s %s %s\n", v->width, v->height, v->refresh, v->interlaced ? "i" : "p",
                    edid_aspect_str(v->aspect), v->native ? "Native" : "");
        }
    }
    if (c->hdmi.count) {
        con_out(out, "%s\n", "HDMI Vendor");
        for (uint32_t i = 0; i < c->hdmi.count; ++i)
            print_hdmi(out, items<cea_hdmi_vendor>(block, c->hdmi) + i);
    }
    if (c->hdmi20.count) {
        con_out(out, "%s\n", "HDMI 2.0 Vendor");
        // Blocks of this kind store just a present mark, so the identifier is printed from the
        // constant they were recognized by.
        for (uint32_t i = 0; i < c->hdmi20.count; ++i)
            con_out(out, "    IEEE Reg Id: 0x%06x\n", HDMI_FORUM_IEEE_ID);
    }
    if (c->speakers.count) {
        static constexpr const char* PLACES[7] = {"FL/FR", "LFE", "FC", "RL/RR", "RC", "FLC/FRC", "RLC/RRC"};
        con_out(out, "%s\n", "Speaker Allocation block");
        for (uint32_t i = 0; i < c->speakers.count; ++i) {
            // Entry n of the places names bit n, and higher bits come first: 0x05 prints FC FL/FR.
            const uint8_t a = items<cea_speaker_allocation>(block, c->speakers)[i].allocation;
            con_puts(out, "    Speaker placement:");
            for (int bit = 6; bit >= 0; --bit)
                if (a & (1 << bit))
                    con_out(out, " %s", PLACES[bit]);
            con_puts(out, "\n");
        }
    }
    if (c->video_capability.count) {
        con_out(out, "%s\n", "Video capability block");
        for (uint32_t i = 0; i < c->video_capability.count; ++i)
            print_capability(out, items<cea_video_capability>(block, c->video_capability)[i].capability);
    }
    if (c->dtds.count) {
        con_out(out, "%s\n", "Detailed Timing Description");
        for (uint32_t i = 0; i < c->dtds.count; ++i) {
            print_detailed_timing_descriptor(out, items<edid_dtd>(block, c->dtds) + i);
            con_puts(out, "\n");
        }
    }
}
