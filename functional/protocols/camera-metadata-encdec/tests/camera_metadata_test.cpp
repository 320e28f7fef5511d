#include "camera-metadata-encdec/camera_metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

metadata_packet crops(int32_t seq, std::vector<metadata_crop> list)
{
    metadata_packet p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.type = METADATA_TYPE_CROPS;
    p.seq = seq;
    p.crops.count = static_cast<uint32_t>(list.size());
    for (size_t i = 0; i < list.size() && i < METADATA_MAX_CROPS; ++i)
        p.crops.crops[i] = list[i];
    return p;
}

struct Roi {
    bool speaking = false;
    bool visible = false;
    bool stale = false;
    bool cached = false;
    float dist = 0;
    int32_t id = 0;
    metadata_coord coord{0, 0, 0, 0};
    std::string name{};
    std::string uuid{};
};

metadata_packet rois(int32_t seq, bool complete, bool audio, const std::vector<Roi>& list)
{
    metadata_packet p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.type = METADATA_TYPE_ROIS;
    p.seq = seq;
    p.rois.complete = complete;
    p.rois.audio_tracking = audio;
    p.rois.entries = static_cast<uint32_t>(list.size());
    for (size_t i = 0; i < list.size() && i < METADATA_MAX_ROIS; ++i) {
        metadata_roi& r = p.rois.rois[i];
        r.speaking = list[i].speaking;
        r.visible = list[i].visible;
        r.stale = list[i].stale;
        r.cached = list[i].cached;
        r.dist = list[i].dist;
        r.id = list[i].id;
        r.coord = list[i].coord;
        std::memcpy(r.name, list[i].name.data(), std::min(list[i].name.size(), sizeof r.name));
        std::memcpy(r.uuid, list[i].uuid.data(), std::min(list[i].uuid.size(), sizeof r.uuid - 1));
    }
    return p;
}

metadata_packet rois_delete(int32_t seq, int32_t id)
{
    metadata_packet p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.type = METADATA_TYPE_ROIS_DELETE;
    p.seq = seq;
    p.rois_delete.id = id;
    return p;
}

metadata_packet of_type(int32_t type)
{
    metadata_packet p = rois_delete(1, 1);
    p.type = type;
    return p;
}

struct Encoded {
    Bytes bytes;
    MetaDataEncodeStatus status;
};

Encoded encode(const std::vector<metadata_packet>& packets, size_t buf_size = 1000)
{
    Bytes buf(buf_size, 0xAA);
    MetaDataEncodeStatus status = METADATA_ENCODE_BAD_UUID;
    const size_t n = metadata_encode(buf.data(), buf.size(), packets.data(), packets.size(), &status);
    buf.resize(n);
    return {buf, status};
}

// Every report below was worked out byte by byte from the format: header
// (version, type, length of what follows it, seq), then the body.
struct EncodeCase {
    const char* what;
    std::vector<metadata_packet> packets;
    Bytes bytes;
};

