#include "camera-metadata-encdec/camera_metadata.h"

#include <cmath>
#include <cstring>

#include "kv/require/require.h"

namespace {

constexpr uint8_t PROTOCOL_VERSION = 6;
constexpr size_t HEADER_SIZE = 8;
constexpr size_t CROP_SIZE = 12;
constexpr size_t ENTRY_SIZE = 12;
constexpr size_t UUID_BYTES = 16;
constexpr size_t ROIS_DELETE_SIZE = 12;
constexpr float COORD_LIMIT = 30.0f;
constexpr int32_t COORD_OFFSET = 1001;
constexpr uint32_t UUID_PRESENT_BIT = 1u << 29;
// The name-length byte of an entry with a uuid counts the uuid's 16 bytes.
constexpr uint32_t UUID_LENGTH_BIAS = 16;

#define METADATA_REQUIRE(cond) KV_REQUIRE(cond, #cond, "camera_metadata.cpp", __func__)

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, v >> 16);
    put16(p + 2, v);
}

uint32_t get16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

uint32_t get32(const uint8_t* p)
{
    return get16(p) << 16 | get16(p + 2);
}

// NaN fails both comparisons and so is invalid.
bool valid_value(float v)
{
    return v >= -COORD_LIMIT && v <= COORD_LIMIT;
}

bool valid_coord(const metadata_coord& c)
{
    return valid_value(c.cx) && valid_value(c.cy) && valid_value(c.w) && valid_value(c.h);
}

// Only for valid values: within [-30, 30] the result fits a signed 16-bit word.
uint32_t encode_value(float v)
{
    const int32_t scaled = static_cast<int32_t>(std::round(v * 1000.0f)) + COORD_OFFSET;
    return static_cast<uint16_t>(scaled);
}

float decode_value(const uint8_t* p)
{
    const auto stored = static_cast<int16_t>(get16(p));
    return static_cast<float>(stored - COORD_OFFSET) / 1000.0f;
}

void put_coord(uint8_t* p, const metadata_coord& c)
{
    put16(p, encode_value(c.cx));
    put16(p + 2, encode_value(c.cy));
    put16(p + 4, encode_value(c.w));
    put16(p + 6, encode_value(c.h));
}

metadata_coord get_coord(const uint8_t* p)
{
    return {decode_value(p), decode_value(p + 2), decode_value(p + 4), decode_value(p + 6)};
}

// The low `bits` bits of a whole number held in a float, for any finite value;
// a value that is not finite travels as 0 rather than reaching an integer
// conversion whose result would be undefined.
uint32_t low_bits(float whole, int bits)
{
    if (!std::isfinite(whole))
        return 0;
    const double modulus = std::ldexp(1.0, bits);
    double m = std::fmod(static_cast<double>(whole), modulus);
    if (m < 0)
        m += modulus;
    return static_cast<uint32_t>(m);
}

uint32_t roll_tenths(float roll)
{
    return low_bits(std::round(roll * 10.0f), 8);
}

