// Symbolic directories: components name a file by a directory type and a
// relative path; the type maps to a prefix through a built-in table that
// overrides installed at start can redirect.
//
// The paths these calls return are logical ("/config/x"); the calls that
// open files put the system root (see kvpath/sysroot.h) in front.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include <openssl/evp.h>

extern "C" {

typedef int kvpath_type;

enum {
    KVPATH_TMP = 0,
    KVPATH_CONFIG = 1,
    KVPATH_CONFIG_USER = 2,
    KVPATH_ACTIVE_IMAGE = 3,
    KVPATH_EVENTLOG = 4,
    KVPATH_ROOT = 5,
    KVPATH_POSTERS = 6,
    KVPATH_POSTERS_USER = 7,
    KVPATH_SOUNDS = 8,
    KVPATH_ETC = 9,
    KVPATH_CERTS = 10,
    KVPATH_TRANSITIONS = 11,
    KVPATH_STORAGE = 12,
    KVPATH_RUN = 13,
    KVPATH_RUN_MAIN = 14,
    KVPATH_RUN_BYOD = 15,
};

struct kvpath_override {
    int type;
    char* path;
    struct kvpath_override* next;
};

// Joins prefix, "/" and relative into dst. 1 on success, 0 when it does not fit.
int kvpath_get_path(char* dst, size_t dst_len, const char* relative, kvpath_type type);
// fopen of the joined path under the system root; null on failure.
FILE* kvpath_open(const char* relative, kvpath_type type, const char* mode);
// Installs a copy of `map` as the process's overrides (once).
void kvpath_init_overrides(const struct kvpath_override* map);
// A new entry in front of `list`; returns the new head.
struct kvpath_override* kvpath_add_override(struct kvpath_override* list, int type, const char* path);
void kvpath_free_overrides(struct kvpath_override* list);
void kvpath_cleanup_overrides(void);

// PEM Diffie-Hellman parameters from `path` (under the system root); null
// when the file cannot be opened or parsed. The caller frees the key.
EVP_PKEY* DH_get_parameters(const char* path);
}

namespace kvpath {

std::string get_path(std::string_view relative, kvpath_type type);

} // namespace kvpath
