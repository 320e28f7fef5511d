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

Packet::Packet(const Packet& other)
{
    const unsigned offset = other.bytesRead();
    assign(other.data(), other.size());
    read_ = bytes_.get() + offset;
}

Packet::Packet(Packet&& other) noexcept
    : bytes_(std::move(other.bytes_)), end_(std::exchange(other.end_, nullptr)),
      limit_(std::exchange(other.limit_, nullptr)), read_(std::exchange(other.read_, nullptr))
{
}

Packet& Packet::operator=(const Packet& other)
{
    if (this != &other) {
        const unsigned offset = other.bytesRead();
        assign(other.data(), other.size());
        read_ = bytes_.get() + offset;
    }
    return *this;
}

Packet& Packet::operator=(Packet&& other) noexcept
{
    if (this != &other) {
        bytes_ = std::move(other.bytes_);
        end_ = std::exchange(other.end_, nullptr);
        limit_ = std::exchange(other.limit_, nullptr);
        read_ = std::exchange(other.read_, nullptr);
    }
    return *this;
}

// The content becomes a copy of the given bytes, read from the start.
void Packet::assign(const unsigned char* data, unsigned size)
{
    // Received bytes are mostly read, not added to: exactly their size.
    if (static_cast<size_t>(limit_ - bytes_.get()) < size) {
        bytes_.reset(new unsigned char[size]);
        limit_ = bytes_.get() + size;
    }
    if (size != 0)
        std::memcpy(bytes_.get(), data, size);
    end_ = bytes_.get() + size;
    read_ = bytes_.get();
}

void Packet::reserveMore(unsigned n)
{
    // A message of a few hundred bytes fits the first block without
    // regrowing.
    constexpr uint64_t firstBlock = 256;
    const uint64_t size = this->size();
    const uint64_t wanted = std::max({size + n, uint64_t(limit_ - bytes_.get()) * 2, firstBlock});
    if (size + n > UINT32_MAX)
        throw std::length_error("velka packet too large");
    const auto capacity = static_cast<size_t>(std::min<uint64_t>(wanted, UINT32_MAX));
    const size_t offset = static_cast<size_t>(read_ - bytes_.get());
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[capacity]);
    if (size != 0)
        std::memcpy(bytes.get(), bytes_.get(), size);
    bytes_ = std::move(bytes);
    end_ = bytes_.get() + size;
    limit_ = bytes_.get() + capacity;
    read_ = bytes_.get() + offset;
}

void Packet::append(const void* data, unsigned size)
{
    if (size != 0)
        std::memcpy(extend(size), data, size);
}

void Packet::append(const Packet& other)
{
    // Room first: other may be this packet.
    const unsigned n = other.size();
    unsigned char* to = extend(n);
    if (n != 0)
        std::memmove(to, other.bytes_.get(), n);
}

std::vector<unsigned char> Packet::readRaw(unsigned n)
{
    need(n);
    const unsigned char* first = read_;
    read_ += n;
    return {first, first + n};
}

void Packet::eraseHead()
{
    if (read_ == bytes_.get())
        return;
    const size_t left = static_cast<size_t>(end_ - read_);
    std::memmove(bytes_.get(), read_, left);
    end_ = bytes_.get() + left;
    read_ = bytes_.get();
}

void Packet::dump() const
{
    const size_t offset = bytesRead();
    for (size_t i = 0; i < size(); ++i) {
        unsigned char c = bytes_[i];
        std::printf("%s%u %c\n", i == offset ? "- " : "  ", c, static_cast<char>(c));
        std::fflush(stdout);
    }
}

// A value cut short leaves the offset at the end, as reading it byte by
// byte would.
uint32_t Packet::readGroupsChecked(unsigned char firstMask)
{
    const unsigned char* p = read_;
    const unsigned char* const end = end_;
    if (p == end)
        throw IncompleteData();
    unsigned char b = *p++;
    uint32_t value = b & firstMask;
    while (b & 0x80) {
        if (p == end) {
            read_ = end_;
            throw IncompleteData();
        }
        b = *p++;
        value = value * 128 + (b & 0x7F);
    }
    read_ = p;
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
    const unsigned char* p = read_;
    read_ += 4;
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
    const char* p = reinterpret_cast<const char*>(read_);
    read_ += n;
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
