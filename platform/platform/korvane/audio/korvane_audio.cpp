/*
 * Reads and writes single byte registers of an audio receiver and two amplifiers over Linux
 * i2c-dev, and loads an amplifier from a text file. A register call checks its numbers, then goes
 * through access(), which opens the bus, makes one transfer and closes it again. The amplifiers
 * have paged registers, so their calls write the page register first and the wanted register
 * second. tas5766_load instead parses both files completely before it opens the bus, then sends
 * all entries over one descriptor. Helpers return -errno on failure, which the public functions
 * log and turn into -1 for reads and 0 for writes and loads.
 */
#include "audio/korvane_audio.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "devops/devops.h"
#include "eventlog/eventlog.h"

namespace {

constexpr int BUS = 1;
constexpr int PCM9211_ADDRESS = 0x40;
constexpr int AMP1_ADDRESS = 0x4D;
constexpr int AMP2_ADDRESS = 0x4C;
constexpr int PAGE_REGISTER = 0x00;
// The largest register file accepted; a file with 4999 entries loads, one with 5000 is refused.
constexpr int MAX_ENTRIES = 4999;
constexpr int MAX_WHITELIST = 65535;

// Looked up anew for each operation rather than cached, so that a table installed at run time, as
// the tests do, is used from the next call on.
const kv_devops* devops()
{
    return kv_devops_of(KV_DEVCLASS_I2C);
}

struct Entry {
    uint8_t reg;
    uint8_t value;
};
// Static storage shared by all loads, too large to put on the stack lightly. Loads must therefore
// run one at a time.
Entry entries[MAX_ENTRIES];
uint8_t whitelist[256][256];

// Guards the narrowing casts in transfer(): without it register 0x110 would silently become 0x10
// and reach the wrong register.
bool is_byte(int value)
{
    return value >= 0 && value <= 0xFF;
}

// Opens the bus addressed to `address`; a descriptor or -errno.
int bus_open(int address)
{
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%d", BUS);
    const int fd = kv_dev_open(devops(), path, O_RDWR);
    if (fd < 0)
        return -errno;
    // I2C_SLAVE binds the descriptor to one chip, so later transfers carry only a register and a
    // value.
    if (kv_dev_ioctl(devops(), fd, I2C_SLAVE, reinterpret_cast<void*>(static_cast<uintptr_t>(address))) < 0) {
        // Saved first because closing the descriptor may change errno.
        const int error = errno;
        kv_dev_close(devops(), fd);
        return -error;
    }
    return fd;
}

// One byte-data transfer on an open bus: the value read (0..255), 0 after a
// write, or -errno.
int transfer(int fd, int read_write, int reg, int value)
{
    // The kernel takes the value from this union on a write and stores its answer in it on a read.
    // It lives on the stack, which is enough because the ioctl finishes before the function
    // returns.
    i2c_smbus_data data{};
    data.byte = static_cast<uint8_t>(value);
    i2c_smbus_ioctl_data args{};
    args.read_write = static_cast<uint8_t>(read_write);
    args.command = static_cast<uint8_t>(reg);
    args.size = I2C_SMBUS_BYTE_DATA;
    args.data = &data;
    if (kv_dev_ioctl(devops(), fd, I2C_SMBUS, &args) < 0)
        return -errno;
    // A byte widens to 0..255 and can't be negative, so callers can tell a value from -errno by
    // the sign alone.
    return read_write == I2C_SMBUS_READ ? data.byte : 0;
}

// Opens, addresses, transfers once and closes.
int access(int address, int read_write, int reg, int value)
{
    const int fd = bus_open(address);
    if (fd < 0)
        return fd;
    const int result = transfer(fd, read_write, reg, value);
    // The result is already held as a number, so closing can't disturb the error code, and the
    // descriptor is released on failure too.
    kv_dev_close(devops(), fd);
    return result;
}

int tas5766_amp2addr(int amp)
{
    if (amp == 1)
        return AMP1_ADDRESS;
    if (amp == 2)
        return AMP2_ADDRESS;
    eventlog("%s: Wrong amp number %d", __func__, amp);
    return -1;
}

// Page and register of a paged access; false (logged) when either is no byte.
bool page_and_register_fit(const char* caller, int page, int reg)
{
    // Both numbers are checked before any bus traffic, so a rejected call leaves the selected page
    // of the chip unchanged.
    if (is_byte(page) && is_byte(reg))
        return true;
    eventlog("%s: page 0x%X or register 0x%X out of range\n", caller, static_cast<unsigned>(page),
             static_cast<unsigned>(reg));
    return false;
}

} // namespace

