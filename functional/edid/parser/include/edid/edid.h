// EDID blocks of one display: checked, parsed into a list and printed.
//
// Every parsed block is one allocation that starts with `struct edid`; its
// variable parts are sections (a count and an offset from the start of the
// allocation), so a block is copied with one memcpy of `size` bytes and
// nothing in it points outside it except `next`.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct console_output;

enum {
    EDID_TAG_BASE = 0x00,
    EDID_TAG_CEA = 0x02,
    EDID_TAG_MAP = 0xF0,
};

enum {
    EDID_ERR_CHECKSUM = -1,
    EDID_ERR_HEADER = -2,
    EDID_ERR_NO_MEMORY = -3,
    EDID_ERR_NOT_SUPPORTED = -4,
    EDID_ERR_UNKNOWN_TYPE = -5,
};

enum {
    EDID_BLOCK_SIZE = 128,
    // Outputs of edid_calc_gtf_timings.
    EDID_GTF_OUTPUTS = 21,
};

// Aspect codes.
enum {
    EDID_ASPECT_NONE = 0,
    EDID_ASPECT_16_10 = 1,
    EDID_ASPECT_4_3 = 2,
    EDID_ASPECT_5_4 = 3,
    EDID_ASPECT_16_9 = 4,
    EDID_ASPECT_64_27 = 5,
    EDID_ASPECT_256_135 = 6,
    EDID_ASPECT_UNKNOWN = 7,
};

struct edid {
    uint32_t tag;
    uint32_t size;
    struct edid* next;
};

struct edid_section {
    uint32_t count;
    uint32_t offset;
};

struct edid_established_timing {
    int32_t width;
    int32_t height;
    int32_t refresh;
    int32_t interlaced;
};

struct edid_standard_timing {
    uint16_t h_active;
    int32_t aspect;
    uint8_t refresh;
};

// Serial numbers, ASCII strings and monitor names: up to 13 characters.
struct edid_string {
    char text[16];
};

struct edid_range_limits {
    int32_t min_v_rate;
    int32_t max_v_rate;
    int32_t min_h_rate;
    int32_t max_h_rate;
    int32_t max_pixel_clock;
    // 0 secondary GTF curve, 1 default GTF with the standard padding,
    // 2 default GTF with other padding, 3 anything else.
    int32_t secondary_formula;
    // Only with secondary_formula 0.
    int32_t start_frequency;
    int32_t c;
    int32_t m;
    int32_t k;
    int32_t j;
};

struct edid_dtd {
    int32_t pixel_clock; // 10 kHz units
    int32_t h_active;
    int32_t h_blanking;
    int32_t v_active;
    int32_t v_blanking;
    int32_t h_sync_offset;
    int32_t h_sync_width;
    int32_t v_sync_offset;
    int32_t v_sync_width;
    int32_t h_image_size;
    int32_t v_image_size;
    int32_t h_border;
    int32_t v_border;
    int32_t flags;
};

struct edid_block0 {
    struct edid header;
    char manufacturer[4];
    uint16_t manufacturer_id;
    uint16_t product_code;
    uint32_t serial_number;
    uint8_t week;
    uint16_t year;
    uint8_t version;
    uint8_t revision;
    uint8_t digital;
    uint8_t signal_level_standard;
    uint8_t setup;
    uint8_t separate_syncs;
    uint8_t composite_sync;
    uint8_t sync_on_green;
    uint8_t serration;
    uint8_t dfp_compatible;
    uint8_t size_known;
    uint8_t h_size_cm;
    uint8_t v_size_cm;
    uint8_t gamma;
    uint8_t standby;
    uint8_t suspend;
    uint8_t active_off;
    uint8_t display_type;
    uint8_t srgb_default;
    uint8_t preferred_timing;
    uint8_t default_gtf;
    // red x, red y, green x, green y, blue x, blue y, white x, white y (1/1000)
    int32_t chromaticity[8];
    uint8_t extension_count;
    struct edid_section established;
    struct edid_section standard;
    struct edid_section serial_numbers;
    struct edid_section ascii_strings;
    struct edid_section range_limits;
    struct edid_section monitor_names;
    struct edid_section color_points;
    struct edid_section timing_ids;
    struct edid_section dtds;
};

struct edid_block_map {
    struct edid header;
    uint32_t count;
    uint8_t tags[126];
};

struct cea_video_format {
    int32_t width;
    int32_t height;
    int32_t refresh;
    int32_t interlaced;
    int32_t aspect;
    uint8_t native;
};

struct cea_audio_format {
    uint8_t format;
    uint8_t max_channels;
    uint8_t sample_rates;
    uint8_t byte2;
};

struct cea_hdmi_vendor {
    uint32_t ieee_id;
    uint8_t physical_address[4];
    uint8_t supports_ai;
    uint8_t dc_48bit;
    uint8_t dc_36bit;
    uint8_t dc_30bit;
    uint8_t dc_y444;
    uint8_t dvi_dual;
    int32_t max_tmds_clock;
    uint8_t latency_present;
    uint8_t i_latency_present;
    uint8_t hdmi_video_present;
    int32_t video_latency;
    int32_t audio_latency;
    int32_t i_video_latency;
    int32_t i_audio_latency;
    uint8_t present_3d;
    uint8_t hdmi_vic[4];
};

struct cea_hdmi20_vendor {
    uint8_t present;
};

struct cea_speaker_allocation {
    uint8_t allocation;
    uint8_t reserved[3];
};

