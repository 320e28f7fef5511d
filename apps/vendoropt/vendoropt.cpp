// vendoropt: prints the IPv6 addresses carried by a DHCP vendor-specific
// information option, given as colon-separated hexadecimal bytes.
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "cmdline/cmdline.h"

namespace {

constexpr int64_t kClassIpv6List = 1;
constexpr size_t kAddressBytes = 16;

std::vector<std::string> split(std::string_view text, char sep)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Hexadecimal like std::stoi(piece, nullptr, 16): leading blanks, a sign and
// a 0x prefix are allowed and whatever follows the digits is ignored.
std::optional<int64_t> parse_hex(const std::string& piece)
{
    const char* begin = piece.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(begin, &end, 16);
    if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return v;
}

int fail(std::string_view what, std::string_view value)
{
    fmt::print(stderr, "vendoropt: {} {}\n", what, value);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string usage = fmt::format("usage: {} [colon-separated-vsio]\n", argv[0]);
    // The option text may begin with a minus ("-80000000:0:0:0" is a class
    // like any other), so no word is taken for an option: "--help" alone
    // asks for the usage. "-h" is listed as the program's own only so that
    // it is not taken for help; it reaches the parser as option text.
    static const char* const ownOptions[] = {"-h", nullptr};
    if (const int status = cmdline_check(argc, argv, usage.c_str(), ownOptions, CMDLINE_HELP_ONLY); status >= 0)
        return status;
    if (argc != 2) {
        fmt::print(stderr, "{}", usage);
        return 1;
    }
    const std::string option = argv[1];

    std::vector<int64_t> values;
    for (const auto& piece : split(option, ':')) {
        auto v = parse_hex(piece);
        if (!v)
            return fail("Unknown format", option);
        values.push_back(*v);
    }
    if (values.size() < 4)
        return fail("Unknown format", option);

    // The pieces may be as large as INT_MAX, so shifting them into 16-bit
    // fields needs more than int.
    const int64_t klass = values[0] * 256 | values[1];
    if (klass != kClassIpv6List)
        return fail("Unknown class", std::to_string(klass));
    const int64_t length = values[2] * 256 | values[3];
    if (int64_t(values.size()) - 4 != length || length % int64_t(kAddressBytes) != 0)
        return fail("Bad length", std::to_string(length));

    std::string line;
    for (size_t at = 4; at < values.size(); at += kAddressBytes) {
        unsigned char addr[kAddressBytes];
        for (size_t i = 0; i < kAddressBytes; ++i)
            addr[i] = static_cast<unsigned char>(values[at + i] & 0xff);
        char text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, addr, text, sizeof text);
        if (!line.empty())
            line += ' ';
        line += text;
    }
    std::cout << line << std::endl;
    return 0;
}
