#include "kvshell/kvshelld.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comcore/com.h"
#include "comcore/console_output.h"
#include "eventlog/eventlog.h"
#include "eventlog/line_limiter.h"
#include "eventlog/peer_lines.h"
#include "eventlog/peer_text.h"
#include "kvos/kvos_mutex.h"
#include "kvos/kvos_ptrq.h"
#include "kvos/kvos_task.h"
#include "kvos/kvos_task_attrib.h"
#include "kvos/kvos_time.h"
#include "kvshell/kvshelld_tuning.h"
#include "kvshell/login_brake.h"
#include "kvshell/session.h"

namespace {

constexpr const char* default_bind_address = "127.0.0.1";
constexpr int listen_backlog = 5;
constexpr int server_events = 12;
constexpr int client_events = 3;
constexpr int shutdown_wait_ms = 50;
// After that, what a busy connection is still given to end: the commands
// that run for long give up once the application has let them go, at their
// next step, and a connection that ends is one that touches nothing the
// stop takes down after it.
constexpr int busy_wait_ms = 3000;
constexpr int send_wait_ms = 10000;
constexpr int exit_wait_ms = 10000;
constexpr int output_queue_size = 512;
// Output from other threads waits for a peer that may have stopped reading;
// past this much it is dropped rather than kept.
constexpr size_t output_queue_bytes = 256 * 1024;
constexpr size_t piece_size = KVSHELL_MAX_PAYLOAD - 1;
constexpr size_t completion_room = KVSHELL_MAX_PAYLOAD - 2;
// A command line may come in parts; a peer that never ends one must not
// make the task grow without bound.
constexpr size_t max_command_length = 16 * 1024;
// Each connection costs a task and a few descriptors; past this many the
// next connections are closed at once, so that a flood of them cannot
// exhaust the process. Connections without a proved identity never keep a
// newcomer out: it ends one of them instead. There is room beside the
// places of those for answers waiting for their check and for sessions.
constexpr size_t max_clients = 48;
constexpr unsigned server_stack = 64 * 1024;
constexpr unsigned client_stack = 128 * 1024;

const char* const type_names[] = {
    "KVSHELL_CONNECT",   "KVSHELL_CONFIRM", "KVSHELL_BUSY",    "KVSHELL_DISCONNECT", "KVSHELL_COMMAND",
    "KVSHELL_STDIN_REQ", "KVSHELL_STDIN",   "KVSHELL_STDOUT",  "KVSHELL_STDERR",     "KVSHELL_DONE",
    "KVSHELL_COMPLETE",  "KVSHELL_ECHOON",  "KVSHELL_ECHOOFF",
};

const char* type_name(uint32_t type)
{
    return type >= 1 && type <= 13 ? type_names[type - 1] : "unknown message";
}

// How far a connection got towards a proved identity.
enum class standing {
    connecting, // its connection request has not come
    prompted,   // shown the password prompt, not answered yet
    answered,   // its answer waits for its check
    refused,    // answered the password prompt wrongly
    proven,     // proved its identity, or none is asked for
};

struct message {
    uint32_t type;
    uint32_t length;
    unsigned char payload[KVSHELL_MAX_PAYLOAD];
};

// The lines that a peer can cause as often as it likes, by connecting or by
// what it sends: each kind goes through a limiter of its own, shared by all
// connections of the server, so that a flood writes a few lines of a kind
// every few seconds and the count of the others.
struct peer_lines {
    evlog::LineLimiter accept_failed{"kvshelld: accept failed"};
    evlog::LineLimiter refused{"kvshelld: connections open, refusing another"};
    evlog::LineLimiter made_room{"kvs: Ending a connection without a proved identity to make room"};
    evlog::LineLimiter silent{"kvs: Peer silent during the handshake"};
    evlog::LineLimiter recv_error{"kvs: recv() error"};
    evlog::LineLimiter invalid_length{"kvs: Invalid length in package"};
    evlog::LineLimiter send_timed_out{"kvs: Connection timed out"};
    evlog::LineLimiter send_failed{"kvs: Failed to send"};
    evlog::LineLimiter output_dropped{"kvs: Peer not taking output"};
    evlog::LineLimiter text_send_failed{"kvs: Failed on text_send"};
    evlog::LineLimiter completion_failed{"kvs: Failed to send tab completion results"};
    evlog::LineLimiter peer_stdout{"STDOUT"};
    evlog::LineLimiter peer_stderr{"STDERR"};
    evlog::LineLimiter line_too_long{"kvs: Command line too long"};
    evlog::LineLimiter done_failed{"kvs: Failed to write DONE signal"};
    evlog::LineLimiter request_failed{"kvs: failed reading connect message"};
    evlog::LineLimiter request_short{"kvs: connect message too short"};
    evlog::LineLimiter user_unterminated{"kvs: user name in connect message is not terminated"};
    evlog::LineLimiter mode_not_zero{"kvs: mode not set to zero"};
    evlog::LineLimiter session_failed{"kvs: Failed to open a com session"};
    evlog::LineLimiter shut_down{"kvs: Shut down requested"};
    evlog::LineLimiter server_shutdown{"kvs: Server shutdown requested"};
    evlog::LineLimiter eof{"kvs: EOF from client"};
    evlog::LineLimiter input_failed{"kvs: failed reading input socket"};
    evlog::LineLimiter unhandled_type{"kvs: Discarding unhandled message type"};
    evlog::LineLimiter send_shut_down{"kvs: Failed to send - Shut down in progress"};
    evlog::LineLimiter unknown_input{"kvs: Reading unknown message"};
    // The lines of the code that the peers' commands reach.
    evlog::PeerLines commands;
};

// The line when its kind admits it.
void peer_log(evlog::LineLimiter& kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

void peer_log(evlog::LineLimiter& kind, const char* format, ...)
{
    if (!kind.admit())
        return;
    va_list args;
    va_start(args, format);
    veventlog(format, args);
    va_end(args);
}

} // namespace

struct kvshell_client {
    unsigned long id;
    kvshelld_server* server;
    com_session* console;
    int socket;
    unsigned char welcome;
    KVOS_ptrq* queue;
    console_output sync_co;
    kvshell_session* session;
    console_output async_co;
    void (*client_start)(console_output*, uintptr_t[2]);
    void (*client_end)(uintptr_t[2]);
    uintptr_t context[2];
    int epoll_fd;
    int control[2]; // [0] the server's side, [1] the client's
    std::atomic<unsigned char> shutting_down;
    int event_fd;
    KVOS_task task;
    std::chrono::steady_clock::time_point accepted;
    // Reads give up at the deadline while one is set (the handshake).
    std::optional<std::chrono::steady_clock::time_point> read_deadline;
    bool read_timed_out;
    bool input_ended; // the last input request got no answer
    // Both under the server's mutex: the server task reads them to choose
    // whom to end for a newcomer.
    standing stand;
    bool leaving;                     // ended to make room, or ended
    std::atomic<size_t> queued_bytes; // in the output queue
    std::atomic<unsigned long> dropped;
};

struct kvshelld_server {
    unsigned long counter;
    KVOS_mutex mutex;
    std::vector<kvshell_client*> clients;
    kvshelld_options options;
    int control[2]; // [0] the server's side (in its epoll set), [1] kvshelldExit's
    int epoll_fd;
    int listen_fd;
    bool shutting_down;
    KVOS_task task;
    // Links the records of servers whose busy connections were left running.
    kvshelld_server* next_left;
    kvshell::ServerTuning tuning;
    kvshell::LoginBrake brake;
    peer_lines lines;
};

namespace {

struct server_lock {
    explicit server_lock(kvshelld_server* s) : server(s) { KVOS_mutexLock(&server->mutex); }
    ~server_lock() { KVOS_mutexUnlock(&server->mutex); }
    kvshelld_server* server;
};

int add_epoll_event(int epoll_fd, int fd, uint32_t events)
{
    assert(fd >= 0);
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0) {
        eventlog("kvshelld: failed to modify epoll events\n");
        return 0;
    }
    return 1;
}

void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool write_word(int fd, const char* word)
{
    return write(fd, word, strlen(word) + 1) == static_cast<ssize_t>(strlen(word) + 1);
}

// ---- framing ----

// Waits for input up to the client's read deadline; false when none came
// by then.
bool wait_for_input(kvshell_client* client)
{
    using namespace std::chrono;
    for (;;) {
        const auto left = std::max(ceil<milliseconds>(*client->read_deadline - steady_clock::now()), milliseconds{0});
        pollfd ready{client->socket, POLLIN, 0};
        const int n = poll(&ready, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), INT_MAX)));
        if (n > 0 || (n < 0 && errno != EINTR))
            return true; // the read that follows reports an error
        if (n == 0 && left.count() == 0)
            return false;
    }
}

