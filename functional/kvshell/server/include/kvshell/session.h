// Console sessions and roles: the identity behind one remote console
// connection (the announced user, whether it proved the console password,
// the origin) and the role check that commands ask before they change the
// system.
//
// Administrator rights (KVSHELL_ROLE_ADMIN) need more than the name: the
// session must have proved the console password of "/config/adminpw". A
// camera without a password file lets every connection in with the other
// roles of its name, but gives administrator rights to nobody; the first
// password is provisioned by writing that file (mode 0600). Once a password
// is set, a session that did not prove it still opens but may only run what
// changes nothing (session_may_change).
#pragma once

#include <cstddef>

struct kvshell_connect_info;

// Role bits of the role table.
#define KVSHELL_ROLE_USER 0x01u
#define KVSHELL_ROLE_ADMIN 0x02u
#define KVSHELL_ROLE_ROOMCONTROL 0x08u
#define KVSHELL_ROLE_INTEGRATOR 0x10u
#define KVSHELL_ROLE_ROOT 0x20u

constexpr const char* KVSHELL_PASSWORD_FILE = "/config/adminpw";

struct kvshell_session {
    char effective_name[256]; // first, so that the record reads as its name
    char login_name[256];
    char origin[256];
    unsigned char internal;
    unsigned char authenticated;
    unsigned char password_proved; // a stored password was given
};

extern "C" {

// Null when the name is longer than 255 characters.
kvshell_session* session_open(const char* user, const kvshell_connect_info* info);
// 1 when the password matches the stored hash, or when no password is set
// (missing file or empty line); marks the session authenticated then. The
// hash "x", an unreadable file and a failing crypt(3) never match.
int session_validate_password(kvshell_session* session, const char* password);
// 1 when a password is set (the file holds a non-empty first line).
int session_password_required(void);
void session_close(kvshell_session* session);
// 1 for a null session (the program itself) or a zero mask; otherwise the
// session must be authenticated and its user's role mask share a bit with
// `required` (the admin bit only after a proved password).
int session_is_authorized(const kvshell_session* session, unsigned required);
// 1 for a null session (the program itself) and for a session that proved
// the console password or needed none; 0 for one that did not prove a
// password that is set, which may only run commands that change nothing.
int session_may_change(const kvshell_session* session);
// The role mask of a user name.
unsigned session_role_mask(const char* user);
int session_is_internal(const kvshell_session* session);
int session_is_interactive(void);
int session_set_effective_username(kvshell_session* session, const char* name);
int session_restore_effective_username(kvshell_session* session);
const char* session_get_username(const kvshell_session* session);
const char* session_get_origin(const kvshell_session* session);
const char* session_get_remote_address(void);
int session_get_welcome_message(const kvshell_session* session, char* buffer, size_t size);
int session_count_sessions(void);
int session_count_local_sessions(void);
int session_get_sessions(void);
int session_get_id(void);
void session_set_max_sessions(int count);
void session_set_terminate_callback(kvshell_session* session, void (*fn)(void*), void* arg);
int session_terminate(kvshell_session* session);
int session_terminate_all_sessions(void);
}
