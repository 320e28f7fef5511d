/*
 * Writes the post-mortem text for a received signal: thread identity, fault details, registers,
 * backtrace and open descriptors. dump_all_info picks the output channel and passes it to each
 * step, so the same code serves the fatal dump and the one after which the thread goes on. The
 * helpers work in fixed stack buffers and use raw system calls where the library would allocate.
 * The descriptor listing relies on a spare descriptor reserved beforehand, which is given up when
 * the table is full and taken again afterwards.
 */
#include "crash_dump.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include "backtrace/backtrace.h"
#include "comcore/console_output.h"
#include "eventlog/eventlog.h"
#include "kvos/kvos_task.h"
#include "signal_handler/signal_handler.h"

namespace {

constexpr int max_frames = 32;
// Counted on each side of the program counter, so a full dump shows 33 words.
constexpr int words_around_pc = 16;
const char fd_directory[] = "/proc/self/fd";

// strerror() may translate through the locale; the plain description is
// a constant string.
const char* error_text(int error)
{
    // Returns null for a number it does not know, hence the fallback.
    const char* text = strerrordesc_np(error);
    return text ? text : "Unknown error";
}

// Codes count from 1, so SIGFPE with code 3 takes texts[2], "Floating-point divide by zero".
// Taking the array by reference makes its length of 8 part of the type, which keeps the bound
// below in step with the tables. Codes outside 1 to 8, such as 0 from a signal sent with kill(),
// get the fallback text.
const char* code_text(const char* const (&texts)[8], int code)
{
    return code >= 1 && code <= 8 ? texts[code - 1] : "Unknown error code";
}

const char* const ill_texts[8] = {
    "Illegal opcode",    "Illegal operand",     "Illegal addressing mode", "Illegal trap",
    "Privileged opcode", "Privileged register", "Coprocessor error",       "Internal stack error",
};
const char* const fpe_texts[8] = {
    "Integer divide by zero",           "Integer overflow",         "Floating-point divide by zero",
    "Floating-point overflow",          "Floating-point underflow", "Floating-point inexact result",
    "Floating-point invalid operation", "Subscript out of range",
};

const char* segv_text(int code)
{
    switch (code) {
    case SEGV_MAPERR: return "Address not mapped to object";
    case SEGV_ACCERR: return "Invalid permissions for mapped object";
    default: return "Unknown error code";
    }
}

int safe_print(console_output*, const char* format, va_list args)
{
    char line[1024];
    int n = vsnprintf(line, sizeof line, format, args);
    if (n < 0)
        return 0;
    // vsnprintf returns the length it wanted, not what it stored. A line of 2000 characters is cut
    // to 1023, and without this clamp the write would run past the buffer.
    if (static_cast<size_t>(n) >= sizeof line)
        n = sizeof line - 1;
    eventlog_signal_safe_write(line, static_cast<size_t>(n));
    return 0;
}

int safe_write(console_output*, const char* data, unsigned length)
{
    eventlog_signal_safe_write(data, length);
    return 0;
}

// Both hooks ignore their channel argument and keep no state, so one static object can serve dumps
// in several threads.
console_output safe_channel = {safe_print, nullptr, safe_write, 0, 0};

// The value -1 means nothing is held. It is atomic so that, when two threads dump at once, only
// one of them gets the descriptor to close.
std::atomic<int> spare_descriptor{-1};

void fault_details(console_output* channel, int signal, const siginfo_t* info)
{
    switch (signal) {
    case SIGFPE: con_out(channel, "Fatal arithmetic error: %s\n", code_text(fpe_texts, info->si_code)); break;
    case SIGSEGV:
        con_out(channel, "Illegal memory access at: %p (%s)\n", info->si_addr, segv_text(info->si_code));
        break;
    case SIGILL:
        con_out(channel, "Illegal instruction at: %p (%s)\n", info->si_addr, code_text(ill_texts, info->si_code));
        break;
    // Other signals have no details to add; the heading line already names them.
    default: break;
    }
}

// The words around a bad instruction, never leaving the page that holds it
// (the neighbouring pages may not be mapped).
void dump_code_words(console_output* channel, uintptr_t pc)
{
    const uintptr_t page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // The mask works because page sizes are powers of two.
    const uintptr_t page = pc & ~(page_size - 1);
    // Rounded down to a whole word, since the program counter need not be aligned to 4.
    const uintptr_t at = pc & ~uintptr_t{3};
    const uintptr_t span = words_around_pc * 4;
    // With 4 KiB pages and a counter of 0x1012, the word is 0x1010, only 16 bytes into the page.
    // The dump therefore starts at 0x1000 rather than 64 bytes back, and runs to 0x1050.
    uintptr_t first = at - page >= span ? at - span : page;
    // The comparison is strict because last is itself read: with exactly 64 bytes left, at + span
    // would already be the next page. For 0x1ff0 the last word is 0x1ffc.
    uintptr_t last = page + page_size - at > span ? at + span : page + page_size - 4;
    con_out(channel, "Dumping memory around program counter %p:\n", reinterpret_cast<void*>(pc));
    for (uintptr_t w = first; w <= last; w += 4) {
        con_out(channel, "%p: %08x%s\n", reinterpret_cast<void*>(w), *reinterpret_cast<const volatile uint32_t*>(w),
                w == at ? " <-- program counter" : "");
    }
}

void dump_backtrace_of_context(console_output* channel, const ucontext_t* context)
{
    void* frames[max_frames];
    int n = obtain_backtrace(frames, max_frames);
    if (n <= 0) {
        con_out(channel, "Failed to obtain backtrace.\n");
        return;
    }
    // The second entry is the handler's caller inside the signal frame; the
    // function that was running tells more.
    if (context && n > 1)
        frames[1] = reinterpret_cast<void*>(context_running_function(context));
    dump_backtrace(frames, static_cast<unsigned>(n), channel);
}

// The numeric address, and the port when there is one (no brackets).
void ip_text(char* out, size_t size, const char* family_name, int family, const void* address, unsigned port)
{
    char ip[INET6_ADDRSTRLEN];
    inet_ntop(family, address, ip, sizeof ip);
    // Port 0 means that none is bound, so the number is left out.
    if (port)
        snprintf(out, size, "%s: %s:%u", family_name, ip, port);
    else
        snprintf(out, size, "%s: %s", family_name, ip);
}

// "FAMILY: detail" of one socket address; empty when it cannot be read.
void address_text(char* out, size_t size, int fd, bool peer)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    int r = peer ? getpeername(fd, address, &length) : getsockname(fd, address, &length);
    // Emptied before the check, so a failed lookup leaves a valid string. A listening socket has
    // no peer and shows nothing after the arrow.
    out[0] = '\0';
    if (r != 0)
        return;
    switch (storage.ss_family) {
    case AF_UNIX: {
        auto* un = reinterpret_cast<sockaddr_un*>(&storage);
        // An unnamed socket returns just the family field, so sun_path holds nothing to look at.
        if (length <= sizeof(sa_family_t))
            snprintf(out, size, "AF_UNIX: Unnamed");
        else if (un->sun_path[0] != '\0')
            snprintf(out, size, "AF_UNIX: %.*s", static_cast<int>(sizeof un->sun_path), un->sun_path);
        else
            snprintf(out, size, "AF_UNIX: Abstract");
        break;
    }
    case AF_INET: {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        ip_text(out, size, "AF_INET", AF_INET, &in->sin_addr, ntohs(in->sin_port));
        break;
    }
    case AF_INET6: {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        ip_text(out, size, "AF_INET6", AF_INET6, &in6->sin6_addr, ntohs(in6->sin6_port));
        break;
    }
    case AF_NETLINK: snprintf(out, size, "AF_NETLINK: "); break;
    default: snprintf(out, size, ": "); break;
    }
}

