// Base64 of RFC 4648: standard and URL-safe alphabets, with or without
// padding, optional line breaks. Decoding is strict: anything a conforming
// encoder would not have written is refused, so a value has exactly one text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace kv {

enum class base64_errc {
    invalid_length = 2800,
    unexpected_padding = 2801,
    invalid_character = 2802,
    noncanonical_representation = 2803,
};

namespace base64 {

// Flags of to_base64 and from_base64.
inline constexpr unsigned no_padding = 1;
inline constexpr unsigned url_safe = 2;
inline constexpr unsigned line_breaks = 8; // encoding only

namespace detail {

inline constexpr char alphabet_normal[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char alphabet_urlsafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
inline constexpr std::uint8_t invalid = 255;

inline constexpr std::array<std::uint8_t, 256> decode_map = [] {
    std::array<std::uint8_t, 256> map{};
    for (auto& entry : map)
        entry = invalid;
    for (std::uint8_t i = 0; i < 64; ++i) {
        map[static_cast<unsigned char>(alphabet_normal[i])] = i;
        map[static_cast<unsigned char>(alphabet_urlsafe[i])] = i;
    }
    return map;
}();

// The line length of the line-break flag, in complete groups.
inline constexpr std::size_t groups_per_line = 19;

} // namespace detail
} // namespace base64

class base64_category_impl : public std::error_category {
public:
    const char* name() const noexcept override { return "base64"; }
    std::string message(int value) const override
    {
        switch (static_cast<base64_errc>(value)) {
        case base64_errc::invalid_length: return "invalid length";
        case base64_errc::unexpected_padding: return "unexpected padding";
        case base64_errc::invalid_character: return "invalid character";
        case base64_errc::noncanonical_representation: return "noncanonical representation";
        }
        return "unknown base64 error";
    }
};

inline const std::error_category& base64_category()
{
    static const base64_category_impl category;
    return category;
}

inline std::error_code make_error_code(base64_errc e)
{
    return {static_cast<int>(e), base64_category()};
}

// what() is the message alone.
class base64_error : public std::system_error {
public:
    explicit base64_error(base64_errc e) : std::system_error(make_error_code(e)) {}
};

namespace base64::detail {

inline std::uint8_t get_6bits(char c)
{
    if (c == '=')
        throw base64_error(base64_errc::unexpected_padding);
    std::uint8_t v = decode_map[static_cast<unsigned char>(c)];
    if (v == invalid)
        throw base64_error(base64_errc::invalid_character);
    return v;
}

// The whole decoder; reports the first error instead of throwing so that
// both front ends share it.
template <typename Out, typename Text>
bool decode(const Text& text, Out& out, unsigned flags, base64_errc& error)
{
    const std::size_t length = std::size(text);
    auto at = [&](std::size_t i) { return static_cast<char>(text[i]); };
    auto bits = [&](std::size_t i, std::uint32_t& value) {
        char c = at(i);
        if (c == '=') {
            error = base64_errc::unexpected_padding;
            return false;
        }
        std::uint8_t v = decode_map[static_cast<unsigned char>(c)];
        if (v == invalid) {
            error = base64_errc::invalid_character;
            return false;
        }
        value = (value << 6) | v;
        return true;
    };
    using byte_type = typename Out::value_type;

    std::size_t full = length / 4;
    std::size_t tail = length % 4; // data characters of a short last group
    if (tail == 1 || (tail != 0 && !(flags & no_padding))) {
        error = base64_errc::invalid_length;
        return false;
    }
    if (tail == 0 && length > 0) {
        if (at(length - 1) == '=') {
            --full;
            tail = at(length - 2) == '=' ? 2 : 3;
        }
    }
    out.reserve(full * 3 + 2);
    for (std::size_t g = 0; g < full; ++g) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k)
            if (!bits(g * 4 + k, value))
                return false;
        out.push_back(static_cast<byte_type>(value >> 16));
        out.push_back(static_cast<byte_type>(value >> 8));
        out.push_back(static_cast<byte_type>(value));
    }
    if (tail == 0)
        return true;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < tail; ++k)
        if (!bits(full * 4 + k, value))
            return false;
    // A short group leaves low bits unused; a canonical encoder zeroes them.
    const unsigned unused = tail == 2 ? 4 : 2;
    if (value & ((1u << unused) - 1)) {
        error = base64_errc::noncanonical_representation;
        return false;
    }
    value >>= unused;
    if (tail == 3)
        out.push_back(static_cast<byte_type>(value >> 8));
    out.push_back(static_cast<byte_type>(value));
    return true;
}

} // namespace base64::detail

template <typename Container>
std::string to_base64(const Container& data, unsigned flags = 0)
{
    const char* alphabet =
        (flags & base64::url_safe) ? base64::detail::alphabet_urlsafe : base64::detail::alphabet_normal;
    const std::size_t length = std::size(data);
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])); };
    std::string text;
    text.reserve((length + 2) / 3 * 4 + length / 57 + 1);
    std::size_t i = 0;
    std::size_t groups = 0;
    for (; i + 3 <= length; i += 3) {
        std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        text += alphabet[v >> 18];
        text += alphabet[(v >> 12) & 63];
        text += alphabet[(v >> 6) & 63];
        text += alphabet[v & 63];
        if ((flags & base64::line_breaks) && ++groups % base64::detail::groups_per_line == 0)
            text += '\n';
    }
    const std::size_t rest = length - i;
    if (rest > 0) {
        std::uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
        text += alphabet[v >> 18];
        text += alphabet[(v >> 12) & 63];
        if (rest == 2)
            text += alphabet[(v >> 6) & 63];
        if (!(flags & base64::no_padding))
            text.append(3 - rest, '=');
    }
    return text;
}

// On error `error` holds the value in base64_category() and the bytes
// returned are meaningless.
template <typename Out = std::vector<unsigned char>, typename Text = std::string>
Out from_base64(const Text& text, std::error_code& error, unsigned flags = 0)
{
    error = std::error_code(0, std::system_category());
    Out out;
    base64_errc failure{};
    if (!base64::detail::decode(text, out, flags, failure))
        error = make_error_code(failure);
    return out;
}

// Strict padded decoding that throws base64_error.
template <typename Out = std::vector<unsigned char>, typename Text = std::string>
Out from_base64_strict(const Text& text)
{
    Out out;
    base64_errc failure{};
    if (!base64::detail::decode(text, out, 0, failure))
        throw base64_error(failure);
    return out;
}

} // namespace kv

template <>
struct std::is_error_code_enum<kv::base64_errc> : std::true_type {
};
