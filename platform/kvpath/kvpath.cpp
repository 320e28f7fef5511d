#include "kvpath/kvpath.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include <openssl/pem.h>

namespace {

const char* const builtin_prefix[] = {
    "/tmp",           "/config",   "/config", "/mnt/base/active", "/var/log/eventlog",  "/",        "/share/posters",
    "/share/posters", "/sounds",   "/etc",    "/config/certs",    "/share/transitions", "/storage", "/run",
    "/run/main",      "/run/byod",
};

// Installed once at start, before other threads read it.
kvpath_override* overrides = nullptr;

const char* prefix_of(kvpath_type type)
{
    for (const kvpath_override* entry = overrides; entry; entry = entry->next)
        if (entry->type == type)
            return entry->path;
    if (type < 0 || type >= static_cast<int>(std::size(builtin_prefix)))
        abort(); // a programming constant, never input
    return builtin_prefix[type];
}

std::string join(std::string_view relative, kvpath_type type)
{
    std::string_view prefix = prefix_of(type);
    if (!prefix.empty() && prefix.back() == '/')
        prefix.remove_suffix(1);
    std::string path(prefix);
    path += '/';
    path += relative;
    return path;
}

} // namespace

extern "C" {

int kvpath_get_path(char* dst, size_t dst_len, const char* relative, kvpath_type type)
{
    std::string path = join(relative, type);
    if (path.size() + 1 > dst_len)
        return 0;
    std::memcpy(dst, path.c_str(), path.size() + 1);
    return 1;
}

FILE* kvpath_open(const char* relative, kvpath_type type, const char* mode)
{
    std::string path = join(relative, type);
    return std::fopen(kvpath::sysroot_path(path).c_str(), mode);
}

void kvpath_init_overrides(const kvpath_override* map)
{
    assert(overrides == NULL);
    assert(map);
    for (const kvpath_override* entry = map; entry; entry = entry->next)
        overrides = kvpath_add_override(overrides, entry->type, entry->path);
}

kvpath_override* kvpath_add_override(kvpath_override* list, int type, const char* path)
{
    assert(path);
    auto* entry = static_cast<kvpath_override*>(std::malloc(sizeof(kvpath_override)));
    assert(entry);
    entry->path = strdup(path);
    if (!entry->path)
        abort();
    entry->type = type;
    entry->next = list;
    return entry;
}

void kvpath_free_overrides(kvpath_override* list)
{
    while (list) {
        kvpath_override* next = list->next;
        std::free(list->path);
        std::free(list);
        list = next;
    }
}

void kvpath_cleanup_overrides(void)
{
    kvpath_free_overrides(overrides);
    overrides = nullptr;
}

EVP_PKEY* DH_get_parameters(const char* path)
{
    // PEM parameters of any usable size fit many times over.
    const std::optional<std::string> text = kvpath::read_regular_file(path, 64 * 1024);
    if (!text)
        return nullptr;
    BIO* bio = BIO_new_mem_buf(text->data(), static_cast<int>(text->size()));
    if (!bio)
        return nullptr;
    EVP_PKEY* params = PEM_read_bio_Parameters(bio, nullptr);
    BIO_free(bio);
    if (params && EVP_PKEY_get_base_id(params) != EVP_PKEY_DH && EVP_PKEY_get_base_id(params) != EVP_PKEY_DHX) {
        EVP_PKEY_free(params);
        return nullptr;
    }
    return params;
}

} // extern "C"

namespace kvpath {

std::string get_path(std::string_view relative, kvpath_type type)
{
    return join(relative, type);
}

} // namespace kvpath