uint32_t distance_cm(float dist)
{
    const float cm = std::trunc(dist * 100.0f);
    return cm > 0 ? low_bits(cm, 11) : 0;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool pack_uuid(const char* text, uint8_t* out)
{
    size_t digits = 0;
    for (size_t i = 0; i < METADATA_UUID_SIZE && text[i]; ++i) {
        if (text[i] == '-')
            continue;
        const int d = hex_digit(text[i]);
        if (d < 0 || digits == 2 * UUID_BYTES)
            return false;
        if (digits % 2 == 0)
            out[digits / 2] = static_cast<uint8_t>(d << 4);
        else
            out[digits / 2] = static_cast<uint8_t>(out[digits / 2] | d);
        ++digits;
    }
    return digits == 2 * UUID_BYTES;
}

void put_header(uint8_t* p, int32_t type, size_t size, int32_t seq)
{
    p[0] = PROTOCOL_VERSION;
    p[1] = static_cast<uint8_t>(type);
    put16(p + 2, static_cast<uint32_t>(size - 4));
    put32(p + 4, static_cast<uint32_t>(seq));
}

MetaDataEncodeStatus metadata_encode_crops(uint8_t* out, size_t room, const metadata_packet& packet, size_t& size)
{
    const metadata_crops& body = packet.crops;
    if (body.count > METADATA_MAX_CROPS)
        return METADATA_ENCODE_TOO_MANY_CROPS;
    size = HEADER_SIZE + 4 + CROP_SIZE * body.count;
    if (room < size)
        return METADATA_ENCODE_CROPS_NO_ROOM;
    put16(out + 8, body.count);
    for (uint32_t i = 0; i < body.count; ++i) {
        const metadata_crop& crop = body.crops[i];
        if (!valid_coord(crop.coord))
            return METADATA_ENCODE_BAD_CROP_COORD;
        uint8_t* p = out + 12 + CROP_SIZE * i;
        p[0] = static_cast<uint8_t>(crop.camera);
        p[1] = static_cast<uint8_t>(crop.croptype);
        p[2] = static_cast<uint8_t>(crop.assignment);
        p[3] = static_cast<uint8_t>(roll_tenths(crop.roll));
        put_coord(p + 4, crop.coord);
    }
    put_header(out, METADATA_TYPE_CROPS, size, packet.seq);
    return METADATA_ENCODE_OK;
}

MetaDataEncodeStatus metadata_encode_rois(uint8_t* out, size_t room, const metadata_packet& packet, size_t& size)
{
    const metadata_rois& body = packet.rois;
    if (body.entries > METADATA_MAX_ROIS)
        return METADATA_ENCODE_TOO_MANY_ROIS;
    if (room < HEADER_SIZE + 4 + ENTRY_SIZE * body.entries)
        return METADATA_ENCODE_ROIS_NO_ROOM;
    out[8] = body.complete ? 0x80 : 0;
    out[9] = static_cast<uint8_t>(body.entries);
    out[10] = body.audio_tracking ? 0x80 : 0;
    size_t used = HEADER_SIZE + 4;
    for (uint32_t i = 0; i < body.entries; ++i) {
        const metadata_roi& roi = body.rois[i];
        if (room - used < ENTRY_SIZE)
            return METADATA_ENCODE_ROIS_NO_ROOM;
        if (!valid_coord(roi.coord))
            return METADATA_ENCODE_BAD_ROI_COORD;
        const size_t name_len = strnlen(roi.name, METADATA_NAME_SIZE);
        const bool has_uuid = roi.uuid[0] != '\0';
        uint32_t flags = (roi.speaking ? 1u << 31 : 0) | (roi.visible ? 1u << 30 : 0) |
                         (has_uuid ? UUID_PRESENT_BIT : 0) | (roi.cached ? 1u << 28 : 0) | (roi.stale ? 1u << 27 : 0);
        flags |= distance_cm(roi.dist) << 16;
        flags |= (static_cast<uint32_t>(roi.id) & 0xFF) << 8;
        flags |= static_cast<uint32_t>(name_len) + (has_uuid ? UUID_LENGTH_BIAS : 0);
        uint8_t* p = out + used;
        put32(p, flags);
        put_coord(p + 4, roi.coord);
        used += ENTRY_SIZE;
        if (has_uuid) {
            if (room - used < UUID_BYTES)
                return METADATA_ENCODE_ROIS_NO_ROOM;
            if (!pack_uuid(roi.uuid, out + used))
                return METADATA_ENCODE_BAD_UUID;
            used += UUID_BYTES;
        }
        const size_t padded = (name_len + 3) & ~size_t{3};
        if (padded > room - used)
            return METADATA_ENCODE_ROIS_NO_ROOM;
        std::memcpy(out + used, roi.name, name_len);
        used += padded;
    }
    size = used;
    put_header(out, METADATA_TYPE_ROIS, size, packet.seq);
    return METADATA_ENCODE_OK;
}

MetaDataEncodeStatus metadata_encode_rois_delete(uint8_t* out, size_t room, const metadata_packet& packet, size_t& size)
{
    size = ROIS_DELETE_SIZE;
    if (room < size)
        return METADATA_ENCODE_ROIS_DELETE_NO_ROOM;
    out[8] = static_cast<uint8_t>(packet.rois_delete.id);
    put_header(out, METADATA_TYPE_ROIS_DELETE, size, packet.seq);
    return METADATA_ENCODE_OK;
}

MetaDataDecodeStatus decode_crops(const uint8_t* p, size_t left, uint32_t length, metadata_packet& packet, size_t& size)
{
    if (left < HEADER_SIZE + 4)
        return METADATA_DECODE_CROPS_TRUNCATED;
    const uint32_t n = get16(p + 8);
    if (n > METADATA_MAX_CROPS)
        return METADATA_DECODE_TOO_MANY_CROPS;
    if (8 + CROP_SIZE * n > left)
        return METADATA_DECODE_CROPS_TRUNCATED;
    // The header check already holds length + 4 within the input, so the
    // crops below are inside it once the length matches.
    if (length != 8 + CROP_SIZE * n)
        return METADATA_DECODE_CROPS_BAD_LENGTH;
    packet.type = METADATA_TYPE_CROPS;
    packet.seq = static_cast<int32_t>(get32(p + 4));
    packet.crops.count = n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* c = p + 12 + CROP_SIZE * i;
        metadata_crop& crop = packet.crops.crops[i];
        crop.camera = c[0];
        crop.croptype = c[1];
        crop.assignment = c[2];
        crop.roll = static_cast<float>(static_cast<int8_t>(c[3])) / 10.0f;
        crop.coord = get_coord(c + 4);
    }
    size = 12 + CROP_SIZE * n;
    return METADATA_DECODE_OK;
}

