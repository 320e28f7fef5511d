// Named partitions of the board EEPROMs: whole partitions read, written and
// erased, and single keys of the key-value (ascii) partitions.
//
// The library has no devices of its own: the program supplies its device
// table through `eeprom_get_array`.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    EEPROM_FORMAT_BINARY = 1,
    EEPROM_FORMAT_ASCII = 2,
};

struct eeprom_partition {
    const char* name; // null ends a table
    uint32_t offset;
    uint32_t size;
    uint8_t skip_size_check;
    int read_only;
    int format;
};

struct eeprom_device {
    const char* name; // null ends a table
    const char* alt_name;
    const char* path;
    int fd;
    int read_only;
    // Return a negative value when the write protection could not be switched.
    int (*write_enable)(struct eeprom_device* device);
    int (*write_disable)(struct eeprom_device* device);
    int (*erase)(int fd, uint32_t offset, uint32_t size);
    struct eeprom_partition* partitions;
};

// Board hook: the device table of the program.
struct eeprom_device* eeprom_get_array(void);

struct eeprom_device* get_eeprom(const char* name);
struct eeprom_partition* get_partition(const char* device, const char* partition);
const char* eeprom_get_device_name(const char* partition);

int eeprom_init(void);
int eeprom_init_silent(void);
int eeprom_init_read_only(void);
int eeprom_init_read_only_silent(void);
int eeprom_real_init(int read_only, int silent);
void eeprom_exit(void);

int eeprom_get_partition_size(const char* device, const char* partition);
int eeprom_get_format(const char* device, const char* partition);
int eeprom_read_partition_data(const char* device, const char* partition, void* buf, size_t len);
int eeprom_write_partition_data(const char* device, const char* partition, const void* data, size_t len);
int eeprom_erase_partition(const char* device, const char* partition);
int eeprom_get_ascii_value(const char* device, const char* partition, const char* key, char* dst, size_t dst_len);
int eeprom_set_ascii_value(const char* device, const char* partition, const char* key, const char* value);

// Text of an ascii partition image in memory.
int eeprom_ascii_get(const char* text, const char* key, char* dst, size_t dst_len);
int eeprom_ascii_exist(const char* text, const char* key);
int eeprom_ascii_remove(char* text, size_t size, const char* key);
int eeprom_ascii_append(char* text, size_t size, const char* key, const char* value);

// Write protection of the main board's production EEPROM (GPIO line 19).
int write_enable_prod(struct eeprom_device* device);
int write_disable_prod(struct eeprom_device* device);
int write_protect_enable(int enable, int line);
int write_sys_file(const char* directory, const char* file, const char* text);

// The sleep that waits after the write protection is lifted; null restores
// KVOS_msleep.
void eeprom_set_msleep(int (*msleep)(unsigned ms));

// The main board's table.
extern struct eeprom_device eeproms_korvane[];

#ifdef __cplusplus
}
#endif