TEST(MetadataEncode, ReportsEncodeToTheirHandWorkedBytes)
{
    const std::string name80(80, 'x');
    Bytes long_name{0x06, 0x02, 0x00, 0x64, 0x00, 0x00, 0x00, 0x03, 0x80, 0x01, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x50, 0x03, 0xE9, 0x03, 0xE9, 0x03, 0xE9, 0x03, 0xE9};
    long_name.insert(long_name.end(), 80, 'x');

    const EncodeCase cases[] = {
        {"crops with negative roll",
         {crops(5, {{3, 1, 0, {0, 0.25f, 2, 1.125f}, -2.34f}})},
         {0x06, 0x01, 0x00, 0x14, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00,
          0x03, 0x01, 0x00, 0xE9, 0x03, 0xE9, 0x04, 0xE3, 0x0B, 0xB9, 0x08, 0x4E}},
        // Roll 12.75 -> 128 tenths keeps its low 8 bits; -0.25 -> -3 (half
        // away from zero); camera 300 keeps 0x2C; 0.5625 -> 562.5 -> 563.
        {"two crops",
         {crops(0, {{0, 8, 0, {-1, 0.5625f, 2, 1.125f}, 12.75f}, {300, 2, 1, {1, -1, 0.5f, 0.28125f}, -0.25f}})},
         {0x06, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0x00, 0x80, 0x00, 0x01,
          0x06, 0x1C, 0x0B, 0xB9, 0x08, 0x4E, 0x2C, 0x02, 0x01, 0xFD, 0x07, 0xD1, 0x00, 0x01, 0x05, 0xDD, 0x05, 0x02}},
        {"complete rois with uuid and name",
         {rois(7, true, true,
               {{.speaking = true,
                 .visible = true,
                 .dist = 2.5f,
                 .id = 12,
                 .coord = {-0.5f, 0.1f, 0.2f, 0.3f},
                 .name = "Ann",
                 .uuid = "01234567-89ab-cdef-1234-abcdabcdabcd"}})},
         {0x06, 0x02, 0x00, 0x28, 0x00, 0x00, 0x00, 0x07, 0x80, 0x01, 0x80, 0x00, 0xE0, 0xFA, 0x0C,
          0x13, 0x01, 0xF5, 0x04, 0x4D, 0x04, 0xB1, 0x05, 0x15, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB,
          0xCD, 0xEF, 0x12, 0x34, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0x41, 0x6E, 0x6E, 0x00}},
        // Cached and stale, no uuid and no name: exactly 12 bytes. Id 300
        // travels as 0x2C, 25 m as 2500 & 0x7FF = 452; the coordinate limits
        // themselves are accepted.
        {"delta entry sent by id only",
         {rois(0x01020304, false, false,
               {{.stale = true, .cached = true, .dist = 25, .id = 300, .coord = {30, -30, 0, 1}}})},
         {0x06, 0x02, 0x00, 0x14, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0x00, 0x00,
          0x19, 0xC4, 0x2C, 0x00, 0x79, 0x19, 0x8E, 0xB9, 0x03, 0xE9, 0x07, 0xD1}},
        // Only the low 11 bits of 2500 cm travel (452); the bit above them
        // is the stale flag's, and stays clear.
        {"distance past 11 bits",
         {rois(0, false, false, {{.dist = 25, .id = 1}})},
         {0x06, 0x02, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
          0x01, 0xC4, 0x01, 0x00, 0x03, 0xE9, 0x03, 0xE9, 0x03, 0xE9, 0x03, 0xE9}},
        // A 2-byte name is padded by 2; a 4-byte one not at all. A negative
        // distance is 0, 0.999 m is 99 cm (truncated). Upper-case digits and
        // dashes at odd places make the same uuid bytes. 62.5 rounds away
        // from zero both ways.
        {"names, padding and odd uuid text",
         {rois(-1, false, false,
               {{.visible = true, .dist = -1, .id = 255, .coord = {0.0625f, -0.0625f, 1.5f, 0.75f}, .name = "Bo"},
                {.speaking = true,
                 .dist = 0.999f,
                 .id = 1,
                 .name = "Dana",
                 .uuid = "0123-4567-89AB-CDEF-0123456789ABCDEF"}})},
         {0x06, 0x02, 0x00, 0x38, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x00, 0x40, 0x00, 0xFF,
          0x02, 0x04, 0x28, 0x03, 0xAA, 0x09, 0xC5, 0x06, 0xD7, 0x42, 0x6F, 0x00, 0x00, 0xA0, 0x63,
          0x01, 0x14, 0x03, 0xE9, 0x03, 0xE9, 0x03, 0xE9, 0x03, 0xE9, 0x01, 0x23, 0x45, 0x67, 0x89,
          0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x44, 0x61, 0x6E, 0x61}},
        {"a name filling all 80 bytes has no terminator", {rois(3, true, false, {{.name = name80}})}, long_name},
        {"rois_delete", {rois_delete(9, 12)}, {0x06, 0x03, 0x00, 0x08, 0x00, 0x00, 0x00, 0x09, 0x0C, 0x00, 0x00, 0x00}},
        {"rois_delete keeps the low 8 bits of the id",
         {rois_delete(1, 0x1FF)},
         {0x06, 0x03, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00}},
        // A record of another type between two packets writes nothing.
        {"empty complete rois, unknown record, delete",
         {rois(2, true, true, {}), of_type(7), rois_delete(3, 4)},
         {0x06, 0x02, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x80, 0x00, 0x80, 0x00,
          0x06, 0x03, 0x00, 0x08, 0x00, 0x00, 0x00, 0x03, 0x04, 0x00, 0x00, 0x00}},
    };
    for (const EncodeCase& c : cases) {
        const Encoded e = encode(c.packets);
        EXPECT_EQ(e.status, METADATA_ENCODE_OK) << c.what;
        EXPECT_EQ(e.bytes, c.bytes) << c.what;
    }
}