void unpack_uuid(const uint8_t* bytes, char* text)
{
    static const char digits[] = "0123456789abcdef";
    size_t k = 0;
    for (size_t i = 0; i < UUID_BYTES; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[k++] = '-';
        text[k++] = digits[bytes[i] >> 4];
        text[k++] = digits[bytes[i] & 0xF];
    }
    text[k] = '\0';
}

MetaDataDecodeStatus decode_rois(const uint8_t* p, size_t left, uint32_t length, metadata_packet& packet, size_t& size)
{
    if (left < HEADER_SIZE + 4)
        return METADATA_DECODE_ROIS_TRUNCATED;
    const uint32_t n = p[9];
    if (n > METADATA_MAX_ROIS)
        return METADATA_DECODE_TOO_MANY_ROIS;
    if (12 + ENTRY_SIZE * n > left)
        return METADATA_DECODE_ROIS_TRUNCATED;
    if (length < 8 + ENTRY_SIZE * n)
        return METADATA_DECODE_ROIS_BAD_LENGTH;
    packet.type = METADATA_TYPE_ROIS;
    packet.seq = static_cast<int32_t>(get32(p + 4));
    packet.rois.complete = (p[8] & 0x80) != 0;
    packet.rois.entries = n;
    packet.rois.audio_tracking = (p[10] & 0x80) != 0;
    size_t used = HEADER_SIZE + 4;
    for (uint32_t i = 0; i < n; ++i) {
        if (left - used < ENTRY_SIZE)
            return METADATA_DECODE_ROIS_TRUNCATED;
        metadata_roi& roi = packet.rois.rois[i];
        const uint32_t flags = get32(p + used);
        roi.speaking = (flags >> 31) & 1;
        roi.visible = (flags >> 30) & 1;
        const bool has_uuid = (flags >> 29) & 1;
        roi.cached = (flags >> 28) & 1;
        roi.stale = (flags >> 27) & 1;
        roi.dist = static_cast<float>((flags >> 16) & 0x7FF) / 100.0f;
        roi.id = static_cast<int32_t>((flags >> 8) & 0xFF);
        uint32_t name_len = flags & 0xFF;
        if (has_uuid) {
            if (name_len < UUID_LENGTH_BIAS)
                return METADATA_DECODE_BAD_UUID_LENGTH;
            name_len -= UUID_LENGTH_BIAS;
        }
        if (name_len > METADATA_NAME_SIZE)
            return METADATA_DECODE_NAME_TOO_LONG;
        roi.coord = get_coord(p + used + 4);
        used += ENTRY_SIZE;
        if (has_uuid) {
            if (left - used < UUID_BYTES)
                return METADATA_DECODE_ROIS_TRUNCATED;
            unpack_uuid(p + used, roi.uuid);
            used += UUID_BYTES;
        }
        const size_t padded = (name_len + 3) & ~size_t{3};
        if (left - used < padded)
            return METADATA_DECODE_ROIS_TRUNCATED;
        std::memcpy(roi.name, p + used, name_len);
        roi.name_len = static_cast<int32_t>(name_len);
        used += padded;
    }
    size = used;
    return METADATA_DECODE_OK;
}

MetaDataDecodeStatus decode_rois_delete(const uint8_t* p, size_t left, metadata_packet& packet, size_t& size)
{
    if (left < ROIS_DELETE_SIZE)
        return METADATA_DECODE_ROIS_DELETE_TRUNCATED;
    packet.type = METADATA_TYPE_ROIS_DELETE;
    packet.seq = static_cast<int32_t>(get32(p + 4));
    packet.rois_delete.id = p[8];
    size = ROIS_DELETE_SIZE;
    return METADATA_DECODE_OK;
}

const metadata_rois* first_rois(const metadata_packet* packets, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (packets[i].type == METADATA_TYPE_ROIS)
            return &packets[i].rois;
    return nullptr;
}

