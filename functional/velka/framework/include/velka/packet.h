// The velka byte buffer: the one place where values become wire bytes and
// back. Nothing on the wire describes itself, so a reader must apply the
// same sequence of types that the writer used.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velka::internal {

// The bytes from the read offset on do not hold the value being read.
class IncompleteData : public std::runtime_error {
public:
    IncompleteData() : std::runtime_error("IncompleteData") {}
};

// A value was read completely but is not one the type allows (an enum
// number outside its enum). The message names the type and the value.
class InvalidValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Packet {
public:
    Packet() = default;
    explicit Packet(const std::vector<unsigned char>& bytes);
    Packet(const void* data, unsigned size);
    Packet(const Packet& other);
    Packet(Packet&& other) noexcept;
    Packet& operator=(const Packet& other);
    Packet& operator=(Packet&& other) noexcept;
    ~Packet() = default;

    const unsigned char* data() const { return bytes_.get(); }
    unsigned size() const { return static_cast<unsigned>(end_ - bytes_.get()); }
    unsigned bytesRead() const { return static_cast<unsigned>(read_ - bytes_.get()); }
    unsigned bytesLeft() const { return static_cast<unsigned>(end_ - read_); }

    void append(const void* data, unsigned size);
    void append(const Packet& other);
    // The given bytes become the whole content, read from the start; a
    // buffer that holds them already is kept rather than made anew.
    void reset(const void* data, unsigned size) { assign(static_cast<const unsigned char*>(data), size); }
    // The unsigned code of value at out, which has room for maxUnsignedSize
    // bytes; returns the end. For a length prefix kept outside any packet.
    static constexpr unsigned maxUnsignedSize = 5;
    static unsigned char* putUnsigned(unsigned char* out, unsigned value) { return putGroups(out, value, 0, 7); }
    std::vector<unsigned char> readRaw(unsigned n);
    void eraseHead();
    // Debugging aid: every byte on its own line on standard output.
    void dump() const;

    // The integer and float writers set the end once, after the bytes, from
    // the pointer they wrote through: the byte stores may alias the members,
    // so a read after them would go back to memory.
    void serialize_unsigned(unsigned value) { end_ = putGroups(room(5), value, 0, 7); }
    void serialize_int(int value) { end_ = putSigned(room(5), value); }
    void serialize_int32_t(int value);
    void serialize_float(float value)
    {
        unsigned char* const p = room(4);
        putFloat(p, value);
        end_ = p + 4;
    }
    void serialize_bool(bool value) { *extend(1) = value ? 1 : 0; }
    void serialize_char(char value) { *extend(1) = static_cast<unsigned char>(value); }
    void serialize_uint8_t(uint8_t value) { *extend(1) = value; }
    void serialize_string(const std::string& value);
    void serialize_stringset(const std::set<std::string>& value);
    void serialize_vector_uint8(const std::vector<unsigned char>& value);

    unsigned deserialize_unsigned() { return readGroups(0x7F); }
    int deserialize_int()
    {
        // An empty remainder fails in readGroups before the sign is used.
        const bool negative = read_ < end_ && (*read_ & 0x40);
        const uint32_t magnitude = readGroups(0x3F);
        return static_cast<int>(negative ? 0u - magnitude : magnitude);
    }
    int deserialize_int32_t();
    float deserialize_float();
    bool deserialize_bool() { return take() != 0; }
    char deserialize_char() { return static_cast<char>(take()); }
    uint8_t deserialize_uint8_t() { return take(); }
    std::string deserialize_string();
    std::set<std::string> deserialize_stringset();
    std::vector<unsigned char> deserialize_vector_uint8();

    class Writer;
    // Room for values of at most maxBytes bytes in all, written through the
    // returned writer without a check per value; an integer counts as
    // maxUnsignedSize bytes whatever its value, as its store may reach that
    // far. Throws std::length_error past the largest packet.
    Writer writer(uint64_t maxBytes);

