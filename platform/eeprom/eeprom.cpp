#include "eeprom/eeprom.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "devops/devops.h"
#include "eventlog/eventlog.h"
#include "kvos/kvos_time.h"

namespace {

// EEPROM files are plain byte files (sysfs on the board, files under the
// system root on a PC): opened, read and written through the device
// operations, positioned with lseek on the descriptor.
const kv_devops* devops()
{
    return kv_devops_of(KV_DEVCLASS_EEPROM);
}
// The settle time after lifting the write protection; a program may put it
// on its own time seam.
int (*eeprom_msleep)(unsigned ms) = KVOS_msleep;

size_t page_size()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : 4096;
}

bool seek(int fd, uint32_t offset)
{
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// Reads up to `len` bytes in pieces of at most one page; a short read goes
// on from where it stopped, end of file stops. -1 on an error.
ssize_t read_all(int fd, char* buf, size_t len)
{
    size_t done = 0;
    const size_t page = page_size();
    while (done < len) {
        const size_t piece = len - done < page ? len - done : page;
        const ssize_t n = kv_dev_read(devops(), fd, buf + done, piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool write_all(int fd, const char* data, size_t len)
{
    size_t done = 0;
    const size_t page = page_size();
    while (done < len) {
        const size_t piece = len - done < page ? len - done : page;
        const ssize_t n = kv_dev_write(devops(), fd, data + done, piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

eeprom_partition* find_partition(eeprom_device* device, const char* name)
{
    if (!device || !name || !device->partitions)
        return nullptr;
    for (eeprom_partition* p = device->partitions; p->name; ++p)
        if (strcmp(p->name, name) == 0)
            return p;
    return nullptr;
}

// A value or key that would break the one-line-per-key text.
bool breaks_line(const char* text)
{
    return strpbrk(text, "=\n\r") != nullptr;
}

// Finds the line of `key`; returns its start or null.
const char* find_line(const char* text, const char* key)
{
    const size_t key_len = strlen(key);
    const char* line = text;
    while (*line) {
        const char* end = strchr(line, '\n');
        if (!end)
            return nullptr; // an unterminated last piece is not a line
        if (static_cast<size_t>(end - line) > key_len && strncmp(line, key, key_len) == 0 && line[key_len] == '=')
            return line;
        line = end + 1;
    }
    return nullptr;
}

int write_partition(eeprom_device* dev, eeprom_partition* part, const char* device, const char* partition,
                    const void* data, size_t len);

} // namespace

void eeprom_set_msleep(int (*msleep)(unsigned ms))
{
    eeprom_msleep = msleep != nullptr ? msleep : KVOS_msleep;
}

struct eeprom_device* get_eeprom(const char* name)
{
    eeprom_device* table = eeprom_get_array();
    if (!table || !name)
        return nullptr;
    for (eeprom_device* d = table; d->name; ++d)
        if (strcmp(d->name, name) == 0 || (d->alt_name && strcmp(d->alt_name, name) == 0))
            return d;
    return nullptr;
}

struct eeprom_partition* get_partition(const char* device, const char* partition)
{
    return find_partition(get_eeprom(device), partition);
}

const char* eeprom_get_device_name(const char* partition)
{
    eeprom_device* table = eeprom_get_array();
    if (!table)
        return nullptr;
    for (eeprom_device* d = table; d->name; ++d)
        if (find_partition(d, partition))
            return d->name;
    return nullptr;
}

int eeprom_real_init(int read_only, int silent)
{
    eeprom_device* table = eeprom_get_array();
    if (!table)
        return -1;
    int result = 0;
    for (eeprom_device* d = table; d->name; ++d) {
        // Opening again replaces the descriptor instead of leaking it.
        if (d->fd >= 0) {
            kv_dev_close(devops(), d->fd);
            d->fd = -1;
        }
        const int flags = (d->read_only || read_only) ? O_RDONLY : O_RDWR;
        d->fd = kv_dev_open(devops(), d->path, flags);
        if (d->fd < 0) {
            if (!silent)
                eventlog("eeprom: can't open %s: %s\n", d->path, strerror(errno));
            result = -1;
        }
        for (eeprom_partition* p = d->partitions; p && p->name; ++p)
            if (!p->skip_size_check && p->size > page_size())
                eventlog("eeprom: %s, partition: %s, size: %d is bigger than maximum handled size\n", d->name, p->name,
                         static_cast<int>(p->size));
    }
    return result;
}

int eeprom_init(void)
{
    return eeprom_real_init(0, 0);
}

int eeprom_init_silent(void)
{
    return eeprom_real_init(0, 1);
}

int eeprom_init_read_only(void)
{
    return eeprom_real_init(1, 0);
}

int eeprom_init_read_only_silent(void)
{
    return eeprom_real_init(1, 1);
}

void eeprom_exit(void)
{
    eeprom_device* table = eeprom_get_array();
    for (eeprom_device* d = table; d && d->name; ++d) {
        if (d->fd >= 0)
            kv_dev_close(devops(), d->fd);
        d->fd = -1;
    }
}

int eeprom_get_partition_size(const char* device, const char* partition)
{
    const eeprom_partition* p = get_partition(device, partition);
    return p ? static_cast<int>(p->size) : -1;
}

int eeprom_get_format(const char* device, const char* partition)
{
    const eeprom_partition* p = get_partition(device, partition);
    return p ? p->format : 0;
}

int eeprom_read_partition_data(const char* device, const char* partition, void* buf, size_t len)
{
    eeprom_device* dev = get_eeprom(device);
    eeprom_partition* part = find_partition(dev, partition);
    if (!part) {
        eventlog("eeprom: can't find partition %s\n", partition ? partition : "(null)");
        return -1;
    }
    if (dev->fd < 0) {
        eventlog("eeprom: device %s not initialized\n", device);
        return -1;
    }
    if (!seek(dev->fd, part->offset)) {
        eventlog("eeprom: seek failed for %s: %s\n", device, partition);
        return -1;
    }
    memset(buf, 0, len);
    const size_t want = len < part->size ? len : part->size;
    if (read_all(dev->fd, static_cast<char*>(buf), want) < 0) {
        eventlog("eeprom: read failed for %s; %s\n", device, partition);
        return -1;
    }
    return static_cast<int>(len);
}

namespace {

int write_partition(eeprom_device* dev, eeprom_partition* part, const char* device, const char* partition,
                    const void* data, size_t len)
{
    if (!seek(dev->fd, part->offset)) {
        eventlog("eeprom: seek failed for %s: %s\n", device, partition);
        return -1;
    }
    // What the partition held, to put back when the write stops half-way.
    char* old = static_cast<char*>(malloc(len ? len : 1));
    const bool have_old =
        old && read_all(dev->fd, old, len) == static_cast<ssize_t>(len) && seek(dev->fd, part->offset);
    if (!have_old && !seek(dev->fd, part->offset)) {
        free(old);
        eventlog("eeprom: seek failed for %s: %s\n", device, partition);
        return -1;
    }

    int result = 0;
    if (dev->write_enable) {
        if (dev->write_enable(dev) < 0) {
            eventlog("eeprom: write enable failed for %s: %s\n", device, partition);
            result = -1;
        } else {
            eeprom_msleep(100);
        }
    }
    bool written = false;
    if (result == 0 && dev->erase && dev->erase(dev->fd, part->offset, part->size) < 0) {
        eventlog("eeprom: erase failed for %s: %s\n", device, partition);
        result = -1;
    } else if (result == 0) {
        written = write_all(dev->fd, static_cast<const char*>(data), len);
        if (!written) {
            eventlog("eeprom: write failed for %s: %s\n", device, partition);
            result = -1;
            if (have_old && seek(dev->fd, part->offset) && write_all(dev->fd, old, len))
                eventlog("eeprom: old content of %s: %s restored\n", device, partition);
            else
                eventlog("eeprom: old content of %s: %s could not be restored\n", device, partition);
        }
    }
    free(old);
    if (dev->write_disable) {
        char byte;
        if (!seek(dev->fd, part->offset)) {
            eventlog("eeprom: seek after write failed for %s: %s\n", device, partition);
            result = -1;
        } else if (kv_dev_read(devops(), dev->fd, &byte, 1) < 0) {
            eventlog("eeprom: read after write failed for %s: %s\n", device, partition);
            result = -1;
        }
        if (dev->write_disable(dev) < 0) {
            eventlog("eeprom: write disable failed for %s: %s\n", device, partition);
            result = -1;
        }
    }
    return result;
}

} // namespace

int eeprom_write_partition_data(const char* device, const char* partition, const void* data, size_t len)
{
    eeprom_device* dev = get_eeprom(device);
    eeprom_partition* part = find_partition(dev, partition);
    if (!part) {
        eventlog("eeprom: can't find partition %s\n", partition ? partition : "(null)");
        return -1;
    }
    if (dev->read_only || part->read_only) {
        eventlog("eeprom: partition is read only %s: %s\n", device, partition);
        return -1;
    }
    if (part->size < len) {
        eventlog("eeprom: not enough space on partition %s: %s\n", device, partition);
        return -1;
    }
    if (dev->fd < 0) {
        eventlog("eeprom: device %s not initialized", device);
        return -1;
    }
    return write_partition(dev, part, device, partition, data, len);
}

int eeprom_erase_partition(const char* device, const char* partition)
{
    const eeprom_partition* part = get_partition(device, partition);
    if (!part)
        return -1;
    char* image = static_cast<char*>(malloc(part->size ? part->size : 1));
    if (!image)
        return -1;
    memset(image, 0xFF, part->size);
    if (part->format == EEPROM_FORMAT_ASCII && part->size)
        image[0] = '\0';
    const int result = eeprom_write_partition_data(device, partition, image, part->size);
    free(image);
    return result;
}

namespace {

// The whole partition image plus a guard NUL; null on any failure.
char* read_ascii_image(const char* device, const char* partition, const eeprom_partition* part)
{
    char* image = static_cast<char*>(malloc(part->size + 1u));
    if (!image)
        return nullptr;
    if (eeprom_read_partition_data(device, partition, image, part->size) < 0) {
        free(image);
        return nullptr;
    }
    image[part->size] = '\0';
    return image;
}

bool holds_nul(const char* image, size_t size)
{
    return memchr(image, '\0', size) != nullptr;
}

} // namespace

int eeprom_get_ascii_value(const char* device, const char* partition, const char* key, char* dst, size_t dst_len)
{
    const eeprom_partition* part = get_partition(device, partition);
    if (!part || part->format != EEPROM_FORMAT_ASCII || !key)
        return -1;
    char* image = read_ascii_image(device, partition, part);
    if (!image)
        return -1;
    const int found = holds_nul(image, part->size) && eeprom_ascii_get(image, key, dst, dst_len);
    free(image);
    return found ? 0 : -1;
}

int eeprom_set_ascii_value(const char* device, const char* partition, const char* key, const char* value)
{
    // A key or value that holds '=', a line end, or an empty key would
    // corrupt the text of every other key.
    if (!key || !*key || breaks_line(key) || (value && breaks_line(value)))
        return -1;
    const eeprom_partition* part = get_partition(device, partition);
    if (!part || part->format != EEPROM_FORMAT_ASCII)
        return -1;
    char* image = read_ascii_image(device, partition, part);
    if (!image)
        return -1;
    if (!holds_nul(image, part->size)) {
        bool erased = true;
        for (uint32_t i = 0; i < part->size && erased; ++i)
            erased = static_cast<uint8_t>(image[i]) == 0xFF;
        if (!erased || part->size == 0) {
            free(image);
            return -1;
        }
        image[0] = '\0';
    }
    if (eeprom_ascii_exist(image, key))
        eeprom_ascii_remove(image, part->size, key);
    if (value && !eeprom_ascii_append(image, part->size, key, value)) {
        free(image);
        return -1;
    }
    const int result = eeprom_write_partition_data(device, partition, image, part->size);
    free(image);
    return result;
}

int eeprom_ascii_get(const char* text, const char* key, char* dst, size_t dst_len)
{
    if (!dst) {
        errno = EINVAL;
        return 0;
    }
    const char* line = text && key ? find_line(text, key) : nullptr;
    if (!line) {
        errno = ENOENT;
        return 0;
    }
    const char* value = line + strlen(key) + 1;
    const size_t length = static_cast<size_t>(strchr(value, '\n') - value);
    if (length >= dst_len) {
        errno = ENOSPC;
        return 0;
    }
    memcpy(dst, value, length);
    dst[length] = '\0';
    return 1;
}

int eeprom_ascii_exist(const char* text, const char* key)
{
    return text && key && find_line(text, key) != nullptr;
}

int eeprom_ascii_remove(char* text, size_t size, const char* key)
{
    char* line = const_cast<char*>(text && key ? find_line(text, key) : nullptr);
    if (!line)
        return 0;
    const char* next = strchr(line, '\n') + 1;
    memmove(line, next, strlen(next) + 1);
    const size_t end = strlen(text) + 1;
    if (end < size)
        memset(text + end, 0xFF, size - end);
    return 1;
}

int eeprom_ascii_append(char* text, size_t size, const char* key, const char* value)
{
    const size_t length = strlen(text);
    if (size < length + strlen(key) + strlen(value) + 3)
        return 0;
    char* at = text + length;
    const size_t key_len = strlen(key);
    const size_t value_len = strlen(value);
    memcpy(at, key, key_len);
    at[key_len] = '=';
    memcpy(at + key_len + 1, value, value_len);
    at[key_len + 1 + value_len] = '\n';
    at[key_len + 2 + value_len] = '\0';
    return 1;
}