constexpr size_t QUERY_PACKETS = 4;

} // namespace

size_t metadata_encode(uint8_t* buf, size_t buf_size, const metadata_packet* packets, size_t packet_count,
                       MetaDataEncodeStatus* status)
{
    METADATA_REQUIRE(buf != nullptr);
    METADATA_REQUIRE(status != nullptr);
    *status = METADATA_ENCODE_OK;
    std::memset(buf, 0, buf_size);
    if (packet_count == 0)
        return 0;
    METADATA_REQUIRE(packets != nullptr);
    size_t written = 0;
    for (size_t i = 0; i < packet_count; ++i) {
        const metadata_packet& packet = packets[i];
        uint8_t* out = buf + written;
        const size_t room = buf_size - written;
        size_t size = 0;
        MetaDataEncodeStatus result = METADATA_ENCODE_OK;
        switch (packet.type) {
        case METADATA_TYPE_CROPS: result = metadata_encode_crops(out, room, packet, size); break;
        case METADATA_TYPE_ROIS: result = metadata_encode_rois(out, room, packet, size); break;
        case METADATA_TYPE_ROIS_DELETE: result = metadata_encode_rois_delete(out, room, packet, size); break;
        default: break;
        }
        if (result != METADATA_ENCODE_OK) {
            *status = result;
            return 0;
        }
        written += size;
    }
    return written;
}

bool metadata_decode(const uint8_t* enc_pkt, size_t enc_len, metadata_packet* dest, size_t dest_size, size_t* decoded,
                     MetaDataDecodeStatus* decode_status)
{
    METADATA_REQUIRE(enc_pkt != nullptr);
    METADATA_REQUIRE(dest != nullptr);
    METADATA_REQUIRE(dest_size != 0);
    METADATA_REQUIRE(decode_status != nullptr);
    std::memset(static_cast<void*>(dest), 0, dest_size * sizeof(metadata_packet));
    size_t count = 0;
    if (decoded)
        *decoded = 0;
    *decode_status = METADATA_DECODE_OK;
    size_t pos = 0;
    while (pos < enc_len && count < dest_size) {
        const uint8_t* p = enc_pkt + pos;
        const size_t left = enc_len - pos;
        MetaDataDecodeStatus result = METADATA_DECODE_OK;
        if (left < 4)
            result = METADATA_DECODE_SHORT_HEADER;
        else if (p[0] != PROTOCOL_VERSION)
            result = METADATA_DECODE_BAD_VERSION;
        const uint32_t length = left < 4 ? 0 : get16(p + 2);
        if (result == METADATA_DECODE_OK && (length == 0 || left < length + 4))
            result = METADATA_DECODE_BAD_LENGTH;
        size_t size = 0;
        bool stored = true;
        if (result == METADATA_DECODE_OK) {
            switch (p[1]) {
            case METADATA_TYPE_CROPS: result = decode_crops(p, left, length, dest[count], size); break;
            case METADATA_TYPE_ROIS: result = decode_rois(p, left, length, dest[count], size); break;
            case METADATA_TYPE_ROIS_DELETE: result = decode_rois_delete(p, left, dest[count], size); break;
            default:
                size = length + 4;
                stored = false;
                break;
            }
        }
        if (result != METADATA_DECODE_OK) {
            // The failing packet may be half filled; only whole ones stay.
            std::memset(static_cast<void*>(&dest[count]), 0, sizeof(metadata_packet));
            *decode_status = result;
            return false;
        }
        pos += size;
        if (stored) {
            ++count;
            if (decoded)
                *decoded = count;
        }
    }
    return true;
}

int metadata_get_people_count(const uint8_t* enc_pkt, size_t enc_len)
{
    metadata_packet packets[QUERY_PACKETS];
    size_t decoded = 0;
    MetaDataDecodeStatus status;
    if (!metadata_decode(enc_pkt, enc_len, packets, QUERY_PACKETS, &decoded, &status))
        return -1;
    const metadata_rois* rois = first_rois(packets, decoded);
    return rois ? static_cast<int>(rois->entries) : -1;
}

bool metadata_is_complete_status(const uint8_t* enc_pkt, size_t enc_len)
{
    metadata_packet packets[QUERY_PACKETS];
    size_t decoded = 0;
    MetaDataDecodeStatus status;
    if (!metadata_decode(enc_pkt, enc_len, packets, QUERY_PACKETS, &decoded, &status))
        return false;
    const metadata_rois* rois = first_rois(packets, decoded);
    return rois && rois->complete;
}

int metadata_get_protocol_version()
{
    return PROTOCOL_VERSION;
}
