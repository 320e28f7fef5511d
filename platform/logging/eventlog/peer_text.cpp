#include "eventlog/peer_text.h"

#include <algorithm>

namespace evlog {

namespace {

constexpr std::string_view kCutMark = "...";

// Appends one byte as it is shown.
void show(std::string& shown, unsigned char byte)
{
    static constexpr char hex[] = "0123456789abcdef";
    if (byte == '\\') {
        shown += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
        shown += static_cast<char>(byte);
    } else {
        shown += "\\x";
        shown += hex[byte >> 4];
        shown += hex[byte & 0xf];
    }
}

} // namespace

std::string peerText(std::string_view text, std::size_t limit)
{
    // Only as much of a long text is looked at as the limit can show.
    std::string shown;
    std::size_t whole = 0; // bytes of `shown` that end on a whole escape within the cut's room
    const std::size_t room = limit > kCutMark.size() ? limit - kCutMark.size() : 0;
    for (const char c : text) {
        show(shown, static_cast<unsigned char>(c));
        if (shown.size() > limit) {
            shown.resize(whole);
            shown.append(kCutMark.substr(0, std::min(kCutMark.size(), limit)));
            return shown;
        }
        if (shown.size() <= room)
            whole = shown.size();
    }
    return shown;
}

} // namespace evlog
