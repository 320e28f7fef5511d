// Privacy mode: personal values wrapped in pii::Pii are replaced in log
// lines unless the mode is 0. Values marked secret are never printed and are
// handed to the secrets hook, through which a log scrubber can learn which
// strings must never appear in stored logs.
#pragma once

#include <experimental/source_location>
#include <fmt/core.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace pii {

enum class Mode : int {
    log = 0,    // personal values are written
    remove = 1, // personal values are replaced (the default)
};

extern const std::string replacement_string;

void mode(Mode m);
int mode();
void resetMode();

template <typename T>
struct Pii {
    Pii(const T& value, bool secret = false,
        std::experimental::source_location location = std::experimental::source_location::current())
        : value(value), secret(secret), location(location)
    {
    }
    const T& value;
    bool secret;
    std::experimental::source_location location;
};

// Text of a wrapped value as "{}" formats it; a byte array holds a
// NUL-terminated text.
template <typename T>
std::string plain_text(const T& value)
{
    return fmt::format("{}", value);
}
template <size_t N>
std::string plain_text(const unsigned char (&value)[N])
{
    size_t n = 0;
    while (n < N && value[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(value), n);
}

} // namespace pii

namespace pii_secrets {

using hook_type = std::function<void(const std::string&, std::experimental::source_location)>;

void init(const hook_type& hook);
void reset();
// Calls the hook for secrets of at least 5 characters.
void store_secret(const std::string& secret, std::experimental::source_location where);

} // namespace pii_secrets

template <typename T>
struct fmt::formatter<pii::Pii<T>> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const pii::Pii<T>& p, FormatContext& ctx) const
    {
        std::string text = pii::plain_text(p.value);
        if (p.secret)
            pii_secrets::store_secret(text, p.location);
        // Secrets stay out of the log whatever the mode.
        // Copied by hand: format_to here would compile fmt's whole engine
        // into every file that logs a Pii value.
        std::string_view shown = (pii::mode() != 0 || p.secret) ? std::string_view("<removed for privacy>") : text;
        auto out = ctx.out();
        for (char c : shown)
            *out++ = c;
        return out;
    }
};

namespace logging {

// Per-module debug levels for the extended-logging setting and for the
// PII-logging setting, built on first use (first call before threads share
// them).
const std::map<std::string, int>& extendedLoggingLevels();
const std::map<std::string, int>& piiLoggingLevels();

} // namespace logging
