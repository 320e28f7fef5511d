// The velka byte buffer: the one place where values become wire bytes and
// back. Nothing on the wire describes itself, so a reader must apply the
// same sequence of types that the writer used.
#pragma once

#include <cstdint>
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
    explicit Packet(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    Packet(const void* data, unsigned size);

    const unsigned char* data() const { return bytes_.data(); }
    unsigned size() const { return static_cast<unsigned>(bytes_.size()); }
    unsigned bytesRead() const { return offset_; }
    unsigned bytesLeft() const { return size() - offset_; }

    void append(const void* data, unsigned size);
    void append(const Packet& other);
    std::vector<unsigned char> readRaw(unsigned n);
    void eraseHead();
    // Debugging aid: every byte on its own line on standard output.
    void dump() const;

    void serialize_unsigned(unsigned value);
    void serialize_int(int value);
    void serialize_int32_t(int value);
    void serialize_float(float value);
    void serialize_bool(bool value) { bytes_.push_back(value ? 1 : 0); }
    void serialize_char(char value) { bytes_.push_back(static_cast<unsigned char>(value)); }
    void serialize_uint8_t(uint8_t value) { bytes_.push_back(value); }
    void serialize_string(const std::string& value);
    void serialize_stringset(const std::set<std::string>& value);
    void serialize_vector_uint8(const std::vector<unsigned char>& value);

    unsigned deserialize_unsigned();
    int deserialize_int();
    int deserialize_int32_t();
    float deserialize_float();
    bool deserialize_bool() { return take() != 0; }
    char deserialize_char() { return static_cast<char>(take()); }
    uint8_t deserialize_uint8_t() { return take(); }
    std::string deserialize_string();
    std::set<std::string> deserialize_stringset();
    std::vector<unsigned char> deserialize_vector_uint8();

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
        if (offset_ >= bytes_.size())
            throw IncompleteData();
        return bytes_[offset_++];
    }
    // Throws unless n more bytes remain; the comparison cannot wrap.
    void need(uint64_t n) const
    {
        if (n > bytes_.size() - offset_)
            throw IncompleteData();
    }
    void appendUnsigned(uint32_t value, unsigned char firstFlags, unsigned firstBits);

    std::vector<unsigned char> bytes_;
    uint32_t offset_ = 0;
};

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
