#include "subproduct/korvanesubproduct.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comcore/console_output.h"
#include "eventlog/eventlog.h"
#include "hwmon_sysfs/hwmon_sysfs.h"
#include "kv/require/require.h"
#include "kvpath/kvpath.h"
#include "kvpath/regular_file.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"
#include "strutil/kvconvert.h"

extern char** environ;

char reg_scratch1[16];
char reg_scratch2[16];

namespace {

constexpr const char* PCB_FILE = "/run/hwconfig/pcb";
constexpr const char* VER_FILE = "/run/hwconfig/ver";
constexpr const char* KNOWN_PCB = "73-100746";
constexpr const char* CRASHLOG_ATTR = "hps_kernel_panic";
constexpr const char* CRASHLOG_FILE = "/var/log/kernpanic.log";
constexpr const char* HWMON_LOG = "/var/log/hwmon.log";
constexpr const char* DMESG_OK_MARKER = "/tmp/dmesg-test-was-ok";
constexpr size_t CRASHLOG_SIZE = 16384;
constexpr size_t DMESG_MAX = 1000000;

int subproduct = KORVANE_SUBPRODUCT_UNKNOWN;
int board_revision = -1;

struct TextFail {
    const char* text;
    const char* label;
};

const TextFail text_fail[] = {
    {"Internal error: Oops:", "oops"},
    {"-[ cut here ]-", "trace"},
    {"Failed to find PI for motor focus0", "no-pi-focus0"},
    {"Failed to find PI for motor focus1", "no-pi-focus1"},
    {"Failed to find PI for motor focus2", "no-pi-focus2"},
    {"Failed to find PI for motor focus3", "no-pi-focus3"},
    {"PHY false carrier detected", "phy-false-carrier"},
    {nullptr, nullptr},
};

#define SUBPRODUCT_REQUIRE(cond)                                                                                       \
    KV_REQUIRE(cond, #cond, "platform/platform/korvane/subproduct/korvanesubproduct", __func__)

std::string physical(const char* logical)
{
    return kvpath::sysroot_path(logical);
}

std::string attr_path(const char* name)
{
    char path[256];
    return hwmon_sysfs_file_path(name, path, sizeof path);
}

// The crash log attribute read in chunks, each by a fresh open.
int read_crashlog_chunks(char* buf, size_t size)
{
    const std::string logical = attr_path(CRASHLOG_ATTR);
    size_t done = 0;
    while (done < size) {
        const int fd = kvpath_open_attribute(logical.c_str(), 0);
        if (fd < 0) {
            eventlog("crashlog: Can't open %s for reading\n", logical.c_str());
            if (done == 0)
                return -1;
            break;
        }
        const ssize_t n = read(fd, buf + done, size - done);
        close(fd);
        if (n < 0) {
            eventlog("crashlog: Can't read from %s\n", logical.c_str());
            if (done == 0)
                return -1;
            break;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

bool label_ok(const char* label, const char** bad)
{
    for (const char* c = label; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-')) {
            *bad = c;
            return false;
        }
    return true;
}

// Runs "dmesg" found on PATH, without a shell; its standard output is read
// from the returned descriptor. -1 when it cannot be started.
int start_dmesg(pid_t* pid)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    char name[] = "dmesg";
    char* argv[] = {name, nullptr};
    const int rc = posix_spawnp(pid, "dmesg", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    return fds[0];
}

} // namespace

int read_korvane_subproduct(void)
{
    FILE* f = kvpath_fopen_regular(PCB_FILE);
    if (!f)
        eventlog_die("Failed to get PCB type from %s: %s\n", PCB_FILE, strerror(errno));
    char line[32];
    if (!fgets(line, sizeof line, f)) {
        const int error = ferror(f) ? errno : ENODATA;
        fclose(f);
        eventlog_die("Failed to read PCB type: %s\n", strerror(error));
    }
    fclose(f);
    const size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n')
        line[length - 1] = '\0';
    if (strcmp(line, KNOWN_PCB) != 0)
        eventlog_die("Unknown pcb '%s'\n", line);
    set_korvane_subproduct(KORVANE_SUBPRODUCT_KORVANE);
    return KORVANE_SUBPRODUCT_KORVANE;
}

void set_korvane_subproduct(int sp)
{
    SUBPRODUCT_REQUIRE(sp > KORVANE_SUBPRODUCT_UNKNOWN && sp <= KORVANE_SUBPRODUCT_KORVANE);
    subproduct = sp;
}

int get_korvane_subproduct(void)
{
    if (subproduct == KORVANE_SUBPRODUCT_UNKNOWN)
        read_korvane_subproduct();
    const int sp = subproduct;
    SUBPRODUCT_REQUIRE(sp > KORVANE_SUBPRODUCT_UNKNOWN && sp <= KORVANE_SUBPRODUCT_KORVANE);
    return sp;
}

const char* get_product_name(void)
{
    return get_korvane_subproduct() == KORVANE_SUBPRODUCT_KORVANE ? "Korvane" : "Unknown";
}

int get_product_rev(void)
{
    if (board_revision >= 0)
        return board_revision;
    FILE* f = kvpath_fopen_regular(VER_FILE);
    if (!f)
        eventlog_die("Failed to get main board revision from %s: %s", VER_FILE, strerror(errno));
    int value = -1;
    errno = 0;
    const int matched = fscanf(f, "%d", &value);
    fclose(f);
    if (matched != 1)
        eventlog_die("Failed to read board revision: %s", strerror(errno ? errno : ENODATA));
    board_revision = value;
    return board_revision;
}

void print_product_information(void)
{
    eventlog("%s\n", get_product_name());
    eventlog("Main board: %c\n", 'A' + get_product_rev());
}

namespace {

// A register attribute is a regular file; a pipe in its place (the way a
// test keeps every value written to a register) is read without waiting for
// a writer, and anything else is refused.
FILE* open_register(const std::string& logical)
{
    const int fd = open(physical(logical.c_str()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
        eventlog("Refusing %s: not a regular file\n", logical.c_str());
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "r");
    if (!f)
        close(fd);
    return f;
}

} // namespace

int get_hwmon_attr(const char* name, char* buf, size_t size)
{
    const std::string logical = attr_path(name);
    if (logical.size() > 255 || size == 0)
        return -1;
    FILE* f = open_register(logical);
    if (!f) {
        eventlog("Boot status: Failed to open %s\n", logical.c_str());
        return -1;
    }
    if (!fgets(buf, static_cast<int>(size), f)) {
        fclose(f);
        eventlog("Boot status: Reading file %s failed\n", logical.c_str());
        return -1;
    }
    fclose(f);
    size_t length = strlen(buf);
    if (length > 0 && buf[length - 1] == '\n')
        buf[--length] = '\0';
    return static_cast<int>(length);
}

void record_scratch_registers(void)
{
    if (get_hwmon_attr("hwmon_scratch1", reg_scratch1, sizeof reg_scratch1) < 1)
        snprintf(reg_scratch1, sizeof reg_scratch1, "unknown");
    if (get_hwmon_attr("hwmon_scratch2", reg_scratch2, sizeof reg_scratch2) < 1)
        snprintf(reg_scratch2, sizeof reg_scratch2, "unknown");
}

int read_cpu_crashlog(char* buf, size_t size)
{
    return read_crashlog_chunks(buf, size);
}

void reset_cpu_crashlog(void)
{
    const std::string logical = attr_path(CRASHLOG_ATTR);
    // A FIFO without a reader in the attribute's place fails here instead
    // of holding the start; the attribute itself never blocks.
    const int fd = open(physical(logical.c_str()).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        eventlog("crashlog: Can't open %s for writing\n", logical.c_str());
        return;
    }
    if (write(fd, "reset\n", 6) != 6)
        eventlog("crashlog: Can't write 'reset' to %s\n", logical.c_str());
    close(fd);
}

int print_boot_status(void)
{
    char value[256];
    if (get_hwmon_attr("fatal_error", value, sizeof value) > 0)
        eventlog("Boot status: Reboot reason: %s\n", value);
    if (get_hwmon_attr("reset_cause", value, sizeof value) > 0)
        eventlog("Boot status: Hwmon reset reason: %s\n", value);
    eventlog("Boot status: Hwmon register scratch1: %s\n", reg_scratch1);
    eventlog("Boot status: Hwmon register scratch2: %s\n", reg_scratch2);

    char* log = static_cast<char*>(malloc(CRASHLOG_SIZE));
    const int n = log ? read_cpu_crashlog(log, CRASHLOG_SIZE) : -1;
    if (n > 0) {
        // A new file renamed into place: whatever was planted at the name
        // (a FIFO would hold the start) is replaced, and a file half written
        // is never left.
        const bool saved = kvpath_replace_file(CRASHLOG_FILE, log, static_cast<size_t>(n), 0664) == 0;
        if (saved) {
            eventlog("Boot status: CPU crashlog saved to %s\n", CRASHLOG_FILE);
            // Only a log that is safely on disk is cleared in the controller.
            reset_cpu_crashlog();
        } else {
            eventlog("Boot status: Failed to save log to %s\n", CRASHLOG_FILE);
        }
    } else if (n == 0) {
        eventlog("Boot status: Hwmon has no recorded crashlog\n");
    } else {
        eventlog("Boot status: Failed to save log to %s\n", CRASHLOG_FILE);
    }
    free(log);
    return 0;
}

int dmesg_run(struct console_output* console)
{
    pid_t pid = 0;
    const int fd = start_dmesg(&pid);
    if (fd < 0) {
        con_puts(console, "Unable to run 'dmesg' command");
        return -1;
    }
    char* buffer = static_cast<char*>(malloc(DMESG_MAX + 2));
    size_t length = 0;
    if (buffer) {
        while (length < DMESG_MAX) {
            const ssize_t n = read(fd, buffer + 1 + length, DMESG_MAX - length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            length += static_cast<size_t>(n);
        }
    }
    close(fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!buffer) {
        con_puts(console, "Unable to run 'dmesg' command");
        return -1;
    }
    buffer[0] = '\n';
    buffer[1 + length] = '\0';
    for (size_t i = 1; i <= length; ++i)
        if (buffer[i] == '\0')
            buffer[i] = '%';

    size_t pairs = 0;
    for (; text_fail[pairs].text; ++pairs) {
        const char* bad = nullptr;
        if (!text_fail[pairs].label) {
            con_puts(console, "Number of text entries not even - missing label?");
            break;
        }
        if (!label_ok(text_fail[pairs].label, &bad)) {
            con_out(console, "Bad char in label '%s' (or not a label)", bad);
            break;
        }
    }
    bool any = false;
    for (size_t i = 0; i < pairs; ++i) {
        if (!strstr(buffer, text_fail[i].text))
            continue;
        if (!any)
            con_puts(console, " System log errors:\n");
        any = true;
        con_out(console, "    %s\n", text_fail[i].label);
    }
    free(buffer);
    if (any)
        return -1;
    // /tmp is world-writable: a link or a FIFO planted at the marker is
    // replaced, never followed or waited on.
    char text[32];
    const int n = snprintf(text, sizeof text, "pid: %d\n", static_cast<int>(getpid()));
    const int error = kvpath_replace_file(DMESG_OK_MARKER, text, static_cast<size_t>(n), 0644);
    if (error != 0 && error != ENOENT)
        eventlog("%s: could not write %s\n", __func__, DMESG_OK_MARKER);
    return 0;
}

int hwmonlogparse(struct console_output* console)
{
    FILE* f = kvpath_fopen_regular(HWMON_LOG);
    if (!f)
        return -1;
    char* line = nullptr;
    size_t capacity = 0;
    long start = 0;
    while (getline(&line, &capacity, f) > 0)
        if (strstr(line, "Powering up system"))
            start = ftell(f);
    if (start < 0 || fseek(f, start, SEEK_SET) != 0) {
        free(line);
        fclose(f);
        return -1;
    }
    con_puts(console, " Hwmon log errors:\n");
    while (getline(&line, &capacity, f) > 0)
        if (strstr(line, "WARNING") || strstr(line, "ERROR") || strstr(line, "Host CPU watchdog timed out"))
            con_out(console, "  %s", line);
    free(line);
    fclose(f);
    return 0;
}

char* config_read_line(const char* name, char* buf, size_t size)
{
    if (size == 0)
        return buf;
    buf[0] = '\0';
    FILE* f = nullptr;
    char logical[256];
    if (kvpath_get_path(logical, sizeof logical, name, KVPATH_RUN))
        f = kvpath_fopen_regular(logical);
    if (!f) {
        eventlog("File is missing: %s\n", name);
        return buf;
    }
    if (!fgets(buf, static_cast<int>(size), f)) {
        eventlog("Failed to read file: %s\n", strerror(ferror(f) ? errno : ENODATA));
        buf[0] = '\0';
    } else {
        kv_rstrip(buf);
    }
    fclose(f);
    return buf;
}
