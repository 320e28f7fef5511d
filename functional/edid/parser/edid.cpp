/*
 * Turns raw EDID blocks into a linked list of parsed blocks, answers queries on that list, prints
 * it and computes GTF display timings. A raw block enters through edid_add_new_block, must pass a
 * checksum, and goes by its first byte to the base, CEA or block map parser. Each base or map
 * block is one zeroed allocation with a common header holding tag, size and next; the tag decides
 * which type the pointer may be cast to. The edid_ queries find the right block in the list and
 * hand over to the block0_, cea_ or map_ functions. Pointers they return into a block last until
 * edid_delete frees the list.
 */
#include "edid/edid.h"

#include <cmath>
#include <cstring>
#include <new>

#include "comcore/console_output.h"
#include "edid_internal.h"

using namespace edid_detail;

namespace edid_detail {

// Gives a zeroed block, and the parsers lean on that: fields they skip read as 0 and counters
// start at 0. The size is kept in the header because edid_copy needs the full length, variable
// part included. The caller owns the result and releases it with free.
edid* allocate_block(uint32_t tag, size_t size)
{
    auto* block = static_cast<edid*>(calloc(1, size));
    if (!block)
        return nullptr;
    block->tag = tag;
    block->size = static_cast<uint32_t>(size);
    block->next = nullptr;
    return block;
}

const char* yes_no(int flag)
{
    return flag ? "Yes" : "No";
}

} // namespace edid_detail

