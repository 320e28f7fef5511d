// One NOD datagram: "NOD", an opcode, then attributes of type, length and
// value, each padded to a multiple of 4 bytes; all numbers big-endian.
// Built for sending, or parsed from a received datagram. Errors are thrown
// as int codes: 1 bad length, 2 bad magic, 3 attribute too long,
// 4 attribute past the end, 5 too many attributes, 6 a number attribute
// whose length is not 4, 9 no room for an attribute.
#pragma once

#include <cstdint>
#include <map>

class NodMessage {
public:
    enum nod_opcode : unsigned char { NOD_PROBE = 1, NOD_IND = 2 };
    enum nod_attr_type : unsigned short { NOD_ATTR_NAME = 16, NOD_ATTR_DEVICE_TYPE = 17, NOD_ATTR_NUMBER = 18 };

    static constexpr unsigned maxLength = 1284;
    static constexpr unsigned headerLength = 4;
    static constexpr unsigned maxAttributeLength = maxLength - 2 * headerLength;
    static constexpr unsigned maxAttributes = 15;

    struct Attribute {
        nod_attr_type type;
        unsigned short length;
        // Type 16: the text inside the message; types 17 and 18: the number.
        const unsigned char* value;
        uint32_t number;
    };

    explicit NodMessage(nod_opcode opcode);
    NodMessage(const unsigned char* data, unsigned length);
    // The attributes point into the message's own buffer.
    NodMessage(const NodMessage&) = delete;
    NodMessage& operator=(const NodMessage&) = delete;

    void add_attribute(nod_attr_type type, unsigned short length, const void* value);
    void add_attribute_u32(nod_attr_type type, unsigned value);
    const Attribute* get_attribute(nod_attr_type type) const;

    unsigned get_opcode() const { return opcode_; }
    const char* get_opcode_str() const;
    const unsigned char* data() const { return buffer_; }
    unsigned length() const { return readOffset_ != 0 ? readOffset_ : writeLength_; }

    unsigned short read_be16();
    unsigned read_be32();
    void write_be16(unsigned short value);

private:
    unsigned opcode_;
    unsigned char buffer_[maxLength];
    unsigned writeLength_ = 0;
    unsigned readOffset_ = 0;
    std::map<unsigned, Attribute> attributes_;
};
