// The kvshell remote console server: a loopback TCP listener whose every
// connection gets a task of its own running one console session with the
// camera's command set.
//
// Wire format, both directions: an 8-byte header (payload length, message
// type; both unsigned 32-bit big-endian) and the payload. Words inside
// payloads are in the camera's own (little-endian) byte order.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct console_output;

enum kvshell_message_type {
    KVSHELL_CONNECT = 1,
    KVSHELL_CONFIRM = 2,
    KVSHELL_BUSY = 3,
    KVSHELL_DISCONNECT = 4,
    KVSHELL_COMMAND = 5,
    KVSHELL_STDIN_REQ = 6,
    KVSHELL_STDIN = 7,
    KVSHELL_STDOUT = 8,
    KVSHELL_STDERR = 9,
    KVSHELL_DONE = 10,
    KVSHELL_COMPLETE = 11,
    KVSHELL_ECHOON = 12,
    KVSHELL_ECHOOFF = 13,
};

constexpr size_t KVSHELL_HEADER_SIZE = 8;
constexpr size_t KVSHELL_MAX_PAYLOAD = 2048;
constexpr int KVSHELL_DEFAULT_PORT = 4217;

// The connection request's payload.
constexpr size_t KVSHELL_CONNECT_SIZE = 392;
constexpr size_t KVSHELL_CONNECT_USER_SIZE = 256;
constexpr size_t KVSHELL_CONNECT_MODE_OFFSET = 256;
constexpr size_t KVSHELL_CONNECT_FLAGS_OFFSET = 260;
constexpr size_t KVSHELL_CONNECT_INFO_OFFSET = 264;
constexpr size_t KVSHELL_CONNECT_ORIGIN_OFFSET = 328;
constexpr uint32_t KVSHELL_FLAG_WELCOME = 0x1;
constexpr uint32_t KVSHELL_FLAG_INTERNAL = 0x2;
// COMMAND part: more parts of the same line follow.
constexpr uint8_t KVSHELL_COMMAND_MORE = 0x1;

struct com_session;
struct kvshell_client;
struct kvshelld_server;

struct kvshelld_options {
    char bind_address[64];          // dotted IPv4; empty: "127.0.0.1"
    unsigned char abort_on_failure; // a failed bind or listen aborts
    int port;                       // 0: 4217
    unsigned char welcome;          // allows the session's welcome message
    // Per connection, before its console session opens; may fill `context`.
    void (*client_start)(console_output* async_channel, uintptr_t context[2]);
    void (*client_end)(uintptr_t context[2]);
    uint64_t client_affinity;
    int client_scheduler;
    int client_priority;
    int server_scheduler;
    int server_priority;
};

// What a connection hands to session_open.
struct kvshell_connect_info {
    console_output* channel;
    char info[128]; // bytes 264..391 of the request; the origin at 64
    uint32_t reserved[3];
    unsigned char welcome;
    unsigned char internal;
    uint32_t reserved2;
};

extern "C" {

void kvshelldInitOptions(kvshelld_options* options);
// Starts the server task; null when something could not be made.
kvshelld_server* kvshelldInit(const kvshelld_options* options);
// Stops the server, ends every connection, waits for every task and frees
// the handle.
void kvshelldExit(kvshelld_server* server);

// The synchronous channel of a connection (context: the client). 0 after
// sending, -1 on failure.
int kvshellWrite(console_output* channel, const char* data, unsigned int count);
int kvshellPuts(console_output* channel, const char* text);
int kvshellPrintf(console_output* channel, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// The asynchronous channel (context: client id, context2: server); callable
// from any thread. The count when queued, -1 otherwise; never blocks.
int kvshellAsyncWrite(console_output* channel, const char* data, unsigned int count);
int kvshellAsyncPuts(console_output* channel, const char* text);
int kvshellAsyncPrintf(console_output* channel, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// One input line from the peer, trailing CR and LF removed: its length, or
// the non-positive result of the read.
int kvshellGets(void* client, char* buffer, int size);
// ECHOON or ECHOOFF; 1 when sent.
int kvshellEcho(com_session* unused, void* client, int on);
// Makes the connection's task end the connection.
void kvshellSendTerminateMessage(void* client);
}