    // The element count of a vector whose elements take at least
    // minElementSize bytes each. A count the remaining bytes cannot hold is
    // refused before the caller reserves room for it.
    // The most elements a vector or set read from a peer may have; far more
    // than any message of the interfaces carries.
    static constexpr unsigned maxCount = 65536;
    unsigned deserialize_count(unsigned minElementSize);

private:
    unsigned char take()
    {
        if (read_ >= end_)
            throw IncompleteData();
        return *read_++;
    }
    // Throws unless n more bytes remain; the comparison cannot wrap.
    void need(uint64_t n) const
    {
        if (n > static_cast<uint64_t>(end_ - read_))
            throw IncompleteData();
    }
    // Room for n more bytes at the end, written in place by the caller.
    unsigned char* extend(unsigned n)
    {
        if (static_cast<size_t>(limit_ - end_) < n)
            reserveMore(n);
        unsigned char* p = end_;
        end_ += n;
        return p;
    }
    // Room for n bytes at the end without counting them as written.
    unsigned char* room(unsigned n)
    {
        if (static_cast<size_t>(limit_ - end_) < n) [[unlikely]]
            reserveMore(n);
        return end_;
    }
    // Growth happens a few times in the life of a packet: kept off the
    // straight path of the writers.
    [[gnu::cold]] void reserveMore(unsigned n);
    void assign(const unsigned char* data, unsigned size);

    // Both integer codes are base-128 groups, most significant first, with
    // bit 7 meaning "more follows". The signed code spends one bit of its
    // first byte on the sign, so that byte carries only six bits of
    // magnitude. The length comes from comparisons, shortest first: most
    // values on the wire are small, and counting leading zeros is a slow
    // instruction without LZCNT, which the baseline x86-64 target lacks.
    // Writes at p, which has room for 5 bytes, and returns the end; a value
    // may store past its own end inside that room, where the next value
    // goes. Each length returns its own end: returning a length made the
    // compiler join the branches on a register holding it and add that
    // afterwards, one instruction more per value than a pointer bumped in
    // place. One and two bytes, the usual lengths, run straight through;
    // longer values branch off. Three bytes are made in a register and
    // stored as one word with a byte to spare: one store instead of three,
    // where shifting out and storing each byte on its own ran a tenth slower
    // than protobuf's low-group-first loop.
    static unsigned char* putGroups(unsigned char* p, uint32_t value, unsigned char firstFlags, unsigned firstBits)
    {
        const uint32_t oneGroup = 1u << firstBits;
        if (value < oneGroup) [[likely]] {
            p[0] = static_cast<unsigned char>(firstFlags | value);
            return p + 1;
        }
        if (value < oneGroup << 7) [[likely]] {
            p[0] = static_cast<unsigned char>(0x80 | firstFlags | (value >> 7));
            p[1] = static_cast<unsigned char>(value & 0x7F);
            return p + 2;
        }
        if (value < oneGroup << 14) {
            putBigEndian32(p, (spreadGroups<3>(value) | 0x808000u | uint32_t{firstFlags} << 16) << 8);
            return p + 3;
        }
        if (value < oneGroup << 21) {
            p[0] = static_cast<unsigned char>(0x80 | firstFlags | (value >> 21));
            // Four byte stores in a row are merged by GCC into one word,
            // assembled from the bytes at twice the instructions; an
            // opaque pointer keeps them apart.
            asm("" : "+r"(p));
            p[1] = static_cast<unsigned char>(0x80 | (value >> 14));
            p[2] = static_cast<unsigned char>(0x80 | (value >> 7));
            p[3] = static_cast<unsigned char>(value & 0x7F);
            return p + 4;
        }
        p[0] = static_cast<unsigned char>(0x80 | firstFlags | (value >> 28));
        p[1] = static_cast<unsigned char>(0x80 | (value >> 21));
        p[2] = static_cast<unsigned char>(0x80 | (value >> 14));
        p[3] = static_cast<unsigned char>(0x80 | (value >> 7));
        p[4] = static_cast<unsigned char>(value & 0x7F);
        return p + 5;
    }
    // The lowest `groups` 7-bit groups of value, each in a byte of its own,
    // lowest first: adding the bits above a group to themselves moves them
    // up one place.
    template <int groups>
    static uint32_t spreadGroups(uint32_t value)
    {
        for (int i = 1; i < groups; ++i)
            value += value & (~0u << (8 * i - 1));
        return value;
    }
    static void putBigEndian32(unsigned char* p, uint32_t value)
    {
        if constexpr (std::endian::native == std::endian::little)
            value = __builtin_bswap32(value);
        std::memcpy(p, &value, sizeof value);
    }
    static unsigned char* putSigned(unsigned char* p, int value)
    {
        const bool negative = value < 0;
        const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        return putGroups(p, magnitude, negative ? 0x40 : 0, 6);
    }
    static void putFloat(unsigned char* p, float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        p[0] = static_cast<unsigned char>(bits >> 24);
        p[1] = static_cast<unsigned char>(bits >> 16);
        p[2] = static_cast<unsigned char>(bits >> 8);
        p[3] = static_cast<unsigned char>(bits);
    }

