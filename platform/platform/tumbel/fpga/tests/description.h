// The register-map descriptions as the tests read them, independently of
// the generator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace regmap_test {

struct Register {
    unsigned offset;
    std::string name;
    std::optional<std::string> default_text;
    std::vector<std::string> comments;
};

struct Description {
    std::string module;
    std::vector<Register> registers;
};

// The map of one description file in regmaps/ ("m00287_dzoom").
Description read_description(const std::string& ident);
// The 32-bit value of a default text ("0x0898", "-21").
uint32_t default_value(const std::string& text);
// What the map's printer must write for a block at `block`.
std::string expected_listing(const Description& map, uintptr_t block);

} // namespace regmap_test
