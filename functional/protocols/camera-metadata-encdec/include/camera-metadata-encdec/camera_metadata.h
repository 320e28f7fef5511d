// The camera metadata encoding, version 6: the bytes that tell the codec
// which crop the camera shows and where the people in it are. A report is
// packets back to back: one crops packet, optionally one packet of regions
// of interest and optionally packets that delete regions. The records have
// fixed capacity and are owned by the caller; nothing here allocates, logs
// or keeps state, so the functions may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Normalised sensor coordinates of the camera the report describes: half the
// sensor width is 1, y grows downwards, the origin is the image centre.
struct metadata_coord {
    float cx;
    float cy;
    float w;
    float h;
};

enum metadata_packet_type : int32_t {
    METADATA_TYPE_CROPS = 1,
    METADATA_TYPE_ROIS = 2,
    METADATA_TYPE_ROIS_DELETE = 3,
};

constexpr uint32_t METADATA_MAX_CROPS = 10;
constexpr uint32_t METADATA_MAX_ROIS = 20;
constexpr size_t METADATA_NAME_SIZE = 80;
constexpr size_t METADATA_UUID_SIZE = 37;

struct metadata_crop {
    int32_t camera;
    int32_t croptype;
    int32_t assignment;
    metadata_coord coord;
    float roll; // degrees
};

struct metadata_crops {
    uint32_t count;
    metadata_crop crops[METADATA_MAX_CROPS];
};

struct metadata_roi {
    bool speaking;
    bool visible;
    bool stale;
    float dist; // metres
    int32_t id; // only the low 8 bits travel
    metadata_coord coord;
    // The receiver already knows this id's identity: name and uuid are left out.
    bool cached;
    int32_t name_len; // filled by the decoder; the encoder measures `name`
    // Not terminated when it fills all 80 bytes.
    char name[METADATA_NAME_SIZE];
    // 32 hexadecimal digits, dashes anywhere; empty when there is none.
    char uuid[METADATA_UUID_SIZE];
};

struct metadata_rois {
    // The whole current set of regions rather than the new and changed ones.
    bool complete;
    uint32_t entries;
    bool audio_tracking;
    metadata_roi rois[METADATA_MAX_ROIS];
};

struct metadata_rois_delete {
    int32_t id; // only the low 8 bits travel
};

// A record whose type is none of metadata_packet_type is skipped by the
// encoder.
struct metadata_packet {
    int32_t type;
    int32_t seq;
    union {
        metadata_crops crops;
        metadata_rois rois;
        metadata_rois_delete rois_delete;
    };
};

enum MetaDataEncodeStatus : int32_t {
    METADATA_ENCODE_OK = 0,
    METADATA_ENCODE_ROIS_NO_ROOM = 1,
    METADATA_ENCODE_ROIS_DELETE_NO_ROOM = 2,
    METADATA_ENCODE_CROPS_NO_ROOM = 3,
    METADATA_ENCODE_TOO_MANY_ROIS = 4,
    METADATA_ENCODE_TOO_MANY_CROPS = 5,
    METADATA_ENCODE_BAD_UUID = 6,
    METADATA_ENCODE_BAD_ROI_COORD = 7,
    METADATA_ENCODE_BAD_CROP_COORD = 8,
};

enum MetaDataDecodeStatus : int32_t {
    METADATA_DECODE_OK = 0,
    METADATA_DECODE_SHORT_HEADER = 1,
    METADATA_DECODE_BAD_VERSION = 2,
    METADATA_DECODE_BAD_LENGTH = 3,
    METADATA_DECODE_TOO_MANY_ROIS = 4,
    METADATA_DECODE_TOO_MANY_CROPS = 5,
    METADATA_DECODE_ROIS_TRUNCATED = 6,
    METADATA_DECODE_CROPS_TRUNCATED = 7,
    METADATA_DECODE_ROIS_BAD_LENGTH = 8,
    METADATA_DECODE_CROPS_BAD_LENGTH = 9,
    METADATA_DECODE_NAME_TOO_LONG = 10,
    METADATA_DECODE_BAD_UUID_LENGTH = 11,
    METADATA_DECODE_ROIS_DELETE_TRUNCATED = 12,
};

// Encodes `packet_count` records into `buf` (zeroed first). Returns the bytes
// written, or 0 with a non-zero `*status` at the first record that cannot be
// encoded; 0 with status 0 for no records.
size_t metadata_encode(uint8_t* buf, size_t buf_size, const metadata_packet* packets, size_t packet_count,
                       MetaDataEncodeStatus* status);
// Decodes at most `dest_size` packets (the rest of the input is ignored);
// true when `*decode_status` is 0. On failure the packets before the bad one
// stay in `dest` and `*decoded` counts them. Never reads beyond `enc_len`.
bool metadata_decode(const uint8_t* enc_pkt, size_t enc_len, metadata_packet* dest, size_t dest_size, size_t* decoded,
                     MetaDataDecodeStatus* decode_status);
// `entries` of the first rois packet among the first 4; -1 when there is none
// or the report does not decode.
int metadata_get_people_count(const uint8_t* enc_pkt, size_t enc_len);
// `complete` of the first rois packet among the first 4; false when there is
// none or the report does not decode.
bool metadata_is_complete_status(const uint8_t* enc_pkt, size_t enc_len);
int metadata_get_protocol_version();
