// ntpconfd's reading of the NTP settings file, which the web interface and
// the provisioning write from what a user typed.
#include <cstdint>
#include <string>

#include <kv/base64/base64.h>

#include "ntpconfd/config_parsing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace config_parsing;
    static const key_table keys = [] {
        key_table table;
        for (const char* key : {"NTPMODE", "NTPSERVER1", "NTPKEYID1", "NTPKEYALGORITHM1", "NTPKEY1", "IPSTACK"})
            table.emplace(key, std::pair<std::string, transform>(key, strip_quotes));
        table.emplace("NAME", std::pair<std::string, transform>("name", trim_whitespace));
        return table;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const config_map values = parse_config_parameters(text, keys, {});
    (void)values.has_nonempty_value("NTPSERVER1");
    try {
        (void)b64decode(values.get("NTPKEY1"));
    } catch (const kv::base64_error&) {
    }
    return 0;
}
