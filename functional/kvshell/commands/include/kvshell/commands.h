// The console commands of the camera's command table (other than the image
// and hardware commands, which have their own library), and the set-up
// calls that comtarget_init makes for them.
#pragma once

#include <cstddef>

#include "cmdhandler/cmdhandler.h"

struct console_output;
struct ifaddrs;

// One production-data key: where the EEPROM library finds it and how its
// value is checked before it is written.
struct proddata_key {
    const char* group;
    const char* device;
    const char* partition;
    const char* key;
    int type;
};

// Value types of proddata_key.
#define PRODDATA_MAC 1
#define PRODDATA_SERIAL 2
#define PRODDATA_UPPER 3
#define PRODDATA_SIGNED 4

// The camera's 49 keys: main board, then sensor boards 1 to 4.
extern const proddata_key proddata_keys[];
extern const int proddata_key_count;

typedef int (*proddata_set_fn)(const char* device, const char* partition, const char* key, const char* value);
typedef int (*proddata_get_fn)(const char* device, const char* partition, const char* key, char* buffer, int size);

extern "C" {

void com_proddata_init(const proddata_key* table, int count);
// The same with another value writer and reader than the EEPROM library's.
void com_proddata_init_set_get(const proddata_key* table, int count, proddata_set_fn set, proddata_get_fn get);
int com_proddata(const command_arg* arg);

int com_network(const command_arg* arg);
// The "ifconfig" listing of `list` (the first 100 entries at most).
void network_print_interfaces(console_output* channel, const struct ifaddrs* list, int xml);

int com_loglibGeneric(const command_arg* arg);
char** com_loglibGeneric_complete(const cmdhandler* cli, const char* line, int start, int end);

// The directories of the current logs and of the log archives.
void com_showlog_init(const char* log_directory, const char* archive_directory);
int com_showlog(const command_arg* arg);

int com_software(const command_arg* arg);
int com_selectsw(const command_arg* arg);
int com_swupgrade(const command_arg* arg);
int com_reboot(const command_arg* arg);
int com_poweroff(const command_arg* arg);
int com_factoryreset(const command_arg* arg);
int com_passwd(const command_arg* arg);
int com_crw(const command_arg* arg);
}