TEST(MetadataEncode, NoRecordsWritesNothingAndZeroesTheBuffer)
{
    Bytes buf(16, 0xAA);
    MetaDataEncodeStatus status = METADATA_ENCODE_BAD_UUID;
    EXPECT_EQ(metadata_encode(buf.data(), buf.size(), nullptr, 0, &status), 0u);
    EXPECT_EQ(status, METADATA_ENCODE_OK);
    EXPECT_EQ(buf, Bytes(16, 0));
}

TEST(MetadataEncode, RefusesWhatTheFormatCannotCarry)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Roi> twenty_one(21);
    std::vector<metadata_crop> eleven(11, metadata_crop{0, 0, 0, {0, 0, 0, 0}, 0});
    struct Case {
        const char* what;
        std::vector<metadata_packet> packets;
        size_t buf_size;
        MetaDataEncodeStatus status;
    };
    const std::vector<Case> cases = {
        {"roi coordinate above 30",
         {rois(1, true, true, {{.coord = {0, 30.001f, 0, 0}}})},
         1000,
         METADATA_ENCODE_BAD_ROI_COORD},
        {"roi coordinate NaN", {rois(1, true, true, {{.coord = {0, 0, nan, 0}}})}, 1000, METADATA_ENCODE_BAD_ROI_COORD},
        {"crop coordinate above 30",
         {crops(1, {{0, 0, 0, {30.001f, 0, 0, 0}, 0}})},
         1000,
         METADATA_ENCODE_BAD_CROP_COORD},
        {"crop coordinate -inf", {crops(1, {{0, 0, 0, {0, 0, 0, -inf}, 0}})}, 1000, METADATA_ENCODE_BAD_CROP_COORD},
        {"21 entries", {rois(1, true, true, twenty_one)}, 1000, METADATA_ENCODE_TOO_MANY_ROIS},
        {"11 crops", {crops(1, eleven)}, 1000, METADATA_ENCODE_TOO_MANY_CROPS},
        {"uuid of 31 digits",
         {rois(1, true, true, {{.uuid = "0123456789abcdef0123456789abcde"}})},
         1000,
         METADATA_ENCODE_BAD_UUID},
        {"uuid of 33 digits",
         {rois(1, true, true, {{.uuid = "0123456789abcdef0123456789abcdef0"}})},
         1000,
         METADATA_ENCODE_BAD_UUID},
        {"uuid with a g",
         {rois(1, true, true, {{.uuid = "0123456789abcdef0123456789abcdeg"}})},
         1000,
         METADATA_ENCODE_BAD_UUID},
        {"crops one byte short", {crops(1, {{0, 0, 0, {0, 0, 0, 0}, 0}})}, 23, METADATA_ENCODE_CROPS_NO_ROOM},
        {"rois_delete one byte short", {rois_delete(1, 1)}, 11, METADATA_ENCODE_ROIS_DELETE_NO_ROOM},
        {"rois entries do not fit", {rois(1, true, true, {{}, {}})}, 35, METADATA_ENCODE_ROIS_NO_ROOM},
        {"uuid does not fit",
         {rois(1, true, true, {{.uuid = "0123456789abcdef0123456789abcdef"}})},
         39,
         METADATA_ENCODE_ROIS_NO_ROOM},
        {"name padding does not fit", {rois(1, true, true, {{.name = "Eve"}})}, 27, METADATA_ENCODE_ROIS_NO_ROOM},
        {"second packet does not fit", {rois_delete(1, 1), rois_delete(2, 2)}, 23, METADATA_ENCODE_ROIS_DELETE_NO_ROOM},
    };
    for (const Case& c : cases) {
        const Encoded e = encode(c.packets, c.buf_size);
        EXPECT_EQ(e.status, c.status) << c.what;
        EXPECT_TRUE(e.bytes.empty()) << c.what;
    }
    // The exact sizes fit.
    EXPECT_EQ(encode({rois(1, true, true, {{.name = "Eve"}})}, 28).bytes.size(), 28u);
    EXPECT_EQ(encode({rois_delete(1, 1), rois_delete(2, 2)}, 24).bytes.size(), 24u);
}

// A roll or distance that is no number must not reach an integer conversion.
TEST(MetadataEncode, NonFiniteRollAndDistanceTravelAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Encoded e = encode({crops(1, {{0, 0, 0, {0, 0, 0, 0}, nan}}),
                              rois(1, true, true, {{.dist = std::numeric_limits<float>::infinity()}})});
    ASSERT_EQ(e.status, METADATA_ENCODE_OK);
    EXPECT_EQ(e.bytes[15], 0);        // roll
    EXPECT_EQ(e.bytes[36] & 0x07, 0); // distance bits 26-24
    EXPECT_EQ(e.bytes[37], 0);        // distance bits 23-16
}