int read_pcm9211_register(int reg)
{
    if (!is_byte(reg)) {
        eventlog("%s: register 0x%X out of range\n", __func__, static_cast<unsigned>(reg));
        return -1;
    }
    const int result = access(PCM9211_ADDRESS, I2C_SMBUS_READ, reg, 0);
    if (result < 0) {
        eventlog("%s: read from 0x%02X error: %d (%s)\n", __func__, reg, result, strerror(-result));
        return -1;
    }
    return result;
}

// Returns 1 on success and 0 on failure, unlike the helpers below it, where 0 means success and a
// negative number is an error.
int write_pcm9211_register(int reg, int value)
{
    if (!is_byte(reg) || !is_byte(value)) {
        eventlog("%s: register 0x%X or value 0x%X out of range\n", __func__, static_cast<unsigned>(reg),
                 static_cast<unsigned>(value));
        return 0;
    }
    const int result = access(PCM9211_ADDRESS, I2C_SMBUS_WRITE, reg, value);
    if (result < 0) {
        eventlog("%s: write 0x%02X to reg 0x%02X error: %d (%s)\n", __func__, value, reg, result, strerror(-result));
        return 0;
    }
    return 1;
}

// Returns 0..255, or -1 for a bad argument or a failed transfer. The amplifier keeps the page
// selected by the first transfer, which is why the second may use a newly opened descriptor.
int read_tas5766_register(int amp, int page, int reg)
{
    const int address = tas5766_amp2addr(amp);
    if (address < 0 || !page_and_register_fit(__func__, page, reg))
        return -1;
    // The page must be set first: the same register number means a different register on each
    // page. If this fails, the read is not tried, since it would answer from whichever page was
    // selected before.
    int result = access(address, I2C_SMBUS_WRITE, PAGE_REGISTER, page);
    if (result < 0) {
        eventlog("%s: write 0x%02X to 0x%02X in amp 0x%02X error: %d (%s)\n", __func__, page, PAGE_REGISTER, address,
                 -result, strerror(-result));
        return -1;
    }
    result = access(address, I2C_SMBUS_READ, reg, 0);
    if (result < 0) {
        eventlog("%s: read from 0x%02X in amp 0x%02X error: %d (%s)\n", __func__, reg, address, -result,
                 strerror(-result));
        return -1;
    }
    return result;
}

// Same two steps as the read. The amplifier stays on `page` afterwards; each paged call selects
// its own page again, so none depends on the one before.
int write_tas5766_register(int amp, int page, int reg, int value)
{
    const int address = tas5766_amp2addr(amp);
    if (address < 0 || !page_and_register_fit(__func__, page, reg))
        return 0;
    if (!is_byte(value)) {
        eventlog("%s: value 0x%X out of range\n", __func__, static_cast<unsigned>(value));
        return 0;
    }
    int result = access(address, I2C_SMBUS_WRITE, PAGE_REGISTER, page);
    if (result < 0) {
        eventlog("%s: write 0x%02X to 0x%02X in amp 0x%02X error: %d (%s)\n", __func__, page, PAGE_REGISTER, address,
                 -result, strerror(-result));
        return 0;
    }
    result = access(address, I2C_SMBUS_WRITE, reg, value);
    if (result < 0) {
        eventlog("%s: write 0x%02X to 0x%02X in amp 0x%02X error: %d (%s)\n", __func__, value, reg, address, -result,
                 strerror(-result));
        return 0;
    }
    return 1;
}

