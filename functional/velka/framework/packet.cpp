#include "velka/packet.h"

#include <cstdio>
#include <cstring>

namespace velka::internal {

Packet::Packet(const void* data, unsigned size)
    : bytes_(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size)
{
}

void Packet::append(const void* data, unsigned size)
{
    auto* p = static_cast<const unsigned char*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void Packet::append(const Packet& other)
{
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
}

std::vector<unsigned char> Packet::readRaw(unsigned n)
{
    need(n);
    auto first = bytes_.begin() + offset_;
    offset_ += n;
    return {first, first + n};
}

void Packet::eraseHead()
{
    if (offset_ == 0)
        return;
    bytes_.erase(bytes_.begin(), bytes_.begin() + offset_);
    offset_ = 0;
}

void Packet::dump() const
{
    for (size_t i = 0; i < bytes_.size(); ++i) {
        unsigned char c = bytes_[i];
        std::printf("%s%u %c\n", i == offset_ ? "- " : "  ", c, static_cast<char>(c));
        std::fflush(stdout);
    }
}

// Both integer codes are base-128 groups, most significant first, with bit 7
// meaning "more follows". The signed code spends one bit of its first byte on
// the sign, so that byte carries only six bits of magnitude.
void Packet::appendUnsigned(uint32_t value, unsigned char firstFlags, unsigned firstBits)
{
    unsigned char scratch[5];
    unsigned i = sizeof scratch;
    const uint32_t firstLimit = 1u << firstBits;
    if (value < firstLimit) {
        bytes_.push_back(static_cast<unsigned char>(firstFlags | value));
        return;
    }
    scratch[--i] = static_cast<unsigned char>(value & 0x7F);
    value >>= 7;
    while (value >= firstLimit) {
        scratch[--i] = static_cast<unsigned char>(0x80 | (value & 0x7F));
        value >>= 7;
    }
    scratch[--i] = static_cast<unsigned char>(0x80 | firstFlags | value);
    bytes_.insert(bytes_.end(), scratch + i, scratch + sizeof scratch);
}

void Packet::serialize_unsigned(unsigned value)
{
    appendUnsigned(value, 0, 7);
}

void Packet::serialize_int(int value)
{
    const bool negative = value < 0;
    const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    appendUnsigned(magnitude, negative ? 0x40 : 0, 6);
}

void Packet::serialize_int32_t(int value)
{
    const auto v = static_cast<uint32_t>(value);
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    bytes_.insert(bytes_.end(), b, b + 4);
}

void Packet::serialize_float(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    serialize_int32_t(static_cast<int>(bits));
}

void Packet::serialize_string(const std::string& value)
{
    serialize_unsigned(static_cast<unsigned>(value.size()));
    append(value.data(), static_cast<unsigned>(value.size()));
}

void Packet::serialize_stringset(const std::set<std::string>& value)
{
    serialize_unsigned(static_cast<unsigned>(value.size()));
    for (const auto& s : value)
        serialize_string(s);
}

void Packet::serialize_vector_uint8(const std::vector<unsigned char>& value)
{
    serialize_unsigned(static_cast<unsigned>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
}

unsigned Packet::deserialize_unsigned()
{
    unsigned char b = take();
    uint32_t value = b & 0x7F;
    while (b & 0x80) {
        b = take();
        value = value * 128 + (b & 0x7F);
    }
    return value;
}

int Packet::deserialize_int()
{
    unsigned char b = take();
    const bool negative = b & 0x40;
    uint32_t magnitude = b & 0x3F;
    while (b & 0x80) {
        b = take();
        magnitude = magnitude * 128 + (b & 0x7F);
    }
    return static_cast<int>(negative ? 0u - magnitude : magnitude);
}

int Packet::deserialize_int32_t()
{
    need(4);
    const unsigned char* p = bytes_.data() + offset_;
    offset_ += 4;
    return static_cast<int>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}

float Packet::deserialize_float()
{
    const auto bits = static_cast<uint32_t>(deserialize_int32_t());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string Packet::deserialize_string()
{
    const unsigned n = deserialize_unsigned();
    need(n);
    const char* p = reinterpret_cast<const char*>(bytes_.data()) + offset_;
    offset_ += n;
    return std::string(p, n);
}

std::set<std::string> Packet::deserialize_stringset()
{
    const unsigned count = deserialize_count(1);
    std::set<std::string> result;
    for (unsigned i = 0; i < count; ++i)
        result.insert(deserialize_string());
    return result;
}

std::vector<unsigned char> Packet::deserialize_vector_uint8()
{
    return readRaw(deserialize_unsigned());
}

unsigned Packet::deserialize_count(unsigned minElementSize)
{
    const unsigned count = deserialize_unsigned();
    need(uint64_t{count} * minElementSize);
    // An element can take far more memory than its smallest wire form, so
    // the bytes present alone do not bound what a count makes us allocate.
    if (count > maxCount)
        throw InvalidValue(std::to_string(count) + " elements are more than " + std::to_string(maxCount));
    return count;
}

void serialize(Packet& packet, bool value)
{
    packet.serialize_bool(value);
}

void serialize(Packet& packet, const float& value)
{
    packet.serialize_float(value);
}

void serialize(Packet& packet, const std::vector<unsigned char>& value)
{
    packet.serialize_vector_uint8(value);
}

void deserialize(Packet& packet, float& value)
{
    value = packet.deserialize_float();
}

void deserialize(Packet& packet, std::vector<bool>::reference value)
{
    value = packet.deserialize_bool();
}

template <>
std::vector<unsigned char> deserialize<std::vector<unsigned char>>(Packet& packet)
{
    return packet.deserialize_vector_uint8();
}

} // namespace velka::internal