void dump_one_fd(console_output* channel, const char* name)
{
    char path[64];
    int n = snprintf(path, sizeof path, "%s/%s", fd_directory, name);
    // A truncated path would name a different descriptor, so the entry is skipped.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return;
    char target[256];
    // readlink adds no terminator and cuts long targets, so target must be used together with
    // length. It fails if the descriptor was closed meanwhile, and the entry is then dropped.
    ssize_t length = readlink(path, target, sizeof target);
    if (length < 0)
        return;
    char sockets[256] = "";
    if (std::string_view(target, static_cast<size_t>(length)).starts_with("socket:")) {
        int fd = atoi(name);
        char local[128];
        char remote[128];
        address_text(local, sizeof local, fd, false);
        address_text(remote, sizeof remote, fd, true);
        // Two parts of at most 120 characters plus the arrow make 244, which fits the buffer.
        snprintf(sockets, sizeof sockets, "%.120s -> %.120s", local, remote);
    }
    con_out(channel, "%s %.*s %s\n", name, static_cast<int>(length), target, sockets);
}

// Matches the record layout that getdents64 fills in. Records vary in length, so d_reclen, not
// sizeof, leads to the next one.
struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

} // namespace

console_output* signal_safe_channel(void)
{
    return &safe_channel;
}