// Returns 1 when all entries were sent and 0 otherwise. A missing or malformed file, or a wrong
// amplifier number, is found before the bus is opened, so the chip is then untouched.
int tas5766_load(int amp, const char* register_file, const char* whitelist_file)
{
    // The table is static, so entries of an earlier load must be cleared.
    memset(whitelist, 0, sizeof whitelist);

    // The "e" flag opens the file close-on-exec, so a child process does not inherit it.
    FILE* f = fopen(register_file, "re");
    if (!f) {
        eventlog("%s: Could not open file: %s\n", __func__, register_file);
        return 0;
    }
    int count = 0;
    for (;;) {
        unsigned device = 0;
        unsigned char reg = 0;
        unsigned char value = 0;
        // White space in the format matches any run of blanks and line ends, even none, so CRLF
        // files and indented lines are accepted. The first number is parsed but not used. At the
        // end of the file the call gives EOF; a line such as "# gain" gives 0 and is refused.
        const int n = fscanf(f, "\r\nw %x %hhx %hhx", &device, &reg, &value);
        if (n == EOF)
            break;
        if (n != 3 || count == MAX_ENTRIES) {
            // Counts the entry that did not fit, so a file that is too long reports 5000 lines
            // rather than 4999.
            if (n == 3)
                ++count;
            eventlog("%s: Failed reading file: %d lines read\n", __func__, count);
            fclose(f);
            return 0;
        }
        entries[count++] = Entry{reg, value};
    }
    fclose(f);

    f = fopen(whitelist_file, "re");
    if (!f) {
        eventlog("%s: Could not open file: %s\n", __func__, whitelist_file);
        return 0;
    }
    int listed = 0;
    for (;;) {
        unsigned page = 0;
        unsigned reg = 0;
        const int n = fscanf(f, "%x %x\n", &page, &reg);
        if (n == EOF)
            break;
        bool bad = n != 2 || listed == MAX_WHITELIST;
        // Checked before the numbers are used as indices into the 256 by 256 table.
        if (n == 2 && (page > 0xFF || reg > 0xFF)) {
            eventlog("%s: Malformed whitelist at %d: page = %x reg = %x\n", __func__, listed, page, reg);
            bad = true;
        }
        if (bad) {
            eventlog("%s: Failed reading file: %d lines read\n", __func__, listed);
            fclose(f);
            return 0;
        }
        whitelist[page][reg] = 1;
        ++listed;
    }
    fclose(f);

    const int address = tas5766_amp2addr(amp);
    if (address < 0) {
        eventlog("%s: Failed getting amp address\n", __func__);
        return 0;
    }
    const int fd = bus_open(address);
    if (fd < 0) {
        eventlog("%s: Failed writing devaddr 0x%02X: error %d (%s)\n", __func__, address, fd, strerror(-fd));
        return 0;
    }
    // Follows the page register through the file for the error message only; nothing is sent on
    // its account.
    int page = 0;
    for (int i = 0; i < count; ++i) {
        if (entries[i].reg == PAGE_REGISTER)
            page = entries[i].value;
        int result = transfer(fd, I2C_SMBUS_WRITE, entries[i].reg, entries[i].value);
        if (result < 0) {
            eventlog("%s: Write failed error: %d (%s)\n", "i2c_try_verify_write_register", result, strerror(-result));
        } else {
            // Reads the register just written, so each entry costs two transfers and either of
            // them can end the load.
            result = transfer(fd, I2C_SMBUS_READ, entries[i].reg, 0);
            if (result < 0)
                eventlog("%s: Readback operation failed error: %d (%s)\n", "i2c_try_verify_write_register", result,
                         strerror(-result));
        }
        if (result < 0) {
            eventlog("%s: Error for device 0x%02X, file index %d (page: 0x%02X, reg: 0x%02X)\n",
                     "i2c_write_multiple_register", address, i, page, entries[i].reg);
            // Stops at the first failing entry. Entries before it stay written in the chip, and
            // the last message gives -EIO whatever the transfer returned.
            kv_dev_close(devops(), fd);
            eventlog("%s: Failed writing devaddr 0x%02X: error %d (%s)\n", __func__, address, -EIO, strerror(EIO));
            return 0;
        }
    }
    kv_dev_close(devops(), fd);
    return 1;
}