Bytes report_of_every_kind()
{
    return encode({crops(11, {{2, 4, 0, {0.123f, -0.456f, 1.5f, 0.84375f}, -3.14f}}),
                   rois(12, false, true,
                        {{.speaking = true,
                          .visible = true,
                          .dist = 3.456f,
                          .id = 42,
                          .coord = {-0.25f, 0.5f, 0.1f, 0.2f},
                          .name = "Ingrid",
                          .uuid = "ABCDEF01-2345-6789-abcd-ef0123456789"},
                         {.stale = true, .cached = true, .dist = 1, .id = 7, .coord = {1, 1, 1, 1}}}),
                   rois_delete(13, 9)})
        .bytes;
}

TEST(MetadataDecode, ReadsBackWhatWasEncoded)
{
    const Bytes bytes = report_of_every_kind();
    metadata_packet out[4];
    size_t n = 99;
    MetaDataDecodeStatus status = METADATA_DECODE_BAD_LENGTH;
    ASSERT_TRUE(metadata_decode(bytes.data(), bytes.size(), out, 4, &n, &status));
    ASSERT_EQ(status, METADATA_DECODE_OK);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(out[0].type, METADATA_TYPE_CROPS);
    EXPECT_EQ(out[0].seq, 11);
    EXPECT_EQ(out[0].crops.count, 1u);
    EXPECT_EQ(out[0].crops.crops[0].camera, 2);
    EXPECT_EQ(out[0].crops.crops[0].croptype, 4);
    EXPECT_NEAR(out[0].crops.crops[0].roll, -3.1f, 1e-6);
    EXPECT_NEAR(out[0].crops.crops[0].coord.cx, 0.123f, 1e-6);
    EXPECT_NEAR(out[0].crops.crops[0].coord.cy, -0.456f, 1e-6);
    EXPECT_NEAR(out[0].crops.crops[0].coord.h, 0.844f, 1e-6);
    EXPECT_EQ(out[1].type, METADATA_TYPE_ROIS);
    EXPECT_FALSE(out[1].rois.complete);
    EXPECT_TRUE(out[1].rois.audio_tracking);
    ASSERT_EQ(out[1].rois.entries, 2u);
    const metadata_roi& a = out[1].rois.rois[0];
    EXPECT_TRUE(a.speaking && a.visible && !a.stale && !a.cached);
    EXPECT_FLOAT_EQ(a.dist, 3.45f);
    EXPECT_EQ(a.id, 42);
    EXPECT_EQ(std::string(a.uuid), "abcdef01-2345-6789-abcd-ef0123456789");
    EXPECT_EQ(a.name_len, 6);
    EXPECT_EQ(std::string(a.name, 6), "Ingrid");
    const metadata_roi& b = out[1].rois.rois[1];
    EXPECT_TRUE(b.stale && b.cached && !b.speaking);
    EXPECT_EQ(b.name_len, 0);
    EXPECT_EQ(b.uuid[0], '\0');
    EXPECT_EQ(out[2].type, METADATA_TYPE_ROIS_DELETE);
    EXPECT_EQ(out[2].rois_delete.id, 9);

    EXPECT_EQ(metadata_get_people_count(bytes.data(), bytes.size()), 2);
    EXPECT_FALSE(metadata_is_complete_status(bytes.data(), bytes.size()));
    const Bytes crops_only = encode({crops(1, {{0, 0, 0, {0, 0, 0, 0}, 0}})}).bytes;
    EXPECT_EQ(metadata_get_people_count(crops_only.data(), crops_only.size()), -1);
    EXPECT_EQ(metadata_get_protocol_version(), 6);
}