// Does nothing while a spare is held, so it can be called after each listing.
void reserve_spare_descriptor(void)
{
    if (spare_descriptor >= 0)
        return;
    // O_PATH takes up a slot in the table without opening the directory for reading, and O_CLOEXEC
    // keeps it from executed programs. A failed open stores -1, so a later call tries again.
    spare_descriptor = open("/", O_PATH | O_CLOEXEC);
}

void dump_fds(console_output* channel)
{
    // Read with getdents: opendir() would allocate.
    int dir = open(fd_directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int tries = 1;
    if (dir < 0 && errno == EMFILE) {
        // Taking the spare and marking it gone is one step, so it cannot be closed twice.
        int spare = spare_descriptor.exchange(-1);
        if (spare >= 0) {
            close(spare);
            tries = 2;
            dir = open(fd_directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
    }
    if (dir < 0) {
        int error = errno;
        if (tries == 1)
            con_out(channel, "Failed to open %s: No file descriptor listing: %s.\n", fd_directory, error_text(error));
        else
            con_out(channel, "Failed to open %s (2 tries): No file descriptor listing: %s\n", fd_directory,
                    error_text(error));
        reserve_spare_descriptor();
        return;
    }
    con_out(channel, "File descriptors\n");
    alignas(linux_dirent64) char buffer[2048];
    for (;;) {
        long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        // Zero is the end of the directory and a negative value an error; both end the listing.
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            auto* entry = reinterpret_cast<linux_dirent64*>(buffer + at);
            // Advanced before the test below, otherwise skipping an entry would loop on it
            // forever.
            at += entry->d_reclen;
            if (entry->d_name[0] == '.')
                continue;
            dump_one_fd(channel, entry->d_name);
        }
    }
    // Closed before reserving, so that in a full table the freed slot can become the spare again.
    close(dir);
    reserve_spare_descriptor();
}

void dump_all_info(int signal, siginfo_t* info, void* context, bool fatal)
{
    console_output* channel = fatal ? con_eventlog() : signal_safe_channel();
    const auto* machine = static_cast<const ucontext_t*>(context);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The kernel writes at most 16 bytes, terminator included.
    char name[17] = "";
    prctl(PR_GET_NAME, name);
    con_out(channel, "Received signal %s (%d) in thread 0x%08lx, TID %d (%s)\n", get_signal_name(signal), signal,
            static_cast<unsigned long>(pthread_self()), static_cast<int>(gettid()), name);
    if (signal == SIG_MESSAGE_TIMEOUT && info)
        sig_message_timeout_handler(info->si_value);
    if (info)
        fault_details(channel, signal, info);
    if (machine) {
        dump_registers(channel, machine);
        if (signal == SIGILL)
            dump_code_words(channel, context_program_counter(machine));
    }
    if (fatal) {
        KVOS_taskDump(channel);
        run_crash_callbacks(channel);
    }
    // The backtrace and descriptors come after the callbacks, so a callback that hangs costs those
    // parts of the dump.
    dump_backtrace_of_context(channel, machine);
    dump_fds(channel);
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    long long seconds = end.tv_sec - start.tv_sec;
    long nanos = end.tv_nsec - start.tv_nsec;
    // Borrows a second when the nanoseconds go negative. From 1.9 s to 3.1 s the raw difference is
    // 2 s and -800000000 ns, which becomes 1 s and 200000000 ns.
    if (nanos < 0) {
        nanos += 1000000000L;
        --seconds;
    }
    // The precision pads with zeros, so 5 ms prints as 0.005000000 and not as 0.5.
    con_out(channel, "Dumping info took %lld.%.9ld seconds\n", seconds, nanos);
}
