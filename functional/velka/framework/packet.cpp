#include "velka/packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace velka::internal {

Packet::Packet(const std::vector<unsigned char>& bytes)
{
    assign(bytes.data(), static_cast<unsigned>(bytes.size()));
}

Packet::Packet(const void* data, unsigned size)
{
    assign(static_cast<const unsigned char*>(data), size);
}

Packet::Packet(const Packet& other) : offset_(other.offset_)
{
    assign(other.data(), other.size_);
}

Packet::Packet(Packet&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), offset_(std::exchange(other.offset_, 0))
{
}

Packet& Packet::operator=(const Packet& other)
{
    if (this != &other) {
        size_ = 0;
        assign(other.data(), other.size_);
        offset_ = other.offset_;
    }
    return *this;
}

Packet& Packet::operator=(Packet&& other) noexcept
{
    if (this != &other) {
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        offset_ = std::exchange(other.offset_, 0);
    }
    return *this;
}

void Packet::assign(const unsigned char* data, unsigned size)
{
    size_ = 0;
    if (size == 0)
        return;
    // Received bytes are mostly read, not added to: exactly their size.
    if (capacity_ < size) {
        bytes_.reset(new unsigned char[size]);
        capacity_ = size;
    }
    std::memcpy(bytes_.get(), data, size);
    size_ = size;
}

void Packet::reserveMore(unsigned n)
{
    // A message of a few hundred bytes fits the first block without
    // regrowing.
    constexpr uint64_t firstBlock = 256;
    const uint64_t wanted = std::max({uint64_t{size_} + n, uint64_t{capacity_} * 2, firstBlock});
    if (uint64_t{size_} + n > UINT32_MAX)
        throw std::length_error("velka packet too large");
    const auto capacity = static_cast<uint32_t>(std::min<uint64_t>(wanted, UINT32_MAX));
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[capacity]);
    if (size_ != 0)
        std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

void Packet::append(const void* data, unsigned size)
{
    if (size != 0)
        std::memcpy(extend(size), data, size);
}

void Packet::append(const Packet& other)
{
    // Room first: other may be this packet.
    const unsigned n = other.size_;
    unsigned char* to = extend(n);
    if (n != 0)
        std::memmove(to, other.bytes_.get(), n);
}

std::vector<unsigned char> Packet::readRaw(unsigned n)
{
    need(n);
    const unsigned char* first = bytes_.get() + offset_;
    offset_ += n;
    return {first, first + n};
}

void Packet::eraseHead()
{
    if (offset_ == 0)
        return;
    std::memmove(bytes_.get(), bytes_.get() + offset_, size_ - offset_);
    size_ -= offset_;
    offset_ = 0;
}

void Packet::dump() const
{
    for (size_t i = 0; i < size_; ++i) {
        unsigned char c = bytes_[i];
        std::printf("%s%u %c\n", i == offset_ ? "- " : "  ", c, static_cast<char>(c));
        std::fflush(stdout);
    }
}

// A value cut short leaves the offset at the end, as reading it byte by
// byte would.
uint32_t Packet::readGroupsChecked(unsigned char firstMask)
{
    const unsigned char* p = bytes_.get() + offset_;
    const unsigned char* const end = bytes_.get() + size_;
    if (p == end)
        throw IncompleteData();
    unsigned char b = *p++;
    uint32_t value = b & firstMask;
    while (b & 0x80) {
        if (p == end) {
            offset_ = size_;
            throw IncompleteData();
        }
        b = *p++;
        value = value * 128 + (b & 0x7F);
    }
    offset_ = static_cast<uint32_t>(p - bytes_.get());
    return value;
}

void Packet::serialize_int32_t(int value)
{
    const auto v = static_cast<uint32_t>(value);
    unsigned char* b = extend(4);
    b[0] = static_cast<unsigned char>(v >> 24);
    b[1] = static_cast<unsigned char>(v >> 16);
    b[2] = static_cast<unsigned char>(v >> 8);
    b[3] = static_cast<unsigned char>(v);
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
    append(value.data(), static_cast<unsigned>(value.size()));
}

int Packet::deserialize_int32_t()
{
    need(4);
    const unsigned char* p = bytes_.get() + offset_;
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
    const char* p = reinterpret_cast<const char*>(bytes_.get()) + offset_;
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
