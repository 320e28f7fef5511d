#include "udilib/udi.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "eventlog/eventlog.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"
#include "strutil/kvconvert.h"

namespace {

char p[32];
char v[32];
char s[32];
char ms[32];
char udi[96];
char m[32];
char mac[13];

bool store(char (&field)[32], const char* value)
{
    if (strlen(value) > sizeof field - 1)
        return false;
    strcpy(field, value);
    return true;
}

void rebuild_identity()
{
    snprintf(udi, sizeof udi, "%s%s%s%s%s", p, p[0] ? " " : "", v, v[0] ? " " : "", s);
}

// The first line of an identity file, trailing white space removed; empty
// when the file is missing or unreadable.
void read_identity_file(const char* logical, char (&value)[32])
{
    value[0] = '\0';
    FILE* file = kvpath_fopen_regular(logical);
    if (!file) {
        eventlog("udi: file is missing: %s\n", logical);
        return;
    }
    if (!fgets(value, sizeof value, file)) {
        if (ferror(file))
            eventlog("udi: failed to read file: %s\n", strerror(errno));
        value[0] = '\0';
    }
    fclose(file);
    kv_rstrip(value);
}

struct peripheral_model {
    const char* name;
    const char* type;
};

const peripheral_model peripheral_models[] = {
    {"Orvel Touch 8", "orvel-peripheral"},     {"Orvel Touch 10", "orvel-peripheral"},
    {"Orvel Touch Wall", "orvel-peripheral"},  {"Orvel Touch Desk", "orvel-peripheral"},
    {"Orvel Amplifier", "orvel-peripheral"},   {"Orvel Table Mic", "orvel-peripheral"},
    {"Orvel Ceiling Mic", "orvel-peripheral"}, {"Orvel Array Mic", "orvel-peripheral"},
};

} // namespace

extern "C" {

bool udi_setup(const char* pid, const char* vid, const char* serial, const char* mainboard_serial)
{
    bool all = store(p, pid);
    all = store(v, vid) && all;
    all = store(s, serial) && all;
    all = store(ms, mainboard_serial) && all;
    rebuild_identity();
    return all;
}

int udi_setup_extended(char* model, const unsigned char* address, int length)
{
    assert(model);
    assert(length >= 6);
    if (strchr(model, ' '))
        eventlog_die("udi: model name (%s) contains space\n", model);
    int stored = 0;
    if (strlen(model) < sizeof m) {
        strcpy(m, model);
        stored = 1;
    }
    snprintf(mac, sizeof mac, "%02X%02X%02X%02X%02X%02X", address[0], address[1], address[2], address[3], address[4],
             address[5]);
    return stored;
}

bool udi_setup_from_files(void)
{
    char pid[32];
    char vid[32];
    char serial[32];
    char mainboard[32];
    read_identity_file("/run/hwconfig/pid", pid);
    read_identity_file("/run/hwconfig/vid", vid);
    read_identity_file("/run/hwconfig/msno", serial);
    read_identity_file("/run/hwconfig/mainboardsno", mainboard);
    return udi_setup(pid, vid, serial, mainboard);
}

void udi_reset(void)
{
    p[0] = v[0] = s[0] = ms[0] = udi[0] = m[0] = mac[0] = '\0';
}

void udi_log(void)
{
    eventlog("UDI: %s\n", udi);
    if (mac[0])
        eventlog("UDI: mac: %s\n", mac);
    if (m[0])
        eventlog("UDI: model: %s\n", m);
    if (s[0] && ms[0])
        eventlog("Serial number: %s\n", s);
    else
        eventlog("WARNING: can not read serial numbers\n");
}

const char* udi_get(void)
{
    return udi;
}
const char* udi_get_pid(void)
{
    return p;
}
const char* udi_get_vid(void)
{
    return v;
}
const char* udi_get_sno(void)
{
    return s;
}
const char* udi_get_mainboard_sno(void)
{
    return ms;
}
const char* udi_get_model(void)
{
    return m;
}
const char* udi_get_mac(void)
{
    return mac;
}

int udi_get_production_date(char* buffer, unsigned size)
{
    if (size == 0)
        return 0;
    if (strlen(s) < 7 || size < 8) {
        buffer[0] = '\0';
        return 0;
    }
    int yy = (s[3] - '0') * 10 + (s[4] - '0');
    int ww = (s[5] - '0') * 10 + (s[6] - '0');
    int year = yy >= -6 && yy <= 104 ? 1996 + yy : 0;
    int week = ww >= 0 && ww <= 53 ? ww : 0;
    return snprintf(buffer, size, "%04d_%02d", year, week);
}

const char* udi_map_common_name_to_devicetype(const char* name)
{
    if (!name)
        return nullptr;
    for (const auto& model : peripheral_models)
        if (strcmp(model.name, name) == 0)
            return model.type;
    return nullptr;
}

} // extern "C"