namespace {

constexpr uint8_t HEADER[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr int DESCRIPTOR_START = 54;
constexpr int DESCRIPTOR_SIZE = 18;
constexpr int DESCRIPTORS = 4;

// Ties one flag bit to the mode it announces. The byte is an offset from the start of the raw
// block, and bit 0 is the least significant.
struct EstablishedBit {
    int byte;
    int bit;
    edid_established_timing timing;
};

// Stored in this order.
constexpr EstablishedBit ESTABLISHED[] = {
    {35, 0, {800, 600, 60, 0}},   {35, 1, {800, 600, 56, 0}},  {35, 2, {640, 480, 75, 0}},  {35, 3, {640, 480, 72, 0}},
    {35, 4, {640, 480, 67, 0}},   {35, 5, {640, 480, 60, 0}},  {35, 6, {720, 400, 88, 0}},  {35, 7, {720, 400, 70, 0}},
    {36, 0, {1280, 1024, 75, 0}}, {36, 1, {1024, 768, 75, 0}}, {36, 2, {1024, 768, 70, 0}}, {36, 3, {1024, 768, 60, 0}},
    {36, 4, {1024, 768, 87, 1}},  {36, 5, {832, 624, 75, 0}},  {36, 6, {800, 600, 75, 0}},  {36, 7, {800, 600, 72, 0}},
    {37, 7, {1152, 870, 75, 0}},
};

enum DescriptorKind { DTD, SERIAL, ASCII, RANGE, NAME, COLOR_POINT, TIMING_IDS, OTHER };

// Sorts an 18-byte descriptor. The first two bytes hold the pixel clock of a detailed timing, so a
// nonzero value there means DTD; with both zero, the fourth byte tells the kind. The counting pass
// and the filling pass of block0_new_edid both call this, which keeps their totals equal.
DescriptorKind descriptor_kind(const uint8_t* d)
{
    if (d[0] != 0 || d[1] != 0)
        return DTD;
    switch (d[3]) {
    case 0xFF: return SERIAL;
    case 0xFE: return ASCII;
    case 0xFD: return RANGE;
    case 0xFC: return NAME;
    case 0xFB: return COLOR_POINT;
    case 0xFA: return TIMING_IDS;
    default: return OTHER;
    }
}

// A pair of 0x01 bytes marks an empty slot. One 0x01 alone is still a valid timing, so both bytes
// have to match.
bool standard_timing_used(const uint8_t* data, int pair)
{
    return !(data[38 + 2 * pair] == 0x01 && data[39 + 2 * pair] == 0x01);
}

// Takes the 13 text bytes at offsets 5 to 17. A newline becomes a terminator, so the C string ends
// at the first one even though the bytes after it are copied too. The extra terminator at index 13
// covers text that fills all 13 bytes, so the target needs room for 14.
void copy_string(const uint8_t* d, edid_string* s)
{
    for (int i = 0; i < 13; ++i)
        s->text[i] = d[5 + i] == '\n' ? '\0' : static_cast<char>(d[5 + i]);
    s->text[13] = '\0';
}

void parse_range_limits(const uint8_t* d, edid_range_limits* r)
{
    r->min_v_rate = d[5];
    r->max_v_rate = d[6];
    r->min_h_rate = d[7];
    r->max_h_rate = d[8];
    // The raw byte counts steps of 10 MHz, so 15 becomes 150 MHz.
    r->max_pixel_clock = d[9] * 10;
    static constexpr uint8_t STANDARD_PADDING[7] = {'\n', ' ', ' ', ' ', ' ', ' ', ' '};
    // Byte 10 selects the meaning of the rest, recorded in secondary_formula: 0 for a curve with
    // parameters, 1 for none with the standard padding, 2 for none but other bytes in the padding,
    // 3 for an unknown code. The curve fields are filled for 0 alone and otherwise keep the zeros
    // of the allocation.
    if (d[10] == 0x02) {
        r->secondary_formula = 0;
        r->start_frequency = d[12] * 2;
        // The byte stores twice the value, and the integer division drops a half: 81 gives 40. J
        // below is treated the same way.
        r->c = d[13] / 2;
        r->m = d[14] | d[15] << 8;
        r->k = d[16];
        r->j = d[17] / 2;
    } else if (d[10] == 0x00) {
        r->secondary_formula = memcmp(d + 11, STANDARD_PADDING, sizeof STANDARD_PADDING) == 0 ? 1 : 2;
    } else {
        r->secondary_formula = 3;
    }
}

// A 10-bit binary fraction in thousandths.
int32_t chromaticity(int high, int low)
{
    // Millionths for the bits from 1/2 down to 1/1024, rounded to whole numbers so that the sum
    // needs no floating point.
    static constexpr int32_t WEIGHTS[10] = {500000, 250000, 125000, 62500, 31250, 15625, 7813, 3906, 1953, 977};
    // The high byte supplies the upper eight bits and low the last two, so low must lie in 0 to 3.
    // With high 160 and low 0 the value is 640, whose set bits weigh 500000 + 125000, and the
    // result is 625. All ten bits set give 999, so the result fits three digits.
    const int value = high << 2 | low;
    int32_t sum = 0;
    for (int bit = 0; bit < 10; ++bit)
        if (value & (0x200 >> bit))
            sum += WEIGHTS[bit];
    return (sum + 500) / 1000;
}

// Finds the first base block wherever it stands in the list. The cast relies on the common header
// being the first member of edid_block0. An empty list gives null, which the callers turn into
// their own default.
const edid_block0* first_base(const edid* list)
{
    for (; list; list = list->next)
        if (list->tag == EDID_TAG_BASE)
            return reinterpret_cast<const edid_block0*>(list);
    return nullptr;
}

// Accepts null and can start in mid-list: passing the next pointer of the first map finds the
// second one.
const edid* first_map(const edid* list)
{
    for (; list; list = list->next)
        if (list->tag == EDID_TAG_MAP)
            return list;
    return nullptr;
}

edid* new_edid(const uint8_t* data, int* err)
{
    *err = 0;
    // The sum is kept modulo 256 over the whole block, and the block's last byte is chosen by the
    // sender to bring it to 0. This runs before the dispatch, so a damaged type byte is reported
    // as a checksum error.
    uint8_t sum = 0;
    for (int i = 0; i < EDID_BLOCK_SIZE; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    if (sum != 0) {
        *err = EDID_ERR_CHECKSUM;
        return nullptr;
    }
    switch (data[0]) {
    case EDID_TAG_CEA: return cea_new_edid(data, err);
    case EDID_TAG_MAP: return map_new_edid(data, err);
    case EDID_TAG_BASE: return block0_new_edid(data, err);
    default: *err = EDID_ERR_UNKNOWN_TYPE; return nullptr;
    }
}

void print_established(console_output* c, const edid_established_timing* t)
{
    con_out(c, "    %dx%d@%dHz\n", t->width, t->height, t->refresh);
}

} // namespace

// ---------------------------------------------------------------- base block

struct edid* block0_new_edid(const uint8_t* data, int* err)
{
    *err = 0;
    if (memcmp(data, HEADER, sizeof HEADER) != 0) {
        *err = EDID_ERR_HEADER;
        return nullptr;
    }

    uint32_t established = 0;
    for (const auto& e : ESTABLISHED)
        established += (data[e.byte] >> e.bit) & 1;
    uint32_t standard = 0;
    for (int pair = 0; pair < 8; ++pair)
        standard += standard_timing_used(data, pair);
    uint32_t kinds[OTHER + 1] = {};
    for (int i = 0; i < DESCRIPTORS; ++i)
        ++kinds[descriptor_kind(data + DESCRIPTOR_START + i * DESCRIPTOR_SIZE)];

    // The sections are laid out in a local object since the block cannot be allocated before
    // layout.size is known. They therefore hold no addresses within the block, and items is given
    // the block pointer along with the section.
    edid_block0 proto{};
    Layout layout(sizeof(edid_block0));
    layout.reserve(proto.established, established, sizeof(edid_established_timing));
    layout.reserve(proto.standard, standard, sizeof(edid_standard_timing));
    layout.reserve(proto.serial_numbers, kinds[SERIAL], sizeof(edid_string));
    layout.reserve(proto.ascii_strings, kinds[ASCII], sizeof(edid_string));
    layout.reserve(proto.range_limits, kinds[RANGE], sizeof(edid_range_limits));
    layout.reserve(proto.monitor_names, kinds[NAME], sizeof(edid_string));
    // Colour points and timing identifiers are only counted.
    layout.reserve(proto.color_points, kinds[COLOR_POINT], 0);
    layout.reserve(proto.timing_ids, kinds[TIMING_IDS], 0);
    layout.reserve(proto.dtds, kinds[DTD], sizeof(edid_dtd));

    edid* block = allocate_block(EDID_TAG_BASE, layout.size);
    if (!block) {
        *err = EDID_ERR_NO_MEMORY;
        return nullptr;
    }
    auto* b = reinterpret_cast<edid_block0*>(block);
    // The sections are copied one by one because assigning proto as a whole would overwrite the
    // tag and size that allocate_block put in the header.
    b->established = proto.established;
    b->standard = proto.standard;
    b->serial_numbers = proto.serial_numbers;
    b->ascii_strings = proto.ascii_strings;
    b->range_limits = proto.range_limits;
    b->monitor_names = proto.monitor_names;
    b->color_points = proto.color_points;
    b->timing_ids = proto.timing_ids;
    b->dtds = proto.dtds;

    // This field is big-endian, unlike the product code and serial number below. It packs three
    // five-bit letters with 1 for A: bytes 0x04 0x43 give 0x0443, which splits into 1, 2 and 3 and
    // reads "ABC".
    b->manufacturer_id = static_cast<uint16_t>(data[8] << 8 | data[9]);
    b->manufacturer[0] = static_cast<char>(((b->manufacturer_id >> 10) & 0x1F) + 0x40);
    b->manufacturer[1] = static_cast<char>(((b->manufacturer_id >> 5) & 0x1F) + 0x40);
    b->manufacturer[2] = static_cast<char>((b->manufacturer_id & 0x1F) + 0x40);
    b->manufacturer[3] = '\0';
    b->product_code = static_cast<uint16_t>(data[10] | data[11] << 8);
    b->serial_number = static_cast<uint32_t>(data[12]) | static_cast<uint32_t>(data[13]) << 8 |
                       static_cast<uint32_t>(data[14]) << 16 | static_cast<uint32_t>(data[15]) << 24;
    b->week = data[16];
    // The byte counts years from 1990, so 30 stands for 2020.
    b->year = static_cast<uint16_t>(data[17] + 1990);
    b->version = data[18];
    b->revision = data[19];
    // Here an error comes together with a block, not instead of one. The caller still gets the
    // identity fields above; the fields below stay zero, and the sections keep their counts over
    // zeroed items. edid_add_new_block links such a block into the list, so a nonzero err does not
    // mean that the list is unchanged.
    if (b->version != 1 || b->revision == 0) {
        *err = EDID_ERR_NOT_SUPPORTED;
        return block;
    }

    const uint8_t input = data[20];
    b->digital = input >> 7;
    // Bit 7 decides what the lower bits mean. Only the matching group is filled, so for a digital
    // display the analog fields read 0, and the other way round.
    if (b->digital) {
        b->dfp_compatible = input & 1;
    } else {
        b->signal_level_standard = (input >> 5) & 3;
        b->setup = (input >> 4) & 1;
        b->separate_syncs = (input >> 3) & 1;
        b->composite_sync = (input >> 2) & 1;
        b->sync_on_green = (input >> 1) & 1;
        b->serration = input & 1;
    }
    // One nonzero dimension is enough to count as known. With the other at zero, getAspectRatio
    // answers EDID_ASPECT_NONE.
    if (data[21] || data[22]) {
        b->size_known = 1;
        b->h_size_cm = data[21];
        b->v_size_cm = data[22];
    }
    // Kept as the raw byte. The gamma is (value + 100) / 100, so 120 means 2.2.
    b->gamma = data[23];
    const uint8_t features = data[24];
    b->standby = (features >> 7) & 1;
    b->suspend = (features >> 6) & 1;
    b->active_off = (features >> 5) & 1;
    b->display_type = (features >> 3) & 3;
    b->srgb_default = (features >> 2) & 1;
    b->preferred_timing = (features >> 1) & 1;
    b->default_gtf = features & 1;

    // Two bytes carry the lowest two bits of all eight coordinates, highest pair first. The order
    // is x then y for red, green, blue and white, the same as the high bytes from offset 27, so
    // one index serves both.
    const uint8_t low[8] = {
        static_cast<uint8_t>((data[25] >> 6) & 3), static_cast<uint8_t>((data[25] >> 4) & 3),
        static_cast<uint8_t>((data[25] >> 2) & 3), static_cast<uint8_t>(data[25] & 3),
        static_cast<uint8_t>((data[26] >> 6) & 3), static_cast<uint8_t>((data[26] >> 4) & 3),
        static_cast<uint8_t>((data[26] >> 2) & 3), static_cast<uint8_t>(data[26] & 3),
    };
    for (int i = 0; i < 8; ++i)
        b->chromaticity[i] = chromaticity(data[27 + i], low[i]);

    auto* est = items<edid_established_timing>(block, b->established);
    // Walks the same table with the same test as the count above, so est stops exactly at the end
    // of its section.
    for (const auto& e : ESTABLISHED)
        if ((data[e.byte] >> e.bit) & 1)
            *est++ = e.timing;

    auto* std_timing = items<edid_standard_timing>(block, b->standard);
    for (int pair = 0; pair < 8; ++pair) {
        if (!standard_timing_used(data, pair))
            continue;
        const uint8_t first = data[38 + 2 * pair];
        const uint8_t second = data[39 + 2 * pair];
        // The width is stored in units of 8 pixels less 31: byte 0x81 is 129, and (129 + 31) * 8
        // gives 1280.
        std_timing->h_active = static_cast<uint16_t>((first + 31) * 8);
        // Moves the two-bit code from 0..3 to 1..4, the form that block0_print passes to
        // edid_aspect_str.
        std_timing->aspect = ((second >> 6) & 3) + 1;
        // Six bits on top of 60 Hz cover 60 to 123 Hz.
        std_timing->refresh = static_cast<uint8_t>((second & 0x3F) + 60);
        ++std_timing;
    }

    auto* serial = items<edid_string>(block, b->serial_numbers);
    auto* ascii = items<edid_string>(block, b->ascii_strings);
    auto* name = items<edid_string>(block, b->monitor_names);
    auto* range = items<edid_range_limits>(block, b->range_limits);
    auto* dtd = items<edid_dtd>(block, b->dtds);
    // Each kind has its own cursor, so items keep the order of the descriptors within their kind.
    // That order matters for the detailed timings: the preferred timing flag speaks of the one at
    // index 0.
    for (int i = 0; i < DESCRIPTORS; ++i) {
        const uint8_t* d = data + DESCRIPTOR_START + i * DESCRIPTOR_SIZE;
        switch (descriptor_kind(d)) {
        case DTD: parse_detailed_timing_descriptor(d, dtd++); break;
        case SERIAL: copy_string(d, serial++); break;
        case ASCII: copy_string(d, ascii++); break;
        case NAME: copy_string(d, name++); break;
        case RANGE: parse_range_limits(d, range++); break;
        default: break;
        }
    }
    // Set last, so a block that left early with an unsupported version reports no extensions.
    b->extension_count = data[126];
    return block;
}

void block0_delete_edid(struct edid* block)
{
    free(block);
}

// Guards the public block0_ functions: null or a block of another type becomes null here, and each
// caller then answers with 0, null or a message in place of reading foreign fields.
static const edid_block0* as_base(const edid* block)
{
    return block && block->tag == EDID_TAG_BASE ? reinterpret_cast<const edid_block0*>(block) : nullptr;
}

int block0_is_digital(const struct edid* block)
{
    const auto* b = as_base(block);
    return b ? b->digital : 0;
}

int block0_support_default_gtf(const struct edid* block)
{
    const auto* b = as_base(block);
    return b ? b->default_gtf : 0;
}

int block0_number_of_extension_blocks(const struct edid* block)
{
    const auto* b = as_base(block);
    return b ? b->extension_count : 0;
}

// The text points into the block and is not a copy, so it must not be freed and ends with the
// block. A display can carry several names; this takes the first.
const char* block0_get_monitor_name(const struct edid* block)
{
    const auto* b = as_base(block);
    const auto* s = b ? item_at<edid_string>(block, b->monitor_names, 0) : nullptr;
    return s ? s->text : nullptr;
}

const struct edid_string* block0_get_monitor_serial_number(const struct edid* block)
{
    const auto* b = as_base(block);
    return b ? item_at<edid_string>(block, b->serial_numbers, 0) : nullptr;
}

const struct edid_range_limits* block0_get_range_limits(const struct edid* block)
{
    const auto* b = as_base(block);
    return b ? item_at<edid_range_limits>(block, b->range_limits, 0) : nullptr;
}

const struct edid_dtd* block0_get_dtd(const struct edid* block, int n)
{
    const auto* b = as_base(block);
    return b ? item_at<edid_dtd>(block, b->dtds, n) : nullptr;
}

// Together with block0_get_dtd this lets edid_get_dtd number the timings across blocks, so the
// count has to match the range of n accepted there.
int block0_number_of_dtd(const struct edid* block)
{
    const auto* b = as_base(block);
    return b ? static_cast<int>(b->dtds.count) : 0;
}

const struct edid_established_timing* block0_get_established_timing(const struct edid* block, int n)
{
    const auto* b = as_base(block);
    return b ? item_at<edid_established_timing>(block, b->established, n) : nullptr;
}

const struct edid_standard_timing* block0_get_standard_timing(const struct edid* block, int n)
{
    const auto* b = as_base(block);
    return b ? item_at<edid_standard_timing>(block, b->standard, n) : nullptr;
}

// Reads 18 bytes and sets every field from them. Values wider than a byte have their low part in
// one byte and their high bits packed with those of a neighbour.
void parse_detailed_timing_descriptor(const uint8_t* d, struct edid_dtd* t)
{
    // In units of 10 kHz, low byte first: 14850 means 148.5 MHz.
    t->pixel_clock = d[0] | d[1] << 8;
    // The upper nibble of byte 4 supplies bits 8 to 11: 0x80 with 0x70 gives 0x780, which is 1920.
    // The lower nibble does the same for the blanking.
    t->h_active = d[2] | (d[4] & 0xF0) << 4;
    t->h_blanking = d[3] | (d[4] & 0x0F) << 8;
    t->v_active = d[5] | (d[7] & 0xF0) << 4;
    t->v_blanking = d[6] | (d[7] & 0x0F) << 8;
    // Byte 11 holds the top two bits of four sync values. The horizontal ones are 10 bits wide, so
    // their extra bits land at 8 and 9; the vertical ones are 6 bits wide and get theirs at 4 and
    // 5.
    t->h_sync_offset = d[8] | (d[11] & 0xC0) << 2;
    t->h_sync_width = d[9] | (d[11] & 0x30) << 4;
    t->v_sync_offset = d[10] >> 4 | (d[11] & 0x0C) << 2;
    t->v_sync_width = (d[10] & 0x0F) | (d[11] & 0x03) << 4;
    t->h_image_size = d[12] | (d[14] & 0xF0) << 4;
    t->v_image_size = d[13] | (d[14] & 0x0F) << 8;
    t->h_border = d[15];
    t->v_border = d[16];
    t->flags = d[17];
}

void print_detailed_timing_descriptor(struct console_output* c, const struct edid_dtd* t)
{
    con_out(c, "    PixelClockDiv10000 : %d\n", t->pixel_clock);
    con_out(c, "    Horizontal Active : %d\n", t->h_active);
    con_out(c, "    Horizontal Blanking : %d\n", t->h_blanking);
    con_out(c, "    Vertical Active : %d\n", t->v_active);
    con_out(c, "    Vertical Blanking : %d\n", t->v_blanking);
    con_out(c, "    Horizontal Sync Offset : %d\n", t->h_sync_offset);
    con_out(c, "    Horizontal SyncPulse Width : %d\n", t->h_sync_width);
    con_out(c, "    Vertical Sync Offset : %d\n", t->v_sync_offset);
    con_out(c, "    Vertical SyncPulse Width : %d\n", t->v_sync_width);
    con_out(c, "    Horizontal Image Size : %d mm\n", t->h_image_size);
    con_out(c, "    Vertical Image Size : %d mm\n", t->v_image_size);
    con_out(c, "    Horizontal Border : %d\n", t->h_border);
    con_out(c, "    Vertical Border : %d\n", t->v_border);
    con_out(c, "    Flags : 0x%08x\n", static_cast<unsigned>(t->flags));
    con_out(c, "    - %sInterlaced\n", (t->flags & 0x80) ? "" : "Non-");
    // Bits 5 and 6 both clear mean no stereo, whatever bit 0 says. It has to be tested first,
    // because bit 0 has a meaning for stereo only together with one of them.
    if ((t->flags & 0x60) == 0) {
        con_puts(c, "    - Normal display, no stereo\n");
        return;
    }
    // Bit 0 joins the two stereo bits to pick the mode. With the plain case gone, the six cases
    // cover every value left.
    switch (t->flags & 0x61) {
    case 0x20: con_puts(c, "    - Field sequential stereo, right image when stero sync = 1\n"); break;
    case 0x40: con_puts(c, "    - Field sequential stereo, left image when stero sync = 1\n"); break;
    case 0x21: con_puts(c, "    - 2-way interleaved stereo, right image on even lines\n"); break;
    case 0x41: con_puts(c, "    - 2-way interleaved stereo, left image on even lines\n"); break;
    case 0x60: con_puts(c, "    - 4-way interleaved stereo\n"); break;
    case 0x61: con_puts(c, "    - Side by side interleaved stereo\n"); break;
    default: break;
    }
}

void block0_print(struct console_output* c, const struct edid* block)
{
    const auto* b = as_base(block);
    if (!b) {
        con_puts(c, "Edid block 0 not parsed\n");
        return;
    }
    con_out(c, "Manufacturer: %3s(%d)\n", b->manufacturer, b->manufacturer_id);
    con_out(c, "ProductCode: %d\n", b->product_code);
    // Printed as a signed number, so a serial number of 0x80000000 or more comes out negative.
    con_out(c, "SerialNumber: %d\n", static_cast<int>(b->serial_number));
    con_out(c, "WeekOfManufacture: %d\n", b->week);
    con_out(c, "YearOfManufacture: %d\n", b->year);
    con_out(c, "EDIDVersionNumber: %d\n", b->version);
    con_out(c, "EDIDRevisionNumber: %d\n", b->revision);
    if (b->digital) {
        con_puts(c, "SignalLevel: Digital\n");
        con_puts(c, "SignalLevelStandard: <Not defined for digital display>\n");
        con_puts(c, "Setup: <Not defined for digital display>\n");
        con_puts(c, "SupportsSeparateSyncs: <Not defined for digital display>\n");
        con_puts(c, "SupportsCompositeSync: <Not defined for digital display>\n");
        con_puts(c, "SupportsSyncOnGreen: <Not defined for digital display>\n");
        con_puts(c, "SerrationRequired: <Not defined for digital display>\n");
        con_out(c, "DFPSupported: %s\n", yes_no(b->dfp_compatible));
    } else {
        con_puts(c, "SignalLevel: Analog\n");
        con_out(c, "SignalLevelStandard: %d\n", b->signal_level_standard);
        con_out(c, "Setup: %s\n", yes_no(b->setup));
        con_out(c, "SupportsSeparateSyncs: %s\n", yes_no(b->separate_syncs));
        con_out(c, "SupportsCompositeSync: %s\n", yes_no(b->composite_sync));
        con_out(c, "SupportsSyncOnGreen: %s\n", yes_no(b->sync_on_green));
        con_out(c, "SerrationRequired: %s\n", yes_no(b->serration));
        con_puts(c, "DFPSupported: <Not defined for analog display>\n");
    }
    con_out(c, "DisplaySizeKnown: %s\n", yes_no(b->size_known));
    if (b->size_known) {
        con_out(c, "Max Horizontal Image Size = %d cm\n", b->h_size_cm);
        con_out(c, "Max Vertical Image Size = %d cm\n", b->v_size_cm);
        con_out(c, "Nearest Known Aspect Ratio = %s\n", edid_aspect_str(getAspectRatio(b->h_size_cm, b->v_size_cm)));
    } else {
        con_puts(c, "Max Horizontal Image Size = Unknown\n");
        con_puts(c, "Max Vertical Image Size = Unknown\n");
        con_puts(c, "Nearest Known Aspect Ratio = Unknown\n");
    }
    con_out(c, "DisplayTransferCharacteristic: (%d + 100.0)/100.0\n", b->gamma);
    con_out(c, "SupportsDPMSStandby: %s\n", yes_no(b->standby));
    con_out(c, "SupportsDPMSSuspend: %s\n", yes_no(b->suspend));
    con_out(c, "SupportsDPMSActiveOff: %s\n", yes_no(b->active_off));
    con_out(c, "SupportsDefaultColorSpace_sRGB: %s\n", yes_no(b->srgb_default));
    con_out(c, "SupportsPreferredTimingMode: %s\n", yes_no(b->preferred_timing));
    con_out(c, "SupportsDefaultGTF: %s\n", yes_no(b->default_gtf));
    const int32_t* ch = b->chromaticity;
    con_out(c, "ColorCharacreristics: R (%03d,%03d), G (%03d,%03d), B (%03d,%03d), W (%03d,%03d)\n", ch[0], ch[1],
            ch[2], ch[3], ch[4], ch[5], ch[6], ch[7]);

    if (b->established.count) {
        con_puts(c, "Established Timings:\n");
        for (uint32_t i = 0; i < b->established.count; ++i)
            print_established(c, items<edid_established_timing>(block, b->established) + i);
    }
    if (b->standard.count) {
        con_puts(c, "Standard Timing Identification:\n");
        for (uint32_t i = 0; i < b->standard.count; ++i) {
            const auto* t = items<edid_standard_timing>(block, b->standard) + i;
            con_out(c, "    Refresh rate: %dHz\n", t->refresh);
            con_out(c, "    Horizontal active pixels: %d\n", t->h_active);
            con_out(c, "    Image aspect ratio: %s\n", edid_aspect_str(t->aspect));
        }
    }
    // Pairs each string section with its heading so that one loop prints both. The entries refer
    // to the sections in the block, and the array order is the order of output.
    const struct {
        const edid_section& section;
        const char* title;
    } strings_before[] = {
        {b->serial_numbers, "Monitor Descriptor Data (Type = Monitor Serial Number):"},
        {b->ascii_strings, "Monitor Descriptor Data (Type = ASCII Data String):"},
    };
    for (const auto& s : strings_before) {
        if (!s.section.count)
            continue;
        con_out(c, "%s\n", s.title);
        for (uint32_t i = 0; i < s.section.count; ++i)
            con_out(c, "    %s\n", items<edid_string>(block, s.section)[i].text);
    }
    if (b->range_limits.count) {
        con_puts(c, "Monitor Descriptor Data (Type = Monitor Range Limits):\n");
        for (uint32_t i = 0; i < b->range_limits.count; ++i) {
            const auto* r = items<edid_range_limits>(block, b->range_limits) + i;
            con_out(c, "    Min vertical rate: %d Hz \n", r->min_v_rate);
            con_out(c, "    Max vertical rate: %d Hz \n", r->max_v_rate);
            con_out(c, "    Min horizontal rate: %d kHz \n", r->min_h_rate);
            con_out(c, "    Max horizontal rate: %d kHz \n", r->max_h_rate);
            con_out(c, "    Max pix clk: %d MHz \n", r->max_pixel_clock);
            switch (r->secondary_formula) {
            case 0:
                con_puts(c, "    Secondary timing formula:\n");
                con_out(c, "    Start frequency: %d kHz\n", r->start_frequency);
                con_out(c, "    C  : %d\n", r->c);
                con_out(c, "    M  : %d\n", r->m);
                con_out(c, "    K  : %d\n", r->k);
                con_out(c, "    J  : %d\n", r->j);
                break;
            case 1: con_puts(c, "    No secondary timing formula supported\n"); break;
            case 2: con_puts(c, "    Divagation from standard in secondary timing formula\n"); break;
            default: con_puts(c, "    Unknown secondary timing formula support indication\n"); break;
            }
        }
    }
    if (b->monitor_names.count) {
        con_puts(c, "Monitor Descriptor Data (Type = Monitor Name):\n");
        for (uint32_t i = 0; i < b->monitor_names.count; ++i)
            con_out(c, "    %s\n", items<edid_string>(block, b->monitor_names)[i].text);
    }
    if (b->color_points.count) {
        con_puts(c, "Monitor Descriptor Data (Type = Additional color point data):n\n");
        for (uint32_t i = 0; i < b->color_points.count; ++i)
            con_puts(c, "    n.a.\n");
    }
    if (b->timing_ids.count) {
        con_puts(c, "Monitor Descriptor Data (Type = Additional Standard Timing Identifications):\n");
        for (uint32_t i = 0; i < b->timing_ids.count; ++i)
            con_puts(c, "    n.a.\n");
    }
    if (b->dtds.count) {
        con_puts(c, "Detailed Timing Description:\n");
        for (uint32_t i = 0; i < b->dtds.count; ++i) {
            print_detailed_timing_descriptor(c, items<edid_dtd>(block, b->dtds) + i);
            con_puts(c, "\n");
        }
    }
    con_out(c, "Extension flag (#extension-blocks) : %d\n", b->extension_count);
}

// ----------------------------------------------------------------- block map

struct edid* map_new_edid(const uint8_t* data, int* err)
{
    *err = 0;
    edid* block = allocate_block(EDID_TAG_MAP, sizeof(edid_block_map));
    if (!block) {
        *err = EDID_ERR_NO_MEMORY;
        return nullptr;
    }
    auto* map = reinterpret_cast<edid_block_map*>(block);
    // The zeroed allocation starts count at 0. The limit is tested before the byte is read, and
    // the first zero tag ends the list: bytes 0x02, 0x40, 0x00 give a count of 2, and tags after a
    // gap are not taken.
    while (map->count < sizeof map->tags && data[1 + map->count] != 0) {
        map->tags[map->count] = data[1 + map->count];
        ++map->count;
    }
    return block;
}

void map_delete_edid(struct edid* block)
{
    free(block);
}

static const edid_block_map* as_map(const edid* block)
{
    return block && block->tag == EDID_TAG_MAP ? reinterpret_cast<const edid_block_map*>(block) : nullptr;
}

static const char* extension_name(int tag)
{
    switch (tag) {
    case 0x01: return "LCD Timings";
    case 0x02: return "CEA-861-D";
    case 0x20: return "EDID 2.0";
    case 0x30: return "Color information type 0";
    case 0x40: return "DVI feature data";
    case 0x50: return "Touch screen data";
    case 0xF0: return "Block Map";
    case 0xFF: return "Extension defined by monitor manufacturer";
    default: return "Unknown EDID extension";
    }
}

void map_print(struct console_output* c, const struct edid* block)
{
    const auto* map = as_map(block);
    if (!map)
        return;
    for (uint32_t i = 0; i < map->count && i < sizeof map->tags; ++i)
        con_out(c, "Extension tag for block %d : 0x%02x - %s\n", static_cast<int>(i + 2), map->tags[i],
                extension_name(map->tags[i]));
}

// The entry is an index into this map, not a block number; edid_get_extension_block_tag does the
// conversion. Null, a block of another type and an index outside the filled entries all give -1.
int map_get_extension_block_tag(const struct edid* block, int entry)
{
    const auto* map = as_map(block);
    if (!map || entry < 0 || static_cast<uint32_t>(entry) >= map->count)
        return -1;
    return map->tags[entry];
}

// The search includes the starting entry, so to continue after a hit the caller has to pass the
// hit plus one. An entry at or past the count finds nothing and gives -1.
int map_next_block_index_of_type(const struct edid* block, int entry, int tag)
{
    const auto* map = as_map(block);
    if (!map || entry < 0)
        return -1;
    for (uint32_t i = static_cast<uint32_t>(entry); i < map->count; ++i)
        if (map->tags[i] == tag)
            return static_cast<int>(i);
    return -1;
}

// ------------------------------------------------------------ list functions

struct edid* edid_add_new_block(struct edid* list, const uint8_t* data, int /*number*/, int* err)
{
    edid* block = new_edid(data, err);
    if (!block)
        return list;
    if (!list)
        return block;
    edid* last = list;
    while (last->next)
        last = last->next;
    last->next = block;
    return list;
}

// Makes a deep copy, one flat memcpy per block, which works only while a block holds no pointers
// into its own memory. The source is left alone, and the caller frees the copy separately.
struct edid* edid_copy(const struct edid* list)
{
    edid* head = nullptr;
    edid** tail = &head;
    for (; list; list = list->next) {
        auto* copy = static_cast<edid*>(malloc(list->size));
        if (!copy)
            return edid_delete(head);
        memcpy(copy, list, list->size);
        // Clears the copied link, which still points into the source list. Doing it before the
        // block is hung on the tail keeps the new list terminated, so that a failed allocation in
        // the next round can hand the partial copy to edid_delete.
        copy->next = nullptr;
        *tail = copy;
        tail = &copy->next;
    }
    return head;
}

// Frees the whole list, and accepts null. The constant null result lets a caller clear its
// pointer, or give up as edid_copy does, in one statement.
struct edid* edid_delete(struct edid* list)
{
    while (list) {
        // The link must be read before the block holding it is freed.
        edid* next = list->next;
        free(list);
        list = next;
    }
    return nullptr;
}

void edid_print(struct console_output* c, const struct edid* list)
{
    for (; list; list = list->next) {
        switch (list->tag) {
        case EDID_TAG_BASE:
            con_puts(c, "Main EDID:\n");
            block0_print(c, list);
            break;
        case EDID_TAG_CEA:
            con_puts(c, "CEA-861-D EDID:\n");
            cea_print(c, list);
            break;
        case EDID_TAG_MAP:
            con_puts(c, "Block Map EDID:\n");
            map_print(c, list);
            break;
        default: con_out(c, "Unknown EDID block tag (0x%02x)\n\n", list->tag); break;
        }
        con_puts(c, "\n");
    }
}

// Codes without a case here, 0 among them, fall to "unknown error", so err should be checked
// before asking for the text.
const char* edid_error_str(int code)
{
    switch (code) {
    case EDID_ERR_CHECKSUM: return "check sum test failed";
    case EDID_ERR_HEADER: return "edid header incorrect";
    case EDID_ERR_NO_MEMORY: return "no memory left for EDID block";
    case EDID_ERR_NOT_SUPPORTED: return "edid type not supported";
    case EDID_ERR_UNKNOWN_TYPE: return "unknown edid type";
    default: return "unknown error";
    }
}

int edid_number_of_extension_blocks(const struct edid* list)
{
    const auto* b = first_base(list);
    return b ? b->extension_count : 0;
}

int edid_is_digital(const struct edid* list)
{
    const auto* b = first_base(list);
    return b ? b->digital : 0;
}

int edid_support_default_gtf(const struct edid* list)
{
    const auto* b = first_base(list);
    return b ? b->default_gtf : 0;
}

int edid_first_dtd_is_preferred(const struct edid* list)
{
    const auto* b = first_base(list);
    return b ? b->preferred_timing : 0;
}

const char* edid_get_monitor_name(const struct edid* list)
{
    const auto* b = first_base(list);
    return b ? block0_get_monitor_name(&b->header) : nullptr;
}

const struct edid_string* edid_get_monitor_serial_number(const struct edid* list)
{
    const auto* b = first_base(list);
    return b ? block0_get_monitor_serial_number(&b->header) : nullptr;
}

const struct edid_range_limits* edid_get_range_limits(const struct edid* list)
{
    const auto* b = first_base(list);
    return b ? block0_get_range_limits(&b->header) : nullptr;
}

const struct edid_established_timing* edid_get_established_timing(const struct edid* list, int n)
{
    const auto* b = first_base(list);
    return b ? block0_get_established_timing(&b->header, n) : nullptr;
}

const struct edid_standard_timing* edid_get_standard_timing(const struct edid* list, int n)
{
    const auto* b = first_base(list);
    return b ? block0_get_standard_timing(&b->header, n) : nullptr;
}

int edid_get_screen_size_width(const struct edid* list)
{
    const auto* b = first_base(list);
    return b && b->size_known ? b->h_size_cm : 0;
}

int edid_get_screen_size_height(const struct edid* list)
{
    const auto* b = first_base(list);
    return b && b->size_known ? b->v_size_cm : 0;
}

// Gives the diagonal in whole inches: 52 by 32 cm measures about 61.06 cm, or 24.04 inches, and
// returns 24. A result of 0 stands both for an unknown size and for anything that rounds to 9
// inches or less, so 16 by 9 cm gives 0.
int edid_get_screen_size(const struct edid* list)
{
    const auto* b = first_base(list);
    if (!b || !b->size_known)
        return 0;
    const double h = b->h_size_cm;
    const double v = b->v_size_cm;
    const int inches = static_cast<int>(std::sqrt(h * h + v * v) / 2.54 + 0.5);
    return inches > 9 ? inches : 0;
}

int edid_get_image_aspect_ratio(const struct edid* list)
{
    const auto* b = first_base(list);
    if (!b || !b->size_known)
        return EDID_ASPECT_UNKNOWN;
    return getAspectRatio(b->h_size_cm, b->v_size_cm);
}

// Names the nearest known ratio from width / height in thousandths, cut to a whole number: 52 by
// 32 is 1625 and gives 16:10, 16 by 9 is 1777 and gives 16:9. The widening to long long keeps the
// multiplication from overflowing.
int getAspectRatio(int width, int height)
{
    if (width == 0 || height == 0)
        return EDID_ASPECT_NONE;
    const long long r = static_cast<long long>(width) * 1000 / height;
    // The bands leave out 1466 and 1689, the points between two neighbours, and these reach the
    // final EDID_ASPECT_UNKNOWN.
    if (r >= 1467 && r <= 1688)
        return EDID_ASPECT_16_10;
    if (r >= 1292 && r <= 1465)
        return EDID_ASPECT_4_3;
    if (r <= 1291)
        return EDID_ASPECT_5_4;
    if (r >= 1690)
        return EDID_ASPECT_16_9;
    return EDID_ASPECT_UNKNOWN;
}

const char* edid_aspect_str(int aspect)
{
    switch (aspect) {
    case EDID_ASPECT_NONE: return "None";
    case EDID_ASPECT_16_10: return "16:10";
    case EDID_ASPECT_4_3: return "4:3";
    case EDID_ASPECT_5_4: return "5:4";
    case EDID_ASPECT_16_9: return "16:9";
    default: return "?:?";
    }
}

// Numbers the detailed timings of all base and CEA blocks in one run, in list order. If the base
// block has 2 and a CEA block follows, n = 3 passes the base block, becomes 1 and picks the second
// timing of the CEA block. Map blocks are skipped without changing n.
const struct edid_dtd* edid_get_dtd(const struct edid* list, int n)
{
    if (n < 0)
        return nullptr;
    for (; list; list = list->next) {
        int count = 0;
        if (list->tag == EDID_TAG_BASE)
            count = block0_number_of_dtd(list);
        else if (list->tag == EDID_TAG_CEA)
            count = cea_number_of_dtd(list);
        else
            continue;
        if (n < count)
            return list->tag == EDID_TAG_BASE ? block0_get_dtd(list, n) : cea_get_dtd(list, n);
        n -= count;
    }
    return nullptr;
}

int edid_get_extension_block_tag(const struct edid* list, int block)
{
    const edid* first = first_map(list);
    // Block 0 is the base block and block 1 the first map, so the map's entry 0 describes block 2.
    // Block 128 is the second map, whose entry 0 describes block 129; block 130 is thus its entry
    // 1. The map blocks themselves are not listed and give -1.
    if (block >= 2 && block <= 127)
        return map_get_extension_block_tag(first, block - 2);
    if (block >= 129 && block <= 254)
        return first ? map_get_extension_block_tag(first_map(first->next), block - 129) : -1;
    return -1;
}

// Returns the number of the first block at or after start with the given tag. Zero means none,
// which is unambiguous because block 0 is the base block. Without a first map nothing can be
// found.
int edid_next_block_index_of_type(const struct edid* list, int start, int tag)
{
    const edid* first = first_map(list);
    if (!first || start < 0 || start > 254)
        return 0;
    const edid* second = first_map(first->next);
    // A start below 2 begins at entry 0 of the first map. When that map has no match, start moves
    // to 128 so that the second map is searched from its beginning; a missing second map simply
    // yields no match.
    if (start < 128) {
        const int found = map_next_block_index_of_type(first, start < 2 ? 0 : start - 2, tag);
        if (found >= 0)
            return found + 2;
        start = 128;
    }
    const int found = map_next_block_index_of_type(second, start == 128 ? 0 : start - 129, tag);
    return found >= 0 ? found + 129 : 0;
}

// ----------------------------------------------------------------------- GTF

namespace {

// Adds 0.5 and truncates; false when the result does not fit an int.
bool round_to_int(double value, int32_t* out)
{
    const double r = value + 0.5;
    if (!std::isfinite(r) || r >= 2147483648.0 || r <= -2147483649.0)
        return false;
    *out = static_cast<int32_t>(r);
    return true;
}

} // namespace

// Derives a full timing from the visible size, the field rate and the blanking curve; C2 and J2
// are twice the real C and J. It returns 0, or -1 with out untouched when a step would divide by
// zero or leave the int range. Traced below: 1024 by 768 at 60 Hz with M 600, C2 80, K 128, J2 40.
int edid_calc_gtf_timings(int h_pixels, int v_lines, int v_field_rate_rqd, int M, int C2, int K, int J2,
                          int32_t out[EDID_GTF_OUTPUTS])
{
    // The curve parameters may come from a display, so a zero divisor is an
    // answer for the caller, not a reason to stop the program.
    if (v_field_rate_rqd == 0 || v_lines == -1)
        return -1;
    // In double: v_lines + 1 overflows an int for the largest line count.
    const float h_period_est =
        static_cast<float>((1.0 / v_field_rate_rqd - 0.00055) / (static_cast<double>(v_lines) + 1.0) * 1000000.0);
    // The estimated line period in microseconds: the frame time less 550 for vertical sync and
    // back porch, spread over the lines plus one of front porch. The example gives 16116.67 / 769,
    // about 20.958.
    if (h_period_est == 0.0f)
        return -1;
    int32_t vsync_bp = 0;
    if (!round_to_int(550.0 / h_period_est, &vsync_bp))
        return -1;
    // Vertical sync and back porch take 550 / 20.958 = 26 whole lines, and the front porch one
    // more: 768 + 26 + 1 = 795. The sum is made in 64 bits so that the range check sees the true
    // value.
    const long long total_long = static_cast<long long>(v_lines) + vsync_bp + 1;
    if (total_long == 0 || total_long > INT32_MAX || total_long < INT32_MIN)
        return -1;
    const int32_t total_v_lines = static_cast<int32_t>(total_long);
    const float v_field_rate_est = static_cast<float>(1.0 / h_period_est / total_v_lines * 1000000.0);
    if (v_field_rate_est == 0.0f)
        return -1;
    // Rounding to whole lines shifted the field rate to about 60.02 Hz; scaling the period by that
    // error brings it back to the requested rate, here about 20.964 microseconds. The narrowing to
    // float is part of the calculation, and dropping it could alter later rounding.
    const float h_period = static_cast<float>(h_period_est / (v_field_rate_rqd / v_field_rate_est));
    if (h_period == 0.0f || !std::isfinite(h_period))
        return -1;

    const double C = C2 / 2.0;
    const double J = J2 / 2.0;
    const double c_prime = (C - J) * K / 256.0 + J;
    const double m_prime = K / 256.0 * M;
    // The share of the line spent blanking, in percent. The example has c_prime 30 and m_prime
    // 300, so 30 - 6.29 gives about 23.71. At exactly 100 no time is left for pixels, and the
    // division by ftemp has to be avoided.
    const float duty = static_cast<float>(c_prime - m_prime * h_period / 1000.0);
    const float ftemp = 100.0f - duty;
    if (ftemp == 0.0f)
        return -1;
    const float blank_quotient = static_cast<float>(h_pixels * static_cast<double>(duty) / ftemp / 16.0);
    int32_t blank_units = 0;
    if (!round_to_int(blank_quotient, &blank_units))
        return -1;
    // Blanking is rounded to 16 pixels so that each half stays a multiple of 8. The example has
    // 19.89 units, rounded to 20, for 320 pixels and a total of 1344.
    const long long h_blank_long = static_cast<long long>(blank_units) * 16;
    const long long h_total_long = h_pixels + h_blank_long;
    if (h_total_long > INT32_MAX || h_total_long < INT32_MIN)
        return -1;
    const int32_t h_blank = static_cast<int32_t>(h_blank_long);
    const int32_t h_total = static_cast<int32_t>(h_total_long);
    int32_t sync_units = 0;
    if (!round_to_int(h_total * 0.08 / 8.0, &sync_units))
        return -1;
    // Horizontal sync is 8 percent of the line in 8-pixel steps: 13.44 rounds to 13 units, or 104
    // pixels.
    const int32_t h_sync = sync_units * 8;

    const float v_field_rate = static_cast<float>(1.0 / h_period / total_v_lines * 1000000.0);
    // Pixels per microsecond, which is MHz: 1344 / 20.964 is about 64.1. The conversion to Hz
    // below must fit an int, so a clock beyond roughly 2147 MHz ends in -1.
    const float pixel_clock = static_cast<float>(h_total / static_cast<double>(h_period));

    const bool default_curve = C2 == 80 && M == 600 && K == 128 && J2 == 40;
    int32_t rate = 0, rate_mhz = 0, h_freq = 0, clock_hz = 0;
    if (!round_to_int(v_field_rate, &rate) || !round_to_int(v_field_rate * 1000.0, &rate_mhz) ||
        !round_to_int(1000.0 / h_period * 1000.0, &h_freq) ||
        !round_to_int(static_cast<double>(pixel_clock) * 1000000.0, &clock_hz))
        return -1;

    // The order is a contract with the caller, who reads the entries by index. Entries 9 and 15
    // are signs, 1 and -1 for the default curve and swapped for another. Entries 11 to 13 split
    // the vertical blanking into 1, 3 and 23 lines in the example; entries 17 to 19 split the
    // horizontal one into 56, 104 and 160 pixels, which add up to 320.
    const int32_t values[EDID_GTF_OUTPUTS] = {
        h_total,  total_v_lines,          rate,   0,           h_pixels, v_lines,      rate_mhz, h_freq,
        clock_hz, default_curve ? 1 : -1, 0,      1,           3,        vsync_bp - 3, 0,        default_curve ? -1 : 1,
        0,        h_blank / 2 - h_sync,   h_sync, h_blank / 2, 0,
    };
    memcpy(out, values, sizeof values);
    return 0;
}