TEST(MetadataDecode, RefusesMalformedInput)
{
    struct Case {
        const char* what;
        Bytes bytes;
        MetaDataDecodeStatus status;
    };
    const Case cases[] = {
        {"3 bytes", {0x06, 0x03, 0x00}, METADATA_DECODE_SHORT_HEADER},
        {"version 5", {0x05, 0x03, 0x00, 0x08, 0, 0, 0, 1, 1, 0, 0, 0}, METADATA_DECODE_BAD_VERSION},
        {"length 0", {0x06, 0x03, 0x00, 0x00, 0, 0, 0, 1, 1, 0, 0, 0}, METADATA_DECODE_BAD_LENGTH},
        {"length past the end", {0x06, 0x03, 0x00, 0x09, 0, 0, 0, 1, 1, 0, 0, 0}, METADATA_DECODE_BAD_LENGTH},
        {"crops length 9 + 12n", {0x06, 0x01, 0x00, 0x09, 0, 0, 0, 1, 0, 0, 0, 0, 0}, METADATA_DECODE_CROPS_BAD_LENGTH},
        {"11 crops", {0x06, 0x01, 0x00, 0x08, 0, 0, 0, 1, 0, 11, 0, 0}, METADATA_DECODE_TOO_MANY_CROPS},
        {"crops header cut", {0x06, 0x01, 0x00, 0x04, 0, 0, 0, 1}, METADATA_DECODE_CROPS_TRUNCATED},
        {"21 rois", {0x06, 0x02, 0x00, 0x08, 0, 0, 0, 1, 0, 21, 0, 0}, METADATA_DECODE_TOO_MANY_ROIS},
        {"rois length short",
         {0x06, 0x02, 0x00, 0x0C, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         METADATA_DECODE_ROIS_BAD_LENGTH},
        {"name of 81",
         {0x06, 0x02, 0x00, 0x14, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 81, 0, 0, 0, 0, 0, 0, 0, 0},
         METADATA_DECODE_NAME_TOO_LONG},
        {"uuid flag with length 15",
         {0x06, 0x02, 0x00, 0x14, 0, 0, 0, 1, 0, 1, 0, 0, 0x20, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0},
         METADATA_DECODE_BAD_UUID_LENGTH},
        {"uuid cut",
         {0x06, 0x02, 0x00, 0x14, 0, 0, 0, 1, 0, 1, 0, 0, 0x20, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0},
         METADATA_DECODE_ROIS_TRUNCATED},
        {"name cut",
         {0x06, 0x02, 0x00, 0x14, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
         METADATA_DECODE_ROIS_TRUNCATED},
        {"rois_delete cut", {0x06, 0x03, 0x00, 0x04, 0, 0, 0, 1}, METADATA_DECODE_ROIS_DELETE_TRUNCATED},
    };
    for (const Case& c : cases) {
        metadata_packet out[2];
        size_t n = 99;
        MetaDataDecodeStatus status = METADATA_DECODE_OK;
        EXPECT_FALSE(metadata_decode(c.bytes.data(), c.bytes.size(), out, 2, &n, &status)) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(n, 0u) << c.what;
    }
}

TEST(MetadataDecode, SkipsUnknownPacketsAndStopsWhenDestinationIsFull)
{
    const Bytes bytes{0x06, 0x07, 0x00, 0x02, 0xEE, 0xEE,                                // unknown type, 2 bytes
                      0x06, 0x03, 0x00, 0x08, 0,    0,    0, 1, 5, 0, 0, 0,              // delete 5
                      0x06, 0x03, 0x00, 0x08, 0,    0,    0, 2, 6, 0, 0, 0, 0x05, 0x00}; // delete 6, junk
    metadata_packet out[3];
    size_t n = 0;
    MetaDataDecodeStatus status;
    ASSERT_TRUE(metadata_decode(bytes.data(), bytes.size(), out, 1, &n, &status));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(out[0].rois_delete.id, 5);
    // The junk after the second delete fails, and the two stay decoded.
    EXPECT_FALSE(metadata_decode(bytes.data(), bytes.size(), out, 3, &n, &status));
    EXPECT_EQ(status, METADATA_DECODE_SHORT_HEADER);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(out[1].rois_delete.id, 6);
    EXPECT_EQ(out[2].type, 0);
    EXPECT_TRUE(metadata_decode(bytes.data(), 0, out, 3, &n, &status));
    EXPECT_EQ(n, 0u);
}

// Every cut of a valid report is refused or read within its bytes; the
// sanitizer sees any read past the exactly sized copy.
TEST(MetadataDecode, NeverReadsPastTheInput)
{
    const Bytes whole = report_of_every_kind();
    ASSERT_EQ(whole.size(), 96u); // crops 24, rois 60, delete 12
    for (size_t len = 1; len < whole.size(); ++len) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(len));
        metadata_packet out[4];
        size_t n = 0;
        MetaDataDecodeStatus status;
        const bool ok = metadata_decode(cut.data(), cut.size(), out, 4, &n, &status);
        EXPECT_EQ(ok, len == 24 || len == 84) << len;
        EXPECT_EQ(n, len < 24 ? 0u : len < 84 ? 1u : 2u) << len;
    }
}

} // namespace
