// Building EDID blocks by hand, and reading what the parser prints.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "comcore/console_output.h"
#include "edid/edid.h"

namespace edidtest {

using Block = std::array<uint8_t, EDID_BLOCK_SIZE>;

inline void fix_checksum(Block& b)
{
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i)
        sum = static_cast<uint8_t>(sum + b[i]);
    b[127] = static_cast<uint8_t>(0x100 - sum);
}

// A digital EDID 1.3 base block without timings or descriptors.
inline Block base_block()
{
    Block b{};
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, b.begin());
    b[8] = 0x10; // "DEL"
    b[9] = 0xAC;
    b[18] = 1;
    b[19] = 3;
    b[20] = 0x80;
    for (int pair = 0; pair < 8; ++pair)
        b[38 + 2 * pair] = b[39 + 2 * pair] = 0x01;
    // Descriptors of an unused kind (0x10).
    for (int i = 0; i < 4; ++i)
        b[54 + 18 * i + 3] = 0x10;
    fix_checksum(b);
    return b;
}

// A CEA-861 block with the given data blocks and DTD offset after them.
inline Block make_cea_block(const std::vector<uint8_t>& data_blocks, int revision = 3)
{
    Block b{};
    b[0] = 0x02;
    b[1] = static_cast<uint8_t>(revision);
    b[2] = static_cast<uint8_t>(4 + data_blocks.size());
    std::copy(data_blocks.begin(), data_blocks.end(), b.begin() + 4);
    fix_checksum(b);
    return b;
}

// The first HDMI vendor item of a parsed CEA-861 block, or null.
inline const cea_hdmi_vendor* first_hdmi_item(const edid* block)
{
    const auto* c = reinterpret_cast<const ::cea_block*>(block);
    if (!block || block->tag != EDID_TAG_CEA || c->hdmi.count == 0)
        return nullptr;
    return reinterpret_cast<const cea_hdmi_vendor*>(reinterpret_cast<const char*>(c) + c->hdmi.offset);
}

inline int append_print(console_output* channel, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    *reinterpret_cast<std::string*>(channel->context) += text;
    return n;
}

inline std::string print_list(const edid* list)
{
    std::string text;
    console_output channel{append_print, nullptr, nullptr, reinterpret_cast<uintptr_t>(&text), 0};
    edid_print(&channel, list);
    return text;
}

// Parses `bytes` as consecutive blocks into one list; the first error stops.
inline edid* parse_all(const std::vector<uint8_t>& bytes, int* err)
{
    edid* list = nullptr;
    *err = 0;
    for (size_t at = 0; at + EDID_BLOCK_SIZE <= bytes.size() && *err == 0; at += EDID_BLOCK_SIZE)
        list = edid_add_new_block(list, bytes.data() + at, static_cast<int>(at / EDID_BLOCK_SIZE), err);
    return list;
}

} // namespace edidtest
