#include "nod/nod_message.h"

#include <cstring>

namespace {

unsigned padded(unsigned length)
{
    return (length + 3) & ~3u;
}

} // namespace

NodMessage::NodMessage(nod_opcode opcode) : opcode_(opcode)
{
    memset(buffer_, 0, sizeof buffer_);
    memcpy(buffer_, "NOD", 3);
    buffer_[3] = opcode;
    writeLength_ = headerLength;
}

NodMessage::NodMessage(const unsigned char* data, unsigned length)
{
    if (length < headerLength || length > maxLength)
        throw 1;
    if (memcmp(data, "NOD", 3) != 0)
        throw 2;
    opcode_ = data[3];
    memcpy(buffer_, data, length);
    readOffset_ = headerLength;
    unsigned stored = 0;
    while (readOffset_ < length) {
        if (stored > maxAttributes)
            throw 5;
        // Any sender on the link reaches this: a header must be whole.
        if (length - readOffset_ < headerLength)
            throw 4;
        const unsigned type = read_be16();
        const unsigned short attributeLength = read_be16();
        if (attributeLength > maxAttributeLength)
            throw 3;
        if (attributeLength > length - readOffset_)
            throw 4;
        const unsigned char* value = buffer_ + readOffset_;
        if (type == NOD_ATTR_NAME) {
            attributes_.try_emplace(type, Attribute{NOD_ATTR_NAME, attributeLength, value, 0});
            ++stored;
            readOffset_ += attributeLength;
        } else if (type == NOD_ATTR_DEVICE_TYPE || type == NOD_ATTR_NUMBER) {
            // A number is the four bytes after its header, whatever the
            // length field says; they must still lie in the datagram.
            if (length - readOffset_ < 4)
                throw 4;
            const uint32_t number = read_be32();
            attributes_.try_emplace(type,
                                    Attribute{static_cast<nod_attr_type>(type), attributeLength, nullptr, number});
            ++stored;
        } else {
            readOffset_ += attributeLength;
        }
        readOffset_ = padded(readOffset_);
    }
}

void NodMessage::add_attribute(nod_attr_type type, unsigned short length, const void* value)
{
    if (writeLength_ + headerLength + padded(length) > maxLength)
        throw 9;
    write_be16(type);
    write_be16(length);
    memcpy(buffer_ + writeLength_, value, length);
    writeLength_ += padded(length); // the padding is still zero
}

void NodMessage::add_attribute_u32(nod_attr_type type, unsigned value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    add_attribute(type, 4, bytes);
}

const NodMessage::Attribute* NodMessage::get_attribute(nod_attr_type type) const
{
    auto it = attributes_.find(type);
    return it == attributes_.end() ? nullptr : &it->second;
}

const char* NodMessage::get_opcode_str() const
{
    switch (opcode_) {
    case NOD_PROBE: return "probe";
    case NOD_IND: return "ind";
    default: return "???";
    }
}

unsigned short NodMessage::read_be16()
{
    const unsigned short value = static_cast<unsigned short>(buffer_[readOffset_] << 8 | buffer_[readOffset_ + 1]);
    readOffset_ += 2;
    return value;
}

unsigned NodMessage::read_be32()
{
    const unsigned high = read_be16();
    return high << 16 | read_be16();
}

void NodMessage::write_be16(unsigned short value)
{
    buffer_[writeLength_++] = static_cast<unsigned char>(value >> 8);
    buffer_[writeLength_++] = static_cast<unsigned char>(value);
}
