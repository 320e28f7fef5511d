#include "strutil/kvconvert.h"

#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0; // the format counts anything else as 0
}

} // namespace

extern "C" {

char* kv_rstrip(char* str)
{
    size_t n = strlen(str);
    while (n > 0 && isspace(static_cast<unsigned char>(str[n - 1])))
        --n;
    str[n] = '\0';
    return str;
}

char* kv_strip(char* str)
{
    kv_rstrip(str);
    size_t skip = 0;
    while (str[skip] && isspace(static_cast<unsigned char>(str[skip])))
        ++skip;
    if (skip)
        memmove(str, str + skip, strlen(str + skip) + 1);
    return str;
}

int kv_starts_with(const char* s, const char* prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0 ? 1 : 0;
}

char* kv_byte2hex(char* dest, size_t destsize, const void* src, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    assert(n > 0);
    assert(n * 2 + 1 <= destsize);
    const auto* bytes = static_cast<const unsigned char*>(src);
    for (size_t i = 0; i < n; ++i) {
        dest[2 * i] = digits[bytes[i] >> 4];
        dest[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    dest[2 * n] = '\0';
    return dest;
}

char* kv_hex2byte(void* dest, size_t destsize, const char* src, size_t n)
{
    assert(dest != NULL);
    assert(src != NULL);
    assert(destsize >= n / 2 + 1);
    assert((n % 2) == 0);
    // A short string must not make us read past its terminator.
    if (strnlen(src, n) < n)
        return nullptr;
    auto* out = static_cast<unsigned char*>(dest);
    for (size_t i = 0; i < n / 2; ++i)
        out[i] = static_cast<unsigned char>(hex_value(src[2 * i]) << 4 | hex_value(src[2 * i + 1]));
    out[n / 2] = 0;
    return static_cast<char*>(dest);
}

int kv_isdouble(const char* s)
{
    assert(s != NULL);
    if (*s == '\0')
        return 0;
    char* end = nullptr;
    errno = 0;
    double value = strtod(s, &end);
    if (*end != '\0' || end == s)
        return 0;
    if (errno == ERANGE && (std::isinf(value) || value == 0.0))
        return 0;
    return 1;
}

// The numbers are 32-bit on the camera; long is wider here, so the range is
// checked explicitly rather than through strtol's saturation.
int kv_islong(const char* s)
{
    assert(s != NULL);
    if (*s == '\0')
        return 0;
    char* end = nullptr;
    errno = 0;
    long long value = strtoll(s, &end, 10);
    if (*end != '\0' || end == s || errno == ERANGE)
        return 0;
    return value >= INT32_MIN && value <= INT32_MAX ? 1 : 0;
}

int kv_isint(const char* s)
{
    return kv_islong(s);
}

int kv_isulong(const char* s)
{
    assert(s != NULL);
    if (*s == '-' || *s == '\0')
        return 0;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = strtoull(s, &end, 10);
    if (*end != '\0' || end == s || errno == ERANGE)
        return 0;
    // strtoull accepts a sign after leading blanks and negates; refuse it.
    const char* p = s;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '-')
        return 0;
    return value <= UINT32_MAX ? 1 : 0;
}

int kv_isuint(const char* s)
{
    return kv_isulong(s);
}

int32_t kv_toint(const char* s)
{
    assert(s != NULL);
    assert(kv_isint(s));
    return static_cast<int32_t>(strtol(s, nullptr, 10));
}

int32_t kv_tolong(const char* s)
{
    assert(s != NULL);
    assert(kv_islong(s));
    return static_cast<int32_t>(strtol(s, nullptr, 10));
}

uint32_t kv_touint(const char* s)
{
    assert(s != NULL);
    assert(kv_isuint(s));
    return static_cast<uint32_t>(strtoul(s, nullptr, 10));
}

uint32_t kv_toulong(const char* s)
{
    assert(s != NULL);
    assert(kv_isulong(s));
    return static_cast<uint32_t>(strtoul(s, nullptr, 10));
}

double kv_todouble(const char* s)
{
    assert(s != NULL);
    assert(kv_isdouble(s));
    return strtod(s, nullptr);
}

} // extern "C"
