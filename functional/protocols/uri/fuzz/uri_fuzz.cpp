// The URI parser: addresses come from calls, directories and settings that
// anyone on the other end may have written. Every printed form is made too.
#include <cstdint>
#include <string>

#include "uri/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    uri::uri parsed(text);
    (void)parsed.str();
    (void)parsed.short_str();
    (void)parsed.dump();
    (void)parsed.encode_uri();
    (void)parsed.uri_parameters_to_string();
    if (parsed.valid()) {
        parsed.uri_parameter_set("transport", "tcp");
        (void)parsed.set_authority_port("5060");
        (void)parsed.re_decode();
    }
    return 0;
}