struct cea_video_capability {
    uint8_t capability;
    uint8_t reserved[3];
};

struct cea_block {
    struct edid header;
    uint8_t revision;
    uint8_t native_dtds;
    uint8_t underscan;
    uint8_t basic_audio;
    uint8_t ycbcr444;
    uint8_t ycbcr422;
    struct edid_section video;
    struct edid_section audio;
    struct edid_section hdmi;
    struct edid_section hdmi20;
    struct edid_section speakers;
    struct edid_section video_capability;
    struct edid_section dtds;
};

// List operations.
struct edid* edid_add_new_block(struct edid* list, const uint8_t* data, int number, int* err);
struct edid* edid_copy(const struct edid* list);
struct edid* edid_delete(struct edid* list);
void edid_print(struct console_output* console, const struct edid* list);
const char* edid_error_str(int code);

// Questions answered by the first base block of the list.
int edid_number_of_extension_blocks(const struct edid* list);
int edid_is_digital(const struct edid* list);
int edid_support_default_gtf(const struct edid* list);
int edid_first_dtd_is_preferred(const struct edid* list);
const char* edid_get_monitor_name(const struct edid* list);
const struct edid_string* edid_get_monitor_serial_number(const struct edid* list);
const struct edid_range_limits* edid_get_range_limits(const struct edid* list);
const struct edid_established_timing* edid_get_established_timing(const struct edid* list, int n);
const struct edid_standard_timing* edid_get_standard_timing(const struct edid* list, int n);
int edid_get_screen_size_width(const struct edid* list);
int edid_get_screen_size_height(const struct edid* list);
int edid_get_screen_size(const struct edid* list);
int edid_get_image_aspect_ratio(const struct edid* list);
int getAspectRatio(int width, int height);
const char* edid_aspect_str(int aspect);

// Across blocks.
const struct edid_dtd* edid_get_dtd(const struct edid* list, int n);
int edid_get_extension_block_tag(const struct edid* list, int block);
int edid_next_block_index_of_type(const struct edid* list, int start, int tag);

// Base block.
struct edid* block0_new_edid(const uint8_t* data, int* err);
void block0_delete_edid(struct edid* block);
void block0_print(struct console_output* console, const struct edid* block);
int block0_is_digital(const struct edid* block);
int block0_support_default_gtf(const struct edid* block);
int block0_number_of_extension_blocks(const struct edid* block);
const char* block0_get_monitor_name(const struct edid* block);
const struct edid_string* block0_get_monitor_serial_number(const struct edid* block);
const struct edid_range_limits* block0_get_range_limits(const struct edid* block);
const struct edid_dtd* block0_get_dtd(const struct edid* block, int n);
int block0_number_of_dtd(const struct edid* block);
const struct edid_established_timing* block0_get_established_timing(const struct edid* block, int n);
const struct edid_standard_timing* block0_get_standard_timing(const struct edid* block, int n);

// Block map.
struct edid* map_new_edid(const uint8_t* data, int* err);
void map_delete_edid(struct edid* block);
void map_print(struct console_output* console, const struct edid* block);
int map_get_extension_block_tag(const struct edid* block, int entry);
int map_next_block_index_of_type(const struct edid* block, int entry, int tag);

// Shared by the base block and the CEA-861 extension: `data` is 18 bytes.
void parse_detailed_timing_descriptor(const uint8_t* data, struct edid_dtd* dtd);
void print_detailed_timing_descriptor(struct console_output* console, const struct edid_dtd* dtd);

// CEA-861 extension.
struct edid* cea_new_edid(const uint8_t* data, int* err);
void cea_delete_edid(struct edid* block);
void cea_print(struct console_output* console, const struct edid* block);
int cea_is_hdmi(const struct edid* block);
int cea_is_hdmi20(const struct edid* block);
const struct edid_dtd* cea_get_dtd(const struct edid* block, int n);
int cea_number_of_dtd(const struct edid* block);
const struct cea_video_format* cea_get_svd_format(const struct edid* block, int n);
int cea_number_of_svd(const struct edid* block);
const uint8_t* cea_get_source_physical_address(const struct edid* block);
const struct cea_video_format* cea_get_hdmi_format(const struct edid* block, int pos);
const uint8_t* cea_get_speaker_allocation(const struct edid* block);
int get_quantization_support(const struct edid* block);
// Video identification codes 1..107, indexed by code - 1.
extern const struct cea_video_format cea_formats[107];

int edid_is_hdmi(const struct edid* list);
int edid_is_hdmi20(const struct edid* list);
const uint8_t* edid_get_source_physical_address(const struct edid* list);
const struct cea_video_format* edid_get_hdmi_format(const struct edid* list, int pos);
const uint8_t* edid_get_speaker_allocation(const struct edid* list);
int edid_support_quantization(const struct edid* list);
const struct cea_video_format* edid_get_svd_format(const struct edid* list, int n);

// VESA GTF for a vertical rate, non-interlaced, no margins. C2 and J2 are C
// and J doubled as an EDID secondary-curve descriptor stores them. Fills
// `out` (EDID_GTF_OUTPUTS values) and returns 0, or returns -1 when the
// parameters lead to a zero divisor or a result out of range.
int edid_calc_gtf_timings(int h_pixels, int v_lines, int v_field_rate_rqd, int M, int C2, int K, int J2,
                          int32_t out[EDID_GTF_OUTPUTS]);

#ifdef __cplusplus
}
#endif