// Exactly `length` bytes: the count, 0 at end of stream, -1 on error.
ssize_t receive_exactly(kvshell_client* client, unsigned char* buffer, size_t length)
{
    size_t done = 0;
    while (done < length) {
        if (client->read_deadline && !wait_for_input(client)) {
            peer_log(client->server->lines.silent, "kvs/%lu: Peer silent during the handshake, giving up\n",
                     client->id);
            client->read_timed_out = true;
            return -1;
        }
        ssize_t got = recv(client->socket, buffer + done, length - done, 0);
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            peer_log(client->server->lines.recv_error, "kvs/%lu: recv() error: %s\n", client->id, strerror(errno));
            return -1;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

ssize_t message_recv(kvshell_client* client, message* m)
{
    unsigned char header[KVSHELL_HEADER_SIZE];
    ssize_t got = receive_exactly(client, header, sizeof header);
    if (got <= 0)
        return got;
    uint32_t length;
    uint32_t type;
    memcpy(&length, header, 4);
    memcpy(&type, header + 4, 4);
    length = ntohl(length);
    m->type = ntohl(type);
    if (length > KVSHELL_MAX_PAYLOAD) {
        peer_log(client->server->lines.invalid_length, "kvs/%lu: Invalid length in package, %zu > %zu\n", client->id,
                 KVSHELL_HEADER_SIZE + static_cast<size_t>(length), KVSHELL_HEADER_SIZE + KVSHELL_MAX_PAYLOAD);
        return -1;
    }
    m->length = length;
    if (length > 0) {
        got = receive_exactly(client, m->payload, length);
        if (got <= 0)
            return got;
    }
    return static_cast<ssize_t>(KVSHELL_HEADER_SIZE + length);
}

int message_send(kvshell_client* client, uint32_t type, const void* payload, size_t length)
{
    unsigned char buffer[KVSHELL_HEADER_SIZE + KVSHELL_MAX_PAYLOAD];
    assert(length <= KVSHELL_MAX_PAYLOAD);
    const uint32_t wire_length = htonl(static_cast<uint32_t>(length));
    const uint32_t wire_type = htonl(type);
    memcpy(buffer, &wire_length, 4);
    memcpy(buffer + 4, &wire_type, 4);
    if (length > 0)
        memcpy(buffer + KVSHELL_HEADER_SIZE, payload, length);
    const size_t total = KVSHELL_HEADER_SIZE + length;
    size_t sent = 0;
    while (sent < total) {
        pollfd ready{client->socket, POLLOUT, 0};
        int n = poll(&ready, 1, send_wait_ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            peer_log(client->server->lines.send_timed_out, "kvs/%lu: Connection timed out\n", client->id);
            return -1;
        }
        ssize_t done = send(client->socket, buffer + sent, total - sent, MSG_NOSIGNAL);
        if (done < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            peer_log(client->server->lines.send_failed, "kvs/%lu: Failed to send: %s\n", client->id, strerror(errno));
            return -1;
        }
        sent += static_cast<size_t>(done);
    }
    return 0;
}

// The bytes as STDOUT pieces of at most 2047 text bytes each.
int text_send(kvshell_client* client, const char* data, size_t count)
{
    unsigned char piece[KVSHELL_MAX_PAYLOAD];
    while (count > 0) {
        const size_t take = std::min(count, piece_size);
        piece[0] = count > piece_size ? 1 : 0;
        memcpy(piece + 1, data, take);
        if (message_send(client, KVSHELL_STDOUT, piece, take + 1) != 0)
            return -1;
        data += take;
        count -= take;
    }
    return 0;
}

kvshell_client* find_elem_by_id(kvshelld_server* server, unsigned long id)
{
    for (kvshell_client* c : server->clients)
        if (c->id == id)
            return c;
    return nullptr;
}

// ---- client task ----

void free_output_queue(kvshell_client* client)
{
    if (!client->queue)
        return;
    while (void* entry = KVOS_ptrq_try_dequeue(client->queue))
        free(entry);
    KVOS_ptrq_destroy(client->queue);
    client->queue = nullptr;
}

// Once, when the connection ends: a peer that reads slowly would otherwise
// add a line after every batch of output.
void report_dropped_output(kvshell_client* client)
{
    const unsigned long dropped = client->dropped.exchange(0);
    if (dropped > 0)
        peer_log(client->server->lines.output_dropped, "kvs/%lu: Peer not taking output, %lu writes dropped\n",
                 client->id, dropped);
}

void kvshellShutdown(kvshell_client* client)
{
    if (client->console)
        com_close(client->console);
    client->console = nullptr;
    session_close(client->session);
    client->session = nullptr;
    {
        // Under the server's lock: the server wakes blocked connections
        // through the socket, and other threads queue output, both while
        // holding it.
        server_lock lock(client->server);
        close_fd(client->socket);
        free_output_queue(client);
        close_fd(client->event_fd);
        // Its place is free before the server has reaped the task.
        client->leaving = true;
    }
    report_dropped_output(client);
    if (client->client_end)
        client->client_end(client->context);
    close_fd(client->epoll_fd);
    if (!write_word(client->control[1], "quit"))
        eventlog("kvs/%lu: Failed to post quit confirmation!\n", client->id);
}

bool drain_output(kvshell_client* client)
{
    uint64_t count = 0;
    if (read(client->event_fd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
        eventlog("kvs/%lu: Failed to read from event queue\n", client->id);
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        void* entry = KVOS_ptrq_try_dequeue(client->queue);
        if (!entry) {
            eventlog("kvs/%lu: Failed to pop message off queue, message %lu/%lu\n", client->id,
                     static_cast<unsigned long>(i + 1), static_cast<unsigned long>(count));
            return false;
        }
        uint32_t length;
        memcpy(&length, entry, sizeof length);
        client->queued_bytes -= length;
        const int sent = text_send(client, static_cast<const char*>(entry) + sizeof length, length);
        free(entry);
        if (sent != 0) {
            peer_log(client->server->lines.text_send_failed, "kvs/%lu: Failed on text_send\n", client->id);
            return false;
        }
    }
    return true;
}

void send_completion(kvshell_client* client, const message& m, bool& ended)
{
    unsigned char reply[KVSHELL_MAX_PAYLOAD];
    size_t used = 1;
    unsigned char count = 0;
    if (m.length >= 2) {
        const int start = m.payload[0];
        const int cursor = m.payload[1];
        const std::string line(reinterpret_cast<const char*>(m.payload + 2),
                               strnlen(reinterpret_cast<const char*>(m.payload + 2), m.length - 2));
        // Offsets come from the peer: a word outside the line has nothing
        // to complete.
        if (start <= cursor && static_cast<size_t>(cursor) <= line.size()) {
            char** candidates = com_complete(client->console, line.c_str(), start, cursor);
            for (char** c = candidates; c && *c; ++c) {
                const size_t length = strlen(*c);
                if (length > 255)
                    continue;
                if (count < 255 && used - 1 + 1 + length <= completion_room) {
                    reply[used] = static_cast<unsigned char>(length);
                    memcpy(reply + used + 1, *c, length);
                    used += 1 + length;
                    ++count;
                } else {
                    break;
                }
            }
            for (char** c = candidates; c && *c; ++c)
                free(*c);
            free(candidates);
        }
    }
    reply[0] = count;
    if (message_send(client, KVSHELL_COMPLETE, reply, used) != 0) {
        peer_log(client->server->lines.completion_failed, "kvs/%lu: Failed to send tab completion results to client.\n",
                 client->id);
        ended = true;
    }
}

void log_peer_output(evlog::LineLimiter& kind, const char* label, const message& m)
{
    if (m.length < 1)
        return;
    const std::string_view text(reinterpret_cast<const char*>(m.payload + 1), m.length - 1);
    peer_log(kind, "%s: %s", label, evlog::peerText(text).c_str());
}

enum class ending { disconnect, silent };

// The COMMAND parts up to the one without the "more" flag, run as one line.
ending run_command_message(kvshell_client* client, message& m, bool& ended)
{
    std::string line;
    for (;;) {
        uint8_t flags = 0;
        if (m.length >= 1) {
            flags = m.payload[0];
            if (line.size() + m.length - 1 > max_command_length) {
                peer_log(client->server->lines.line_too_long, "kvs/%lu: Command line longer than %zu bytes\n",
                         client->id, max_command_length);
                ended = true;
                return ending::disconnect;
            }
            line.append(reinterpret_cast<const char*>(m.payload + 1), m.length - 1);
        }
        if (!(flags & KVSHELL_COMMAND_MORE))
            break;
        if (message_recv(client, &m) <= 0 || m.type != KVSHELL_COMMAND) {
            ended = true;
            return ending::disconnect;
        }
    }
    // A line stops at its first zero byte, as the console reads it.
    int ok = 0;
    {
        evlog::PeerCall call(client->server->lines.commands);
        ok = com_interpretCommand(client->console, line.c_str());
    }
    const uint32_t result = ok == 1 ? 0 : 1;
    if (message_send(client, KVSHELL_DONE, &result, sizeof result) != 0) {
        peer_log(client->server->lines.done_failed, "kvs/%lu: Failed to write DONE signal to kvshell\n", client->id);
        ended = true;
    }
    return ending::disconnect;
}

// False when the connection was ended to make room meanwhile.
bool set_standing(kvshell_client* client, standing now)
{
    server_lock lock(client->server);
    if (client->leaving)
        return false;
    client->stand = now;
    return true;
}

bool told_to_end(kvshell_client* client)
{
    pollfd ready{client->control[1], POLLIN, 0};
    return client->shutting_down || poll(&ready, 1, 0) != 0;
}

// Whether the peer has ended its side of the connection (or it was reset).
// Nothing is read: bytes it sent before belong to what comes next.
bool peer_gone(const kvshell_client* client)
{
    pollfd ready{client->socket, POLLRDHUP, 0};
    return poll(&ready, 1, 0) > 0 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// What wakes a connection while its answer waits for a check: the server
// ending it, its peer hanging up, its answer moving up in line.
class check_wait {
public:
    explicit check_wait(const kvshell_client* client)
    {
        moved_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        fd_ = epoll_create1(EPOLL_CLOEXEC);
        ok_ = moved_ >= 0 && fd_ >= 0 && add_epoll_event(fd_, client->control[1], EPOLLIN) &&
              add_epoll_event(fd_, client->socket, EPOLLRDHUP) && add_epoll_event(fd_, moved_, EPOLLIN);
    }
    ~check_wait()
    {
        close_fd(fd_);
        close_fd(moved_);
    }
    check_wait(const check_wait&) = delete;
    check_wait& operator=(const check_wait&) = delete;

    bool ok() const { return ok_; }
    int fd() const { return fd_; }
    int moved() const { return moved_; }
    void clear_moved() const
    {
        eventfd_t count;
        eventfd_read(moved_, &count);
    }

private:
    int fd_ = -1;
    int moved_ = -1;
    bool ok_ = false;
};

// Holds the connection until its answer's turn for a check; false when it
// is to end instead. A connection whose peer has gone gives up its turn at
// once: nobody is left to hear the result, and the answers behind it move
// up.
bool wait_for_check(kvshell_client* client, uint64_t ticket)
{
    using std::chrono::milliseconds;
    const kvshell::ServerTuning& tuning = client->server->tuning;
    kvshell::LoginBrake& brake = client->server->brake;
    const check_wait wait(client);
    if (!wait.ok() || peer_gone(client))
        return false;
    const auto until = [&](kvshell::LoginBrake::time_point at) {
        return std::max(std::chrono::ceil<milliseconds>(at - tuning.now()), milliseconds{0});
    };
    auto seen = brake.enter(ticket, tuning.now(), wait.moved());
    auto pause = until(seen);
    for (;;) {
        const bool passed = tuning.pause(pause, wait.fd());
        if (told_to_end(client) || peer_gone(client)) {
            brake.leave(ticket);
            return false;
        }
        wait.clear_moved();
        if (!passed) {
            // Moved up: the wait goes on to the new time, from now.
            seen = brake.time_of(ticket).value_or(seen);
            pause = until(seen);
            continue;
        }
        // An answer of a connection prompted earlier may have taken this
        // turn: the wait goes on to the one it was moved to.
        const auto before = seen;
        if (brake.due(ticket, seen))
            return true;
        pause = std::max(std::chrono::ceil<milliseconds>(seen - before), milliseconds{0});
    }
}

// False when the connection is to end.
bool authenticate(kvshell_client* client)
{
    if (session_validate_password(client->session, ""))
        return set_standing(client, standing::proven);
    const kvshell::ServerTuning& tuning = client->server->tuning;
    char line[256];
    kvshellEcho(nullptr, client, 0);
    kvshellPuts(&client->sync_co, "Password: ");
    const uint64_t ticket = client->server->brake.ticket();
    if (!set_standing(client, standing::prompted))
        return false;
    client->read_deadline = std::chrono::steady_clock::now() + tuning.answer_time;
    const int got = kvshellGets(client, line, sizeof line);
    client->read_deadline.reset();
    if (client->read_timed_out)
        return false;
    kvshellEcho(nullptr, client, 1);
    // A peer that left (or was made to leave) gave no answer.
    if (got < 0 || client->input_ended) {
        explicit_bzero(line, sizeof line);
        return true;
    }
    // An answer in line is never ended to make room: its place there is
    // what the brake lets through.
    bool right = false;
    const bool checked = set_standing(client, standing::answered) && wait_for_check(client, ticket);
    if (checked)
        right = session_validate_password(client->session, line) == 1;
    explicit_bzero(line, sizeof line);
    // A wrong answer leaves a session without a proved identity, which
    // makes room for newcomers like any other.
    return checked && set_standing(client, right ? standing::proven : standing::refused);
}

// Sets up the connection; false ends it.
bool open_connection(kvshell_client* client)
{
    message request;
    client->read_deadline = client->accepted + client->server->tuning.request_time;
    const ssize_t got = message_recv(client, &request);
    client->read_deadline.reset();
    if (got == 0)
        return false;
    if (got < 0) {
        peer_log(client->server->lines.request_failed, "kvs/%lu: failed reading connect message\n", client->id);
        return false;
    }
    // The fields sit at fixed offsets, so a shorter request, or a user name
    // that fills its field without a terminating zero, cannot be read.
    if (request.length < KVSHELL_CONNECT_SIZE) {
        peer_log(client->server->lines.request_short, "kvs/%lu: connect message too short (%u bytes)\n", client->id,
                 request.length);
        return false;
    }
    const char* user = reinterpret_cast<const char*>(request.payload);
    if (strnlen(user, KVSHELL_CONNECT_USER_SIZE) == KVSHELL_CONNECT_USER_SIZE) {
        peer_log(client->server->lines.user_unterminated, "kvs/%lu: user name in connect message is not terminated\n",
                 client->id);
        return false;
    }
    uint32_t mode;
    uint32_t flags;
    memcpy(&mode, request.payload + KVSHELL_CONNECT_MODE_OFFSET, 4);
    memcpy(&flags, request.payload + KVSHELL_CONNECT_FLAGS_OFFSET, 4);
    if (mode != 0)
        peer_log(client->server->lines.mode_not_zero, "kvs/%lu: mode not set to zero as expected\n", client->id);

    client->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (client->epoll_fd < 0) {
        eventlog("kvs/%lu: Failed to create epoll descriptor\n", client->id);
        return false;
    }
    client->event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (client->event_fd < 0) {
        eventlog("kvs/%lu: Failed to create eventfd descriptor\n", client->id);
        return false;
    }
    if (!add_epoll_event(client->epoll_fd, client->socket, EPOLLIN) ||
        !add_epoll_event(client->epoll_fd, client->event_fd, EPOLLIN) ||
        !add_epoll_event(client->epoll_fd, client->control[1], EPOLLIN))
        return false;
    {
        KVOS_ptrq* queue = KVOS_ptrq_create("kvshellc", output_queue_size);
        if (!queue) {
            eventlog("kvs/%lu: Failed to create queue\n", client->id);
            return false;
        }
        server_lock lock(client->server);
        client->queue = queue;
    }
    if (message_send(client, KVSHELL_CONFIRM, nullptr, 0) != 0)
        return false;

    kvshell_connect_info info{};
    info.channel = &client->sync_co;
    memcpy(info.info, request.payload + KVSHELL_CONNECT_INFO_OFFSET, sizeof info.info);
    info.welcome = (flags & KVSHELL_FLAG_WELCOME) ? 1 : 0;
    info.internal = (flags & KVSHELL_FLAG_INTERNAL) ? 1 : 0;
    client->session = session_open(user, &info);
    if (!client->session) {
        peer_log(client->server->lines.session_failed, "kvs/%lu: Failed to open a com session for user %s\n",
                 client->id, evlog::peerText(user).c_str());
        return false;
    }
    session_set_terminate_callback(client->session, kvshellSendTerminateMessage, client);
    if (!authenticate(client) || client->shutting_down)
        return false;

    if (client->client_start)
        client->client_start(&client->async_co, client->context);
    com_open_args args{};
    args.echo_context = client;
    args.gets_context = client;
    args.shell_session = client->session;
    args.co = &client->sync_co;
    args.async_co = &client->async_co;
    args.async_info1 = client->context[0];
    args.async_info2 = client->context[1];
    args.gets = kvshellGets;
    args.echo = kvshellEcho;
    client->console = com_open(&args);
    if (!client->console) {
        eventlog("kvs/%lu: Failed to create com-object", client->id);
        return false;
    }
    char welcome[512];
    if (info.welcome && client->welcome && session_get_welcome_message(client->session, welcome, sizeof welcome) > 0)
        kvshellPuts(&client->sync_co, welcome);
    // A proved identity was marked at its check, so such a session is never
    // ended for newcomers; one without is told it is in only if it was not
    // ended meanwhile.
    {
        server_lock lock(client->server);
        if (client->leaving)
            return false;
    }
    return message_send(client, KVSHELL_DONE, nullptr, 0) == 0;
}

void kvshellClientTask(void* argument)
{
    auto* client = static_cast<kvshell_client*>(argument);
    ending how = ending::disconnect;
    bool ended = !open_connection(client);
    message m;
    while (!ended) {
        if (client->shutting_down) {
            peer_log(client->server->lines.shut_down, "kvs/%lu: Shut down requested\n", client->id);
            break;
        }
        epoll_event events[client_events];
        const int n = epoll_wait(client->epoll_fd, events, client_events, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            eventlog("kvs/%lu: Error during epoll()\n", client->id);
            break;
        }
        bool have_message = false;
        for (int i = 0; i < n && !ended; ++i) {
            const int fd = events[i].data.fd;
            if (fd == client->event_fd) {
                ended = !drain_output(client);
            } else if (fd == client->control[1]) {
                peer_log(client->server->lines.server_shutdown, "kvs/%lu: Server shutdown requested\n", client->id);
                ended = true;
            } else if (fd == client->socket) {
                const ssize_t got = message_recv(client, &m);
                if (got == 0)
                    peer_log(client->server->lines.eof, "kvs/%lu: EOF from client\n", client->id);
                else if (got < 0)
                    peer_log(client->server->lines.input_failed, "kvs/%lu: failed reading input socket\n", client->id);
                ended = got <= 0;
                have_message = got > 0;
            }
        }
        if (ended || !have_message)
            continue;
        switch (m.type) {
        case KVSHELL_BUSY:
        case KVSHELL_DISCONNECT:
            how = ending::silent;
            ended = true;
            break;
        case KVSHELL_COMMAND: how = run_command_message(client, m, ended); break;
        case KVSHELL_STDOUT: log_peer_output(client->server->lines.peer_stdout, "STDOUT", m); break;
        case KVSHELL_STDERR: log_peer_output(client->server->lines.peer_stderr, "STDERR", m); break;
        case KVSHELL_COMPLETE: send_completion(client, m, ended); break;
        default:
            peer_log(client->server->lines.unhandled_type, "kvs/%lu: Discarding unhandled message type %d (%s)\n",
                     client->id, static_cast<int>(m.type), type_name(m.type));
            break;
        }
    }
    if (how == ending::disconnect && client->socket >= 0)
        message_send(client, KVSHELL_DISCONNECT, nullptr, 0);
    kvshellShutdown(client);
}

// ---- server task ----

void free_client(kvshell_client* client)
{
    close_fd(client->control[0]);
    close_fd(client->control[1]);
    free_output_queue(client);
    close_fd(client->event_fd);
    close_fd(client->epoll_fd);
    close_fd(client->socket);
    delete client;
}

KVOS_taskAttr* task_attributes(int scheduler, int priority, unsigned stack, uint64_t affinity)
{
    KVOS_taskAttr* attr = KVOS_taskAttrCreate();
    KVOS_taskAttrSetScheduler(attr, scheduler);
    KVOS_taskAttrSetPriority(attr, priority);
    KVOS_taskAttrSetStackSize(attr, stack);
    KVOS_taskAttrSetAffinity(attr, affinity);
    KVOS_taskAttrSetJoinable(attr);
    return attr;
}

// Ends a connection from the server task: its own task sees the end of its
// input (or the quit word while it pauses) and closes it.
void make_leave(kvshell_client* client)
{
    client->leaving = true;
    write_word(client->control[0], "quit");
    if (client->socket >= 0)
        shutdown(client->socket, SHUT_RD);
}

// Which connections a newcomer may end, lowest first: those that answered
// wrongly, then those that have not answered yet; -1 for none. An answer in
// line for its check and a proved identity keep their place. One still
// waiting for its request is not ended before one at the prompt: it may
// just have come, and one that never sends it ends at its own time limit.
int eviction_rank(standing stand)
{
    switch (stand) {
    case standing::refused: return 0;
    case standing::connecting:
    case standing::prompted: return 1;
    case standing::answered:
    case standing::proven: break;
    }
    return -1;
}

// Under the mutex: whether a new connection may have a place, after ending
// a connection without a proved identity when they hold all the places
// they may, or when no place is left. Of those of the same rank the oldest
// goes: a person typing the password answers in seconds, a connection that
// never does holds its place the longest.
bool make_room(kvshelld_server* server)
{
    size_t staying = 0;
    size_t unauthenticated = 0;
    kvshell_client* victim = nullptr;
    for (kvshell_client* c : server->clients) {
        if (c->leaving)
            continue;
        ++staying;
        const int rank = eviction_rank(c->stand);
        if (rank < 0)
            continue;
        ++unauthenticated;
        if (!victim || rank < eviction_rank(victim->stand))
            victim = c;
    }
    const size_t places = server->tuning.unauthenticated_places;
    if (staying < max_clients && unauthenticated < places)
        return true;
    // Connections that were made to leave are gone in a moment; as many of
    // them as there are places means a flood faster than they end.
    if (!victim || server->clients.size() - staying >= max_clients) {
        peer_log(server->lines.refused, "kvshelld: %zu connections open, refusing another\n", server->clients.size());
        return false;
    }
    peer_log(server->lines.made_room, "kvs/%lu: Ending a connection without a proved identity to make room\n",
             victim->id);
    make_leave(victim);
    return true;
}

void accept_client(kvshelld_server* server)
{
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    const int fd = accept4(server->listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
    if (fd < 0) {
        peer_log(server->lines.accept_failed, "kvshelld: accept failed: %s\n", strerror(errno));
        // A connection left in the backlog (out of descriptors) keeps the
        // listener ready; pause rather than spin on it.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            KVOS_msleep(10);
        return;
    }
    {
        server_lock lock(server);
        if (!make_room(server)) {
            close(fd);
            return;
        }
    }
    auto* client = new (std::nothrow) kvshell_client{};
    if (!client) {
        eventlog("kvshelld: Failed to calloc!\n");
        close(fd);
        return;
    }
    // A prompt is a few small frames in a row; without this the second
    // waits for the peer's delayed acknowledgement of the first, tens of
    // milliseconds a prompt.
    const int no_delay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    client->id = ++server->counter;
    client->server = server;
    client->socket = fd;
    client->stand = standing::connecting;
    client->accepted = std::chrono::steady_clock::now();
    client->welcome = server->options.welcome;
    client->client_start = server->options.client_start;
    client->client_end = server->options.client_end;
    client->epoll_fd = -1;
    client->event_fd = -1;
    client->sync_co = {kvshellPrintf, kvshellPuts, kvshellWrite, reinterpret_cast<uintptr_t>(client), 0};
    client->async_co = {kvshellAsyncPrintf, kvshellAsyncPuts, kvshellAsyncWrite, client->id,
                        reinterpret_cast<uintptr_t>(server)};
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, client->control) != 0) {
        eventlog("kvshelld: Failed to create control sockets.\n");
        client->control[0] = client->control[1] = -1;
        free_client(client);
        return;
    }
    if (!add_epoll_event(server->epoll_fd, client->control[0], EPOLLIN)) {
        free_client(client);
        return;
    }
    char name[32];
    snprintf(name, sizeof name, "kvs/%lu", client->id);
    KVOS_taskAttr* attr = task_attributes(server->options.client_scheduler, server->options.client_priority,
                                          client_stack, server->options.client_affinity);
    server_lock lock(server);
    server->clients.push_back(client);
    client->task = KVOS_taskCreate(name, kvshellClientTask, client, attr);
    KVOS_taskAttrDestroy(attr);
    if (client->task == 0) {
        server->clients.pop_back();
        epoll_ctl(server->epoll_fd, EPOLL_CTL_DEL, client->control[0], nullptr);
        free_client(client);
    }
}

void stop_clients(kvshelld_server* server)
{
    server_lock lock(server);
    for (kvshell_client* c : server->clients) {
        write_word(c->control[0], "quit");
        // A connection busy in a command waits on its socket, not on the
        // control pair; this wakes it.
        if (c->socket >= 0)
            shutdown(c->socket, SHUT_RD);
    }
}

void reap_client(kvshelld_server* server, int fd)
{
    char word[8];
    if (read(fd, word, 7) < 0) {
        eventlog("kvshelld: Failed to read message on control queue!\n");
        return;
    }
    kvshell_client* client = nullptr;
    {
        server_lock lock(server);
        auto it = std::find_if(server->clients.begin(), server->clients.end(),
                               [fd](kvshell_client* c) { return c->control[0] == fd; });
        if (it == server->clients.end()) {
            eventlog("Failed to locate client task for deletion.\n");
            return;
        }
        client = *it;
        server->clients.erase(it);
    }
    epoll_ctl(server->epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    KVOS_taskJoin(client->task);
    free_client(client);
}

bool start_listening(kvshelld_server* server)
{
    server->listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server->listen_fd < 0)
        eventlog_die("kvshelld: Failed to create listening socket\n");
    const char* address = server->options.bind_address[0] ? server->options.bind_address : default_bind_address;
    sockaddr_in bind_to{};
    bind_to.sin_family = AF_INET;
    if (inet_pton(AF_INET, address, &bind_to.sin_addr) != 1)
        eventlog_die("kvshelld: Failed to inet_pton: %s\n", strerror(errno ? errno : EINVAL));
    const int port = server->options.port ? server->options.port : KVSHELL_DEFAULT_PORT;
    bind_to.sin_port = htons(static_cast<uint16_t>(port));
    eventlog("kvshelld: Listening to %s:%d\n", address, port);
    int on = 1;
    if (setsockopt(server->listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        eventlog_die("setsockopt(SO_REUSEADDR) failed: %s\n", strerror(errno));
    if (bind(server->listen_fd, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0) {
        eventlog("kvshelld: Failed to bind: %s\n", strerror(errno));
        if (server->options.abort_on_failure)
            abort();
        return false;
    }
    if (listen(server->listen_fd, listen_backlog) != 0) {
        eventlog("kvshelld: Failed to listen: %s\n", strerror(errno));
        if (server->options.abort_on_failure)
            abort();
        return false;
    }
    return add_epoll_event(server->epoll_fd, server->listen_fd, EPOLLIN) == 1;
}

// Servers whose record is kept for connections left running.
kvshelld_server* servers_left = nullptr;

void kvshellTask(void* argument)
{
    auto* server = static_cast<kvshelld_server*>(argument);
    bool running = start_listening(server);
    std::optional<std::chrono::steady_clock::time_point> busy_until;
    while (running) {
        epoll_event events[server_events];
        int wait_ms = server->shutting_down ? shutdown_wait_ms : -1;
        if (busy_until) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*busy_until - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int n = epoll_wait(server->epoll_fd, events, server_events, wait_ms);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            eventlog("kvshelld: epoll_wait failed: %s\n", strerror(errno));
            break;
        }
        if (n == 0) {
            if (busy_until)
                break;
            eventlog("kvshelld: timeout waiting for clients to terminate\n");
            busy_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_wait_ms);
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == server->listen_fd && !server->shutting_down) {
                accept_client(server);
            } else if (fd == server->control[0]) {
                char word[8];
                if (read(fd, word, 7) < 0)
                    eventlog("kvshelld: Failed to read message on control queue!\n");
                if (!server->shutting_down) {
                    stop_clients(server);
                    epoll_ctl(server->epoll_fd, EPOLL_CTL_DEL, server->listen_fd, nullptr);
                    close_fd(server->listen_fd);
                    server->shutting_down = true;
                }
            } else {
                reap_client(server, fd);
            }
        }
        if (server->shutting_down) {
            server_lock lock(server);
            if (server->clients.empty())
                break;
        }
    }
    // Connections that did not confirm in time may be inside a command that
    // runs for long: they are told to stop and left to end on their own.
    // Their records stay, and so does the server's, which they use.
    bool left_running;
    {
        server_lock lock(server);
        left_running = !server->clients.empty();
    }
    if (left_running)
        stop_clients(server);
    close_fd(server->listen_fd);
    if (!write_word(server->control[0], "done"))
        eventlog("kvshell: Failed to write done message\n");
}

} // namespace

namespace kvshell {

ServerTuning& server_tuning()
{
    static ServerTuning tuning = [] {
        ServerTuning t;
        t.pause = [](std::chrono::milliseconds pause, int wake_fd) {
            const auto until = std::chrono::steady_clock::now() + pause;
            for (;;) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    return true;
                pollfd ready{wake_fd, POLLIN, 0};
                const int n = poll(&ready, 1, static_cast<int>(left.count()));
                if (n > 0)
                    return false;
                // Without a way to be woken the pause still lasts: it is
                // what keeps the checks apart.
                if (n < 0 && errno != EINTR) {
                    KVOS_msleep(static_cast<unsigned>(left.count()));
                    return true;
                }
            }
        };
        t.now = [] { return std::chrono::steady_clock::now(); };
        return t;
    }();
    return tuning;
}

} // namespace kvshell

extern "C" {

void kvshelldInitOptions(kvshelld_options* options)
{
    *options = kvshelld_options{};
    options->abort_on_failure = 1;
    options->client_scheduler = 3;
    options->client_priority = 80;
    options->server_scheduler = 3;
    options->server_priority = 80;
}

kvshelld_server* kvshelldInit(const kvshelld_options* options)
{
    auto* server = new (std::nothrow) kvshelld_server{};
    if (!server)
        return nullptr;
    server->options = *options;
    server->tuning = kvshell::server_tuning();
    server->options.bind_address[sizeof server->options.bind_address - 1] = '\0';
    server->listen_fd = -1;
    server->control[0] = server->control[1] = -1;
    server->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    bool made = server->epoll_fd >= 0 && KVOS_mutexCreate(&server->mutex, "kvshelld") == 1;
    made = made && socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, server->control) == 0;
    made = made && add_epoll_event(server->epoll_fd, server->control[0], EPOLLIN) == 1;
    if (made) {
        KVOS_taskAttr* attr = task_attributes(options->server_scheduler, options->server_priority, server_stack, 0);
        server->task = KVOS_taskCreate("KvshelldT", kvshellTask, server, attr);
        KVOS_taskAttrDestroy(attr);
        made = server->task != 0;
    }
    if (made)
        return server;
    close_fd(server->control[0]);
    close_fd(server->control[1]);
    close_fd(server->epoll_fd);
    if (server->mutex)
        KVOS_mutexDelete(&server->mutex);
    delete server;
    return nullptr;
}

void kvshelldExit(kvshelld_server* server)
{
    assert(server != NULL);
    if (!write_word(server->control[1], "quit"))
        eventlog("Failed to write to kvshell daemon!\n");
    pollfd ready{server->control[1], POLLIN, 0};
    if (poll(&ready, 1, exit_wait_ms) <= 0) {
        eventlog("kvshell: No message received from server\n");
    } else {
        char word[8] = {};
        if (read(server->control[1], word, 7) < 0)
            eventlog("kvshell: Failed to read: %s\n", strerror(errno));
        else if (strcmp(word, "done") != 0)
            eventlog("kvshell: Got unknown message from server: %s\n", word);
    }
    KVOS_taskJoin(server->task);
    // Connections left running still use the record: it is kept, and stays
    // reachable, for as long as the process runs.
    size_t left_running;
    {
        server_lock lock(server);
        left_running = server->clients.size();
    }
    if (left_running > 0) {
        eventlog("kvshelld: %zu connections still busy, left to end on their own\n", left_running);
        server->next_left = servers_left;
        servers_left = server;
        return;
    }
    close_fd(server->control[0]);
    close_fd(server->control[1]);
    close_fd(server->epoll_fd);
    KVOS_mutexDelete(&server->mutex);
    delete server;
}

int kvshellWrite(console_output* channel, const char* data, unsigned int count)
{
    auto* client = reinterpret_cast<kvshell_client*>(channel->context);
    if (count == 0 || client->shutting_down)
        return 0;
    if (text_send(client, data, count) == 0)
        return 0;
    client->shutting_down = 1;
    peer_log(client->server->lines.send_shut_down, "kvs/%lu: Failed to send - Shut down in progress\n", client->id);
    if (!write_word(client->control[0], "quit"))
        eventlog("kvs/%lu: Failed to send shut down request!\n", client->id);
    return -1;
}

int kvshellPuts(console_output* channel, const char* text)
{
    return kvshellWrite(channel, text, static_cast<unsigned>(strlen(text)));
}

int kvshellPrintf(console_output* channel, const char* format, va_list args)
{
    char* text = nullptr;
    const int length = vasprintf(&text, format, args);
    if (length < 0)
        return -1;
    const int result = kvshellWrite(channel, text, static_cast<unsigned>(length));
    free(text);
    return result;
}

int kvshellAsyncWrite(console_output* channel, const char* data, unsigned int count)
{
    auto* block = static_cast<unsigned char*>(malloc(sizeof(uint32_t) + count));
    if (!block) {
        eventlog("kvshelld: Failed to allocate space for output buffer\n");
        return -1;
    }
    const uint32_t length = count;
    memcpy(block, &length, sizeof length);
    memcpy(block + sizeof length, data, count);
    const unsigned long id = channel->context;
    auto* server = reinterpret_cast<kvshelld_server*>(channel->context2);
    server_lock lock(server);
    kvshell_client* client = find_elem_by_id(server, id);
    if (!client || !client->queue) {
        eventlog("kvs/%lu: No device by that id\n", id);
        free(block);
        return -1;
    }
    // A peer that stops reading holds up only its own task; what it cannot
    // take is counted and dropped, never waited for.
    // Writers take turns under the mutex; the client task only takes away.
    bool queued = client->queued_bytes + count <= output_queue_bytes;
    if (queued) {
        client->queued_bytes += count;
        queued = KVOS_ptrq_try_enqueue(client->queue, block) == 1;
        if (!queued)
            client->queued_bytes -= count;
    }
    if (!queued) {
        ++client->dropped;
        free(block);
        return -1;
    }
    if (eventfd_write(client->event_fd, 1) != 0) {
        eventlog("kvs/%lu: Failed to post to eventfd queue\n", id);
        return -1;
    }
    return static_cast<int>(count);
}

int kvshellAsyncPuts(console_output* channel, const char* text)
{
    return kvshellAsyncWrite(channel, text, static_cast<unsigned>(strlen(text)));
}

int kvshellAsyncPrintf(console_output* channel, const char* format, va_list args)
{
    char* text = nullptr;
    const int length = vasprintf(&text, format, args);
    if (length < 0) {
        eventlog("kvshelld: Failed to allocate space for output string\n");
        return -1;
    }
    const int result = kvshellAsyncWrite(channel, text, static_cast<unsigned>(length));
    free(text);
    return result;
}

namespace {

int kvshellRead(kvshell_client* client, char* buffer, size_t size)
{
    if (message_send(client, KVSHELL_STDIN_REQ, nullptr, 0) != 0)
        return -1;
    message m;
    const ssize_t got = message_recv(client, &m);
    client->input_ended = got <= 0;
    if (got <= 0)
        return static_cast<int>(got);
    if (m.type != KVSHELL_STDIN) {
        peer_log(client->server->lines.unknown_input, "kvs/%lu: Reading unknown message (%d) from %d\n", client->id,
                 static_cast<int>(m.type), client->socket);
        return 0;
    }
    const size_t length = m.length > 0 ? std::min<size_t>(m.length - 1, size) : 0;
    memcpy(buffer, m.payload + 1, length);
    // The line may be the console password.
    explicit_bzero(m.payload, m.length);
    return static_cast<int>(length);
}

} // namespace

int kvshellGets(void* argument, char* buffer, int size)
{
    auto* client = static_cast<kvshell_client*>(argument);
    if (size <= 0)
        return 0;
    const int got = kvshellRead(client, buffer, static_cast<size_t>(size - 1));
    if (got < 0) {
        buffer[0] = '\0';
        return got;
    }
    int length = got;
    buffer[length] = '\0';
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n'))
        buffer[--length] = '\0';
    return length;
}

int kvshellEcho(com_session*, void* argument, int on)
{
    auto* client = static_cast<kvshell_client*>(argument);
    return message_send(client, on ? KVSHELL_ECHOON : KVSHELL_ECHOOFF, nullptr, 0) == 0 ? 1 : 0;
}

void kvshellSendTerminateMessage(void* argument)
{
    auto* client = static_cast<kvshell_client*>(argument);
    uint64_t one = 1;
    if (write(client->control[0], &one, sizeof one) != static_cast<ssize_t>(sizeof one))
        eventlog("kvs/%lu: Failed to send quit signal: %s\n", client->id, strerror(errno));
}

} // extern "C"
