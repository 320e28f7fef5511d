// The decoders of the time daemons' replies: a mode-6 datagram (and the
// variable text it carries) and a chronyd source-data reply. The same bytes
// go through each.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../ntp_internal.h"
#include "libkvc/llist.h"

// Runs one input through mode6_decode under both opcodes and then through the chronyd checks. The
// results are dropped, since only a crash or a memory error counts, and 0 is returned for any
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The expected sequence comes from the input's own bytes 2 and 3, so the comparison in
    // mode6_decode matches and the payload gets decoded too.
    const uint16_t sequence = size >= 4 ? ntp_internal::be16(data + 2) : 0;
    for (uint8_t opcode : {1, 2}) {
        ntp_internal::ntp_control_msg msg;
        if (ntp_internal::mode6_decode(data, size, opcode, sequence, msg) <= 0)
            continue;
        char* text = static_cast<char*>(std::malloc(msg.payload.size() + 1));
        if (!text)
            return 0;
        if (!msg.payload.empty())
            std::memcpy(text, msg.payload.data(), msg.payload.size());
        // parse_vars reads up to a NUL, which the payload does not bring along.
        text[msg.payload.size()] = '\0';
        if (list* vars = ntp_internal::parse_vars(text)) {
            for (auto it = list_first(vars); !list_end(it); it = list_next(it)) {
                const auto* var = static_cast<const ntp_var*>(list_get(it));
                (void)ntp_internal::get_dstadr_type(var->value, var->value_len);
            }
            list_free(vars, std::free);
        }
        std::free(text);
    }
    // Bytes 16 to 19 are where chrony_check_reply looks for the sequence.
    const uint32_t chrony_sequence =
        size >= 20 ? static_cast<uint32_t>(data[16]) << 24 | data[17] << 16 | data[18] << 8 | data[19] : 0;
    if (ntp_internal::chrony_check_reply(data, size, chrony_sequence) > 0) {
        chrony_source src;
        if (ntp_internal::chrony_decode_source(data, size, src) > 0)
            (void)ntp_internal::chrony_peer_status(src.state);
    }
    return 0;
}
