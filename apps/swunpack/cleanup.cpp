#include "cleanup.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace swunpack {

namespace {

constexpr int kSlots = 8;
constexpr size_t kPathRoom = 4096;

struct Slot {
    volatile sig_atomic_t used = 0;
    int parent_fd = -1; // -1 for a file named by path
    char path[kPathRoom] = {};
};

Slot g_slots[kSlots];

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool is_dot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

void on_signal(int sig)
{
    for (Slot& s : g_slots) {
        if (s.used == 0) {
            continue;
        }
        if (s.parent_fd >= 0) {
            int fd = openat(s.parent_fd, s.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                remove_tree_at(fd);
                close(fd);
            }
            unlinkat(s.parent_fd, s.path, AT_REMOVEDIR);
        } else {
            unlink(s.path);
        }
    }
    // SA_RESETHAND put the default action back: end the way the signal asks.
    raise(sig);
}

int claim(int parent_fd, const char* path)
{
    if (std::strlen(path) >= kPathRoom) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (g_slots[i].used == 0) {
            g_slots[i].parent_fd = parent_fd;
            std::strcpy(g_slots[i].path, path);
            g_slots[i].used = 1;
            return i;
        }
    }
    return -1;
}

} // namespace

void install_signal_cleanup()
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) {
        sigaddset(&sa.sa_mask, sig);
    }
    for (int sig : kSignals) {
        sigaction(sig, &sa, nullptr);
    }
}

int register_dir_cleanup(int parent_fd, const char* name)
{
    return claim(parent_fd, name);
}

int register_file_cleanup(const char* path)
{
    return claim(-1, path);
}

void unregister_cleanup(int slot)
{
    if (slot >= 0 && slot < kSlots) {
        g_slots[slot].used = 0;
    }
}

void remove_tree_at(int dirfd)
{
    // Entries are removed while the directory is read, which may make the
    // reader skip some: read again from the start until a pass removes nothing.
    alignas(LinuxDirent64) char buf[4096];
    bool removed = true;
    while (removed) {
        removed = false;
        if (lseek(dirfd, 0, SEEK_SET) != 0) {
            return;
        }
        for (;;) {
            long n = syscall(SYS_getdents64, dirfd, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            for (long pos = 0; pos < n;) {
                auto* e = reinterpret_cast<LinuxDirent64*>(buf + pos);
                pos += e->d_reclen;
                if (is_dot(e->d_name)) {
                    continue;
                }
                if (unlinkat(dirfd, e->d_name, 0) == 0) {
                    removed = true;
                    continue;
                }
                int sub = openat(dirfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    remove_tree_at(sub);
                    close(sub);
                    if (unlinkat(dirfd, e->d_name, AT_REMOVEDIR) == 0) {
                        removed = true;
                    }
                }
            }
        }
    }
}

SignalBlock::SignalBlock()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) {
        sigaddset(&set, sig);
    }
    sigprocmask(SIG_BLOCK, &set, &old_);
}

SignalBlock::~SignalBlock()
{
    sigprocmask(SIG_SETMASK, &old_, nullptr);
}

} // namespace swunpack
