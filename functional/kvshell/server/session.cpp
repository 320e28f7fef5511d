#include "kvshell/session.h"

#include <crypt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kvpath/regular_file.h"
#include "kvshell/kvshelld.h"

namespace {

constexpr size_t name_size = sizeof(kvshell_session::effective_name);

struct role {
    const char* name;
    unsigned mask;
};

constexpr role roles[] = {
    {"root", 0x23}, {"admin", 0x03}, {"user", 0x01}, {"admin_only", 0x02}, {"roomcontrol", 0x08}, {"integrator", 0x10},
};

enum class stored_password { none, hash, unreadable };

// The first line of the password file without its line end.
stored_password read_stored_hash(std::string& hash)
{
    FILE* file = kvpath_fopen_regular(KVSHELL_PASSWORD_FILE);
    if (!file)
        return errno == ENOENT ? stored_password::none : stored_password::unreadable;
    char line[512];
    const bool got = fgets(line, sizeof line, file) != nullptr;
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        return stored_password::unreadable;
    if (!got)
        return stored_password::none;
    line[strcspn(line, "\r\n")] = '\0';
    hash = line;
    explicit_bzero(line, sizeof line);
    return hash.empty() ? stored_password::none : stored_password::hash;
}

bool same_text(const char* a, const char* b)
{
    const size_t length = strlen(a);
    if (length != strlen(b))
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < length; ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool hash_matches(const char* password, const std::string& hash)
{
    if (hash == "x")
        return false;
    auto data = std::make_unique<crypt_data>();
    memset(data.get(), 0, sizeof(crypt_data));
    const char* computed = crypt_r(password, hash.c_str(), data.get());
    // A failing method answers null or a failure token starting with '*';
    // neither may ever compare equal to what is stored.
    const bool match = computed && computed[0] != '*' && same_text(computed, hash.c_str());
    explicit_bzero(data.get(), sizeof(crypt_data));
    return match;
}

void copy_name(char* destination, const char* source)
{
    snprintf(destination, name_size, "%s", source);
}

} // namespace

extern "C" {

kvshell_session* session_open(const char* user, const kvshell_connect_info* info)
{
    if (!user || strlen(user) >= name_size)
        return nullptr;
    auto* session = static_cast<kvshell_session*>(calloc(1, sizeof(kvshell_session)));
    if (!session)
        abort();
    copy_name(session->effective_name, user);
    copy_name(session->login_name, user);
    if (info) {
        constexpr size_t origin_offset = KVSHELL_CONNECT_ORIGIN_OFFSET - KVSHELL_CONNECT_INFO_OFFSET;
        constexpr size_t origin_size = sizeof info->info - origin_offset;
        const char* origin = info->info + origin_offset;
        memcpy(session->origin, origin, strnlen(origin, origin_size));
        session->internal = info->internal ? 1 : 0;
    }
    return session;
}

int session_validate_password(kvshell_session* session, const char* password)
{
    std::string hash;
    bool proved = false;
    switch (read_stored_hash(hash)) {
    case stored_password::none: break;
    case stored_password::unreadable: return 0;
    case stored_password::hash:
        if (!hash_matches(password ? password : "", hash))
            return 0;
        proved = true;
        break;
    }
    if (session) {
        session->authenticated = 1;
        session->password_proved = proved ? 1 : 0;
    }
    return 1;
}

int session_password_required(void)
{
    std::string hash;
    return read_stored_hash(hash) != stored_password::none ? 1 : 0;
}

void session_close(kvshell_session* session)
{
    free(session);
}

unsigned session_role_mask(const char* user)
{
    for (const role& r : roles)
        if (strcmp(r.name, user) == 0)
            return r.mask;
    return KVSHELL_ROLE_USER;
}

int session_is_authorized(const kvshell_session* session, unsigned required)
{
    if (!session || required == 0)
        return 1;
    if (!session->authenticated)
        return 0;
    unsigned mask = session_role_mask(session->effective_name);
    if (!session->password_proved)
        mask &= ~KVSHELL_ROLE_ADMIN;
    return (mask & required) != 0 ? 1 : 0;
}

int session_may_change(const kvshell_session* session)
{
    return !session || session->authenticated ? 1 : 0;
}

int session_is_internal(const kvshell_session* session)
{
    return session ? session->internal : 1;
}

int session_is_interactive(void)
{
    return 1;
}

int session_set_effective_username(kvshell_session* session, const char* name)
{
    if (!name || strlen(name) >= name_size)
        return 0;
    if (session)
        copy_name(session->effective_name, name);
    return 1;
}

int session_restore_effective_username(kvshell_session* session)
{
    if (session)
        copy_name(session->effective_name, session->login_name);
    return 1;
}

const char* session_get_username(const kvshell_session* session)
{
    return session ? session->effective_name : "root";
}

const char* session_get_origin(const kvshell_session* session)
{
    return session ? session->origin : "";
}

const char* session_get_remote_address(void)
{
    return "";
}

int session_get_welcome_message(const kvshell_session*, char*, size_t)
{
    return 0;
}

int session_count_sessions(void)
{
    return 0;
}

int session_count_local_sessions(void)
{
    return 0;
}

int session_get_sessions(void)
{
    return 0;
}

int session_get_id(void)
{
    return 0;
}

void session_set_max_sessions(int) {}

void session_set_terminate_callback(kvshell_session*, void (*)(void*), void*) {}

int session_terminate(kvshell_session*)
{
    return 0;
}

int session_terminate_all_sessions(void)
{
    return 0;
}

} // extern "C"
