// Text that a peer chose (a parameter name, a URL, a console payload) shown
// in an event-log line. A peer may send megabytes, line ends or terminal
// escapes; the log keeps one short line a message and shows every byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace evlog {

// Longest peer text a line shows, escapes and the cut mark included.
inline constexpr std::size_t kPeerTextLimit = 256;

// `text` with backslashes doubled and bytes outside printable ASCII as
// \xNN, cut to at most `limit` bytes; a cut text ends in "...".
std::string peerText(std::string_view text, std::size_t limit = kPeerTextLimit);

} // namespace evlog
