#include "udilib/udi.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t field_size = 32;

char p[field_size];
char v[field_size];
char s[field_size];
char ms[field_size];
char udi[96];

bool store(char (&field)[field_size], const char* value)
{
    const char* text = value ? value : "";
    if (std::strlen(text) >= field_size)
        return false;
    std::strcpy(field, text);
    return true;
}

} // namespace

extern "C" {

bool udi_setup(const char* pid, const char* vid, const char* serial, const char* mainboard_serial)
{
    // Every field is tried, so one bad value does not lose the others.
    bool ok = store(p, pid);
    ok = store(v, vid) && ok;
    ok = store(s, serial) && ok;
    ok = store(ms, mainboard_serial) && ok;
    std::snprintf(udi, sizeof udi, "%s%s%s%s%s", p, *p ? " " : "", v, *v ? " " : "", s);
    return ok;
}

const char* udi_get(void)
{
    return udi;
}

const char* udi_get_mainboard_sno(void)
{
    return ms;
}
}
