#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comcore/com.h"
#include "comcore/console_number.h"
#include "comcore/console_output.h"
#include "eeprom/eeprom.h"
#include "kvshell/commands.h"
#include "kvshell/comtarget.h"
#include "kvshell/session.h"

#define SENSOR_BOARD(n)                                                                                                \
    {"sb" #n, "sb" #n "_production", "proddata_sb", "sno", PRODDATA_UPPER},                                            \
        {"sb" #n, "sb" #n "_production", "proddata_sb", "bom", PRODDATA_UPPER},                                        \
        {"sb" #n, "sb" #n "_production", "proddata_sm", "msno", PRODDATA_UPPER},                                       \
        {"sb" #n, "sb" #n "_production", "proddata_sm", "mbom", PRODDATA_UPPER},                                       \
        {"sb" #n, "sb" #n "_production", "proddata_sm", "focus1m", PRODDATA_SIGNED},                                   \
        {"sb" #n, "sb" #n "_production", "proddata_sm", "temperature", PRODDATA_SIGNED},                               \
        {"lc" #n, "sb" #n "_production", "proddata_lc", "fov", PRODDATA_SIGNED},                                       \
        {"lc" #n, "sb" #n "_production", "proddata_lc", "rotation", PRODDATA_SIGNED},                                  \
        {"lc" #n, "sb" #n "_production", "proddata_lc", "cx", PRODDATA_SIGNED},                                        \
    {                                                                                                                  \
        "lc" #n, "sb" #n "_production", "proddata_lc", "cy", PRODDATA_SIGNED                                           \
    }

const proddata_key proddata_keys[] = {
    {"mb", "production", "proddata", "sno", PRODDATA_SERIAL},
    {"mb", "production", "proddata", "msno", PRODDATA_SERIAL},
    {"mb", "production", "proddata", "maceth0", PRODDATA_MAC},
    {"mb", "production", "proddata", "pid", PRODDATA_UPPER},
    {"mb", "production", "proddata", "vid", PRODDATA_UPPER},
    {"mb", "production", "proddata", "spk1", PRODDATA_SERIAL},
    {"mb", "production", "proddata", "spk2", PRODDATA_SERIAL},
    {"mb", "production", "proddata", "roll", PRODDATA_SIGNED},
    {"mb", "production", "proddata", "pitch", PRODDATA_SIGNED},
    SENSOR_BOARD(1),
    SENSOR_BOARD(2),
    SENSOR_BOARD(3),
    SENSOR_BOARD(4),
};
const int proddata_key_count = sizeof proddata_keys / sizeof proddata_keys[0];

namespace {

constexpr size_t value_size = 256;

int eeprom_get(const char* device, const char* partition, const char* key, char* buffer, int size)
{
    return eeprom_get_ascii_value(device, partition, key, buffer, static_cast<size_t>(size));
}

const proddata_key* key_table;
int key_count;
proddata_set_fn write_value = eeprom_set_ascii_value;
proddata_get_fn read_value = eeprom_get;

bool read_key(const proddata_key& row, char* value)
{
    value[0] = '\0';
    if (read_value(row.device, row.partition, row.key, value, static_cast<int>(value_size)) != 0) {
        value[0] = '\0';
        return false;
    }
    value[value_size - 1] = '\0';
    return true;
}

bool printable(const std::string& text)
{
    for (unsigned char c : text)
        if (c < ' ' || c > '~')
            return false;
    return true;
}

void to_upper(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
}

bool valid_mac(std::string& value, console_output* co)
{
    static const char pattern[] = "XX:XX:XX:XX:XX:XX";
    bool ok = value.size() == sizeof pattern - 1;
    for (size_t i = 0; ok && i < value.size(); ++i)
        ok = pattern[i] == 'X' ? isxdigit(static_cast<unsigned char>(value[i])) != 0 : value[i] == ':';
    // The low bit of the first octet marks a multicast address.
    if (ok) {
        const char c = static_cast<char>(tolower(static_cast<unsigned char>(value[1])));
        const int digit = isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10;
        ok = (digit & 1) == 0;
    }
    if (!ok) {
        con_puts(co, "Invalid MAC address\n");
        return false;
    }
    to_upper(value);
    return true;
}

bool valid_serial(std::string& value, console_output* co)
{
    to_upper(value);
    bool ok = value.size() >= 6 && value.size() <= 32;
    for (char c : value)
        ok = ok && (isupper(static_cast<unsigned char>(c)) || isdigit(static_cast<unsigned char>(c)) ||
                    strchr(":.-", c) != nullptr);
    if (!ok)
        con_puts(co, "Invalid char or length\n");
    return ok;
}

bool valid_signed(const std::string& value, console_output* co)
{
    const bool ok = console::parse_integer(value).has_value();
    if (!ok)
        con_puts(co, "Invalid signed value\n");
    return ok;
}

// Checks (and normalises) a value for its row's type.
bool check_value(const proddata_key& row, std::string& value, console_output* co)
{
    switch (row.type) {
    case PRODDATA_MAC: return valid_mac(value, co);
    case PRODDATA_SERIAL: return valid_serial(value, co);
    case PRODDATA_UPPER: to_upper(value); return printable(value);
    case PRODDATA_SIGNED: return valid_signed(value, co);
    default: return printable(value);
    }
}

bool store(const proddata_key& row, std::string value, console_output* co)
{
    if (!check_value(row, value, co))
        return false;
    return write_value(row.device, row.partition, row.key, value.c_str()) >= 0;
}

bool in_group(const proddata_key& row, const char* group)
{
    return !group || strcmp(row.group, group) == 0;
}

const proddata_key* find_key(const char* group, const char* key)
{
    for (int i = 0; i < key_count; ++i)
        if (strcmp(key_table[i].group, group) == 0 && strcmp(key_table[i].key, key) == 0)
            return &key_table[i];
    return nullptr;
}

std::string trim(const char* text)
{
    std::string s(text);
    const size_t first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return "";
    const size_t last = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(first, last - first + 1);
}

int check(console_output* co, const char* group)
{
    int result = COM_RESULT_OK;
    int rows = 0;
    char value[value_size];
    for (int i = 0; i < key_count; ++i) {
        if (!in_group(key_table[i], group))
            continue;
        ++rows;
        if (!read_key(key_table[i], value)) {
            con_out(co, "%s %s not set\n", key_table[i].group, key_table[i].key);
            result = COM_RESULT_FAILED;
        }
    }
    if (rows == 0) {
        con_puts(co, "No defined entries for specified group\n");
        return COM_RESULT_FAILED;
    }
    return result;
}

int show(console_output* co, const char* group)
{
    char value[value_size];
    for (int i = 0; i < key_count; ++i)
        if (in_group(key_table[i], group) && read_key(key_table[i], value))
            con_out(co, "%s %s=%s\n", key_table[i].group, key_table[i].key, value);
    return COM_RESULT_OK;
}

int set_interactive(com_session* session, console_output* co, const char* group)
{
    int result = COM_RESULT_OK;
    char value[value_size];
    char answer[value_size];
    for (int i = 0; i < key_count; ++i) {
        const proddata_key& row = key_table[i];
        if (!in_group(row, group))
            continue;
        read_key(row, value);
        con_out(co, "%s %s [%s]: ", row.group, row.key, value);
        if (com_gets(session, answer, sizeof answer) < 0)
            return COM_RESULT_FAILED;
        const std::string given = trim(answer);
        if (!given.empty() && !store(row, given, co))
            result = COM_RESULT_FAILED;
    }
    return result;
}

void usage(console_output* co, const char* name)
{
    con_out(co,
            "Usage:\n%s check [group] - Check that all keys set\n%s del <group> <key> - Delete key\n%s set [group] - "
            "Set key values (all or for a group)\n%s set <group> <key> <value> - Set specific key\n%s show [group] - "
            "Show keys\n",
            name, name, name, name, name);
}

} // namespace

extern "C" {

void com_proddata_init(const proddata_key* table, int count)
{
    key_table = table;
    key_count = count;
}

void com_proddata_init_set_get(const proddata_key* table, int count, proddata_set_fn set, proddata_get_fn get)
{
    com_proddata_init(table, count);
    write_value = set;
    read_value = get;
}

int com_proddata(const command_arg* arg)
{
    com_session* session = comtarget_session(arg);
    console_output* co = com_getco(session);
    const char* name = arg->argv[0];
    if (com_isHelp(arg->argc, arg->argv)) {
        usage(co, name);
        return COM_RESULT_USAGE;
    }
    if (arg->argc < 2) {
        usage(co, name);
        return COM_RESULT_FAILED;
    }
    const char* sub = arg->argv[1];
    const int argc = arg->argc;
    const char* group = argc >= 3 ? arg->argv[2] : nullptr;
    if (strcmp(sub, "check") == 0 || strcmp(sub, "show") == 0) {
        if (argc > 3) {
            usage(co, name);
            return COM_RESULT_FAILED;
        }
        return strcmp(sub, "check") == 0 ? check(co, group) : show(co, group);
    }
    if (strcmp(sub, "set") == 0) {
        if (argc != 2 && argc != 3 && argc != 5) {
            usage(co, name);
            return COM_RESULT_FAILED;
        }
        if (!comtarget_authorized(arg, KVSHELL_ROLE_ADMIN))
            return COM_RESULT_NOT_AUTHORIZED;
        if (argc != 5)
            return set_interactive(session, co, group);
        const char* value = arg->argv[4];
        if (strlen(value) >= value_size) {
            con_puts(co, "Value string too long\n");
            return COM_RESULT_FAILED;
        }
        const proddata_key* row = find_key(group, arg->argv[3]);
        return row && store(*row, value, co) ? COM_RESULT_OK : COM_RESULT_FAILED;
    }
    if (strcmp(sub, "del") == 0) {
        if (argc != 4) {
            usage(co, name);
            return COM_RESULT_FAILED;
        }
        if (!comtarget_authorized(arg, KVSHELL_ROLE_ADMIN))
            return COM_RESULT_NOT_AUTHORIZED;
        const proddata_key* row = find_key(group, arg->argv[3]);
        return row && write_value(row->device, row->partition, row->key, nullptr) >= 0 ? COM_RESULT_OK
                                                                                       : COM_RESULT_FAILED;
    }
    return COM_RESULT_FAILED;
}

} // extern "C"
