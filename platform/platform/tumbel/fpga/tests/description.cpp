#include "description.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace regmap_test {

Description read_description(const std::string& ident)
{
    std::ifstream in(std::string(KV_REGMAP_DIR) + "/" + ident + ".regmap");
    EXPECT_TRUE(in.good()) << ident;
    Description map;
    std::vector<std::string> comments;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] == '#') {
            comments.push_back(line.substr(line.find_first_not_of(' ', 1)));
            continue;
        }
        std::istringstream words(line);
        std::string first, name, eq, value;
        words >> first >> name;
        if (first == "map") {
            words >> map.module;
            continue;
        }
        if (first == "bus")
            break; // the bus lists follow the block's own registers
        Register reg{static_cast<unsigned>(std::stoul(first, nullptr, 0)), name, std::nullopt, comments};
        comments.clear();
        if (words >> eq >> value)
            reg.default_text = value;
        map.registers.push_back(reg);
    }
    return map;
}

uint32_t default_value(const std::string& text)
{
    return static_cast<uint32_t>(std::stoll(text, nullptr, 0));
}

std::string expected_listing(const Description& map, uintptr_t block)
{
    std::string out;
    for (const Register& reg : map.registers) {
        for (const std::string& comment : reg.comments)
            out += "           /* " + comment + " */\n";
        char address[16];
        snprintf(address, sizeof address, "0x%08x", static_cast<unsigned>(static_cast<uint32_t>(block + reg.offset)));
        out += std::string(address) + " " + map.module + " " + reg.name;
        if (reg.default_text)
            out += " (" + *reg.default_text + ")";
        out += "\n";
    }
    return out + "\n";
}

} // namespace regmap_test
