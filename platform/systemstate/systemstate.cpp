#include "systemstate/systemstate.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "eventlog/eventlog.h"
#include "kvos/kvos_mutex.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"

namespace {

constexpr int ready_bit = 1;
constexpr int appready_bit = 2;

char directory_name[256];
int states;
KVOS_mutex ss_mutex = nullptr;

bool marker_present(const char* logical)
{
    return access(kvpath::sysroot_path(logical).c_str(), F_OK) == 0;
}

// The path inside the state directory, logical and physical.
std::string state_path(const char* name)
{
    char path[512];
    snprintf(path, sizeof path, "%s/%s", directory_name, name);
    return path;
}

std::string link_path(const char* which)
{
    char path[512];
    snprintf(path, sizeof path, "%s/system-%s", directory_name, which);
    return path;
}

// Readers must never see a half-written word.
void write_state(const char* word)
{
    const std::string logical = state_path("system-status");
    const std::string text = std::string(word) + "\n";
    int error = kvpath_replace_file(logical.c_str(), text.data(), text.size(), 0644);
    if (error != 0)
        eventlog_die("systemstate: Failed to open %s: %s\n", logical.c_str(), strerror(error));
}

bool resolves(const std::string& logical)
{
    struct stat st;
    return stat(kvpath::sysroot_path(logical).c_str(), &st) == 0;
}

void make_link(const std::string& logical)
{
    if (symlink("system-status", kvpath::sysroot_path(logical).c_str()) != 0)
        eventlog_die("systemstate: Failed to create %s: %s\n", logical.c_str(), strerror(errno));
}

void update_state_files()
{
    const std::string ready = link_path("ready");
    if ((states & ready_bit) && !resolves(ready)) {
        write_state("READY");
        make_link(ready);
    }
    const std::string appready = link_path("appready");
    if ((states & ready_bit) && (states & appready_bit) && !resolves(appready)) {
        write_state("APPREADY");
        make_link(appready);
    }
}

void set_bit(int bit)
{
    KVOS_mutexLock(&ss_mutex);
    states |= bit;
    update_state_files();
    KVOS_mutexUnlock(&ss_mutex);
}

void write_locked(const char* word)
{
    KVOS_mutexLock(&ss_mutex);
    write_state(word);
    KVOS_mutexUnlock(&ss_mutex);
}

} // namespace

extern "C" {

void systemstate_init(const char* dirname)
{
    assert(dirname);
    assert(strlen(dirname) < sizeof directory_name);
    if (!ss_mutex)
        KVOS_mutexCreate(&ss_mutex, "systemstate-mutex");
    const std::string physical = kvpath::sysroot_path(dirname);
    if (mkdir(physical.c_str(), 0755) != 0) {
        if (errno != EEXIST)
            eventlog_die("systemstate: cannot create %s\n", dirname);
        struct stat st;
        if (stat(physical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            eventlog_die("systemstate: %s is not a directory\n", dirname);
    }
    strcpy(directory_name, dirname);
    states = 0;
    unlink(kvpath::sysroot_path(link_path("ready")).c_str());
    unlink(kvpath::sysroot_path(link_path("appready")).c_str());
    write_state("BOOTING");
    if (marker_present("/config/test-maintenance-mode-early"))
        eventlog_die("Deliberately crashing to test maintenance mode (early)\n");
}

void systemstate_fini(void)
{
    if (ss_mutex)
        KVOS_mutexDelete(&ss_mutex);
    directory_name[0] = '\0';
    states = 0;
}

bool systemstate_is_inited(void)
{
    return directory_name[0] != '\0';
}

void systemstate_ready(void)
{
    assert(systemstate_is_inited());
    if (marker_present("/config/test-maintenance-mode"))
        eventlog_die("Deliberately crashing to test maintenance mode\n");
    set_bit(ready_bit);
}

void systemstate_appready(void)
{
    assert(systemstate_is_inited());
    set_bit(appready_bit);
    if (marker_present("/config/test-maintenance-mode-late"))
        eventlog_die("Deliberately crashing to test maintenance mode (late)\n");
}

void systemstate_reboot(void)
{
    assert(systemstate_is_inited());
    write_locked("REBOOT");
}

void systemstate_error(void)
{
    assert(systemstate_is_inited());
    write_locked("ERROR STATE");
}

} // extern "C"