    // The groups of a varint from the read offset on; firstMask keeps the
    // first byte's share of the value. A single byte, the common case, costs
    // one bounds check and one test. With five bytes at hand, longer values
    // are read without a bounds check per byte, and each following byte is
    // added whole, its "more" bit included: the bits so gathered are the
    // same for every value of a length and are taken off once at the end.
    // Anything else (the end of the packet near, or an over-long encoding)
    // goes the checked way.
    uint32_t readGroups(unsigned char firstMask)
    {
        const unsigned char* const p = read_;
        if (p < end_) [[likely]] {
            uint32_t b = p[0];
            if (b < 0x80) [[likely]] {
                read_ = p + 1;
                return b & firstMask;
            }
            if (end_ - p >= 5) {
                uint32_t value = b & firstMask;
                b = p[1];
                value = (value << 7) + b;
                if (b < 0x80) {
                    read_ = p + 2;
                    return value;
                }
                b = p[2];
                value = (value << 7) + b;
                if (b < 0x80) {
                    read_ = p + 3;
                    return value - (0x80u << 7);
                }
                b = p[3];
                value = (value << 7) + b;
                if (b < 0x80) {
                    read_ = p + 4;
                    return value - (0x80u << 14) - (0x80u << 7);
                }
                b = p[4];
                value = (value << 7) + b;
                if (b < 0x80) {
                    read_ = p + 5;
                    return value - (0x80u << 21) - (0x80u << 14) - (0x80u << 7);
                }
            }
        }
        return readGroupsChecked(firstMask);
    }
    uint32_t readGroupsChecked(unsigned char firstMask);

    // The bytes beyond end_ are not initialised: values are written once,
    // in place, and the buffer grows geometrically.
    std::unique_ptr<unsigned char[]> bytes_;
    // Pointers rather than counts: a reader compares and advances them as
    // they are, without adding each to the start of the buffer first.
    unsigned char* end_ = nullptr;
    unsigned char* limit_ = nullptr;
    const unsigned char* read_ = nullptr;
};

// Writes a run of values whose greatest total size was known beforehand:
// the room for all of them is made once, when the writer is made, and each
// value is stored with no check of its own, as an array writer would. The
// generated encoders use it for the fixed-size fields of their records,
// which are most of what a session sends. The written bytes count as part of
// the packet when the writer goes; nothing else may write to the packet
// meanwhile.
class Packet::Writer {
public:
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer()
    {
        assert(p_ <= end_ && "more written than the writer's room");
        packet_.end_ = p_;
    }

    void serialize_unsigned(unsigned value) { p_ = Packet::putGroups(p_, value, 0, 7); }
    void serialize_int(int value) { p_ = Packet::putSigned(p_, value); }
    void serialize_float(float value)
    {
        Packet::putFloat(p_, value);
        p_ += 4;
    }
    void serialize_bool(bool value) { *p_++ = value ? 1 : 0; }
    void serialize_char(char value) { *p_++ = static_cast<unsigned char>(value); }
    void serialize_uint8_t(uint8_t value) { *p_++ = value; }

private:
    friend class Packet;
    Writer(Packet& packet, unsigned char* p, unsigned char* end) : packet_(packet), p_(p), end_(end) {}

    Packet& packet_;
    unsigned char* p_;
    // Checked once, when the writer goes: a wrong bound in an encoder
    // stops the program in every build instead of passing unnoticed.
    unsigned char* const end_;
};

inline Packet::Writer Packet::writer(uint64_t maxBytes)
{
    if (maxBytes > UINT32_MAX)
        throw std::length_error("velka packet too large");
    unsigned char* const p = room(static_cast<unsigned>(maxBytes));
    return Writer(*this, p, p + maxBytes);
}

void serialize(Packet& packet, bool value);
void serialize(Packet& packet, const float& value);
void serialize(Packet& packet, const std::vector<unsigned char>& value);
void deserialize(Packet& packet, float& value);
void deserialize(Packet& packet, std::vector<bool>::reference value);

template <typename T>
T deserialize(Packet& packet);
template <>
std::vector<unsigned char> deserialize<std::vector<unsigned char>>(Packet& packet);

} // namespace velka::internal
