// The NOD datagram parser: any sender on the link reaches it.
#include <cstdint>
#include <string>

#include "nod/nod_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const NodMessage message(data, static_cast<unsigned>(size > 0xFFFF ? 0xFFFF : size));
        if (const auto* name = message.get_attribute(NodMessage::NOD_ATTR_NAME)) {
            const std::string text(reinterpret_cast<const char*>(name->value), name->length);
            (void)text;
        }
        (void)message.get_attribute(NodMessage::NOD_ATTR_DEVICE_TYPE);
        (void)message.get_opcode_str();
    } catch (int) {
    }
    return 0;
}
