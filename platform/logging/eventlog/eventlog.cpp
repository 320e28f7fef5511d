#include "eventlog/eventlog.h"
#include "eventlog/capture.h"
#include "eventlog/peer_lines.h"
#include "eventlog/vformat.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Set once at start-up, before other threads exist; read from any thread and
// from signal handlers, hence plain atomics and no lock.
std::atomic<int> syslog_level{0};
std::atomic<int> syslog_facility{LOG_USER};
std::atomic<const char*> syslog_ident{nullptr};
// A datagram socket to the system log that a signal handler can write to
// without the C library's syslog lock.
std::atomic<int> safe_socket{-1};
std::atomic<bool> initialized{false};
std::atomic<int> sink{EVENTLOG_SINK_SYSLOG};

std::mutex capture_lock;
std::vector<std::string>* captured = nullptr;

// A message can carry a peer's text; however long that was, no line of the
// log grows past this many bytes, its line end included.
constexpr size_t kMaxLineBytes = 4095;
constexpr std::string_view kCutMark = "...";

// `text` with each line longer than the limit cut, ending in the cut mark.
// Nearly every message is far shorter, and is returned untouched.
std::string_view cap_lines(std::string_view text, std::string& storage)
{
    if (text.size() <= kMaxLineBytes)
        return text;
    bool cut = false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (next - start > kMaxLineBytes) {
            cut = true;
            break;
        }
        start = next;
    }
    if (!cut)
        return text;
    storage.clear();
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        const bool has_end = end != std::string_view::npos;
        size_t stop = has_end ? end : text.size();
        const size_t room = kMaxLineBytes - (has_end ? 1 : 0);
        if (stop - start > room) {
            storage.append(text.substr(start, room - kCutMark.size()));
            storage.append(kCutMark);
        } else {
            storage.append(text.substr(start, stop - start));
        }
        if (has_end)
            storage.push_back('\n');
        start = has_end ? end + 1 : text.size();
    }
    return storage;
}

void write_all(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n <= 0)
            return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// A signal handler may not touch stdio: it writes to the descriptor.
// One write a message, its line end included: a second write would let
// another thread's line in between, and a pipe or a file opened to append
// keeps one write of up to a page whole.
void to_stream_raw(int fd, const char* data, size_t length)
{
    if (length > 0 && data[length - 1] == '\n') {
        write_all(fd, data, length);
        return;
    }
    char line[kMaxLineBytes + 1];
    if (length < sizeof line) {
        memcpy(line, data, length);
        line[length] = '\n';
        write_all(fd, line, length + 1);
        return;
    }
    write_all(fd, data, length);
    write_all(fd, "\n", 1);
}

// A stream sink shows one message per line; module lines carry no newline
// of their own because the system log does not need one. Standard output
// is shared with the program's own printf output: the message goes through
// the same stdio buffer, which is flushed, so that both keep their order in
// a pipe or a file too.
void to_stream(int fd, const char* data, size_t length)
{
    if (fd == STDOUT_FILENO) {
        const bool line_end = length > 0 && data[length - 1] == '\n';
        flockfile(stdout);
        fwrite_unlocked(data, 1, length, stdout);
        if (!line_end)
            fputc_unlocked('\n', stdout);
        fflush_unlocked(stdout);
        funlockfile(stdout);
        return;
    }
    to_stream_raw(fd, data, length);
}

void to_capture(const char* data, size_t length)
{
    std::lock_guard lock(capture_lock);
    if (captured)
        captured->emplace_back(data, length);
}

// Formats for the sinks that are not the system log.
void format_to_sink(int which, const char* format, va_list args, bool verbatim = false)
{
    std::string formatted = evlog::vformat(format, args);
    std::string storage;
    const std::string_view text = cap_lines(formatted, storage);
    if (which == EVENTLOG_SINK_CAPTURE)
        to_capture(text.data(), text.size());
    else if (verbatim)
        write_all(STDERR_FILENO, text.data(), text.size());
    else
        to_stream(which == EVENTLOG_SINK_STDOUT ? STDOUT_FILENO : STDERR_FILENO, text.data(), text.size());
}

void raw_to_sink(int which, const char* raw, size_t raw_length)
{
    std::string storage;
    const std::string_view text = cap_lines(std::string_view(raw, raw_length), storage);
    const char* data = text.data();
    const size_t length = text.size();
    if (which == EVENTLOG_SINK_CAPTURE)
        to_capture(data, length);
    else
        to_stream(which == EVENTLOG_SINK_STDOUT ? STDOUT_FILENO : STDERR_FILENO, data, length);
}

// veventlog() of a line that its kind has admitted.
void veventlog_admitted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void veventlog_admitted(const char* format, ...)
{
    evlog::AdmittedLine admitted;
    va_list args;
    va_start(args, format);
    veventlog(format, args);
    va_end(args);
}

// The system log's part of eventlog() and veventlog().
void to_syslog(const char* format, va_list args)
{
    std::string formatted = evlog::vformat(format, args);
    std::string storage;
    const std::string_view text = cap_lines(formatted, storage);
    syslog(syslog_level, "%.*s", static_cast<int>(text.size()), text.data());
}

} // namespace

extern "C" {

int eventlog_syslog_init(const char* ident, int facility, int level)
{
    if (ident) {
        openlog(ident, LOG_PID | LOG_NDELAY, facility);
        syslog_ident = ident;
        syslog_facility = facility;
    }
    syslog_level = level;
    initialized = true;
    return 1;
}

void eventlog_set_sink(enum eventlog_sink which)
{
    sink = which;
}

enum eventlog_sink eventlog_get_sink(void)
{
    return static_cast<eventlog_sink>(sink.load());
}

void eventlog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (evlog::limitingLines()) {
        const std::string text = evlog::vformat(format, args);
        va_end(args);
        if (evlog::admitLine(format, text)) {
            evlog::AdmittedLine admitted;
            eventlog("%s", text.c_str());
        }
        return;
    }
    int which = sink;
    if (which == EVENTLOG_SINK_SYSLOG)
        to_syslog(format, args);
    else
        format_to_sink(which, format, args);
    va_end(args);
}

void veventlog(const char* format, va_list args)
{
    if (evlog::limitingLines()) {
        const std::string text = evlog::vformat(format, args);
        if (evlog::admitLine(format, text))
            veventlog_admitted("%s", text.c_str());
        return;
    }
    int which = sink;
    if (which == EVENTLOG_SINK_SYSLOG) {
        if (initialized) {
            to_syslog(format, args);
            return;
        }
        // Before the log is opened the text goes to standard error as is.
        format_to_sink(EVENTLOG_SINK_STDERR, format, args, true);
        return;
    }
    format_to_sink(which, format, args);
}

void eventlogputs(const char* text)
{
    if (!evlog::admitLine(evlog::textKind(text), text))
        return;
    evlog::AdmittedLine admitted;
    int which = sink;
    if (which == EVENTLOG_SINK_SYSLOG) {
        if (initialized) {
            eventlog("%s", text);
            return;
        }
        write_all(STDERR_FILENO, text, strlen(text));
        return;
    }
    raw_to_sink(which, text, strlen(text));
}

void eventlogwrite(const char* data, int length)
{
    if (length < 0)
        length = 0;
    const std::string_view line(data, static_cast<size_t>(length));
    if (!evlog::admitLine(evlog::textKind(line), line))
        return;
    evlog::AdmittedLine admitted;
    int which = sink;
    if (which == EVENTLOG_SINK_SYSLOG) {
        if (initialized) {
            eventlog("%.*s", length, data);
            return;
        }
        write_all(STDERR_FILENO, data, static_cast<size_t>(length));
        return;
    }
    raw_to_sink(which, data, static_cast<size_t>(length));
}

void eventlog_die(const char* format, ...)
{
    // The last words of a process are never held back.
    evlog::AdmittedLine admitted;
    va_list args;
    va_start(args, format);
    veventlog(format, args);
    va_end(args);
    abort();
}

// Takes the place of libc's handler so that every failed assertion in the
// process reaches the event log. It lives in this file so that linking the
// event log always brings it along.
[[noreturn]] void __assert_fail(const char* expression, const char* file, unsigned int line,
                                const char* function) noexcept
{
    evlog::AdmittedLine admitted;
    eventlog("%s:%d: %s: Assertion `%s' failed.\n", file, static_cast<int>(line), function, expression);
    abort();
}

int eventlog_signal_safe_prepare(void)
{
    if (safe_socket >= 0)
        return 1;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, _PATH_LOG, sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return 0;
    }
    safe_socket = fd;
    return 1;
}

void eventlog_signal_safe_write(const char* data, size_t length)
{
    int which = sink;
    int fd = safe_socket;
    if (which == EVENTLOG_SINK_STDOUT) {
        to_stream_raw(STDOUT_FILENO, data, length);
        return;
    }
    if (which != EVENTLOG_SINK_SYSLOG || !initialized || fd < 0) {
        to_stream_raw(STDERR_FILENO, data, length);
        return;
    }
    // The system log takes a trailing line end as part of the message.
    while (length > 0 && data[length - 1] == '\n')
        --length;
    int level = syslog_level;
    int priority = (level & LOG_FACMASK) ? level : (level | syslog_facility);
    const char* ident = syslog_ident;
    char message[1024];
    int n =
        snprintf(message, sizeof message, "<%d>%s[%d]: %.*s", priority, ident ? ident : program_invocation_short_name,
                 static_cast<int>(getpid()), static_cast<int>(length), data);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) >= sizeof message)
        n = sizeof message - 1;
    send(fd, message, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void tb_open(int, ...) {}
void tb_log(const char*, ...) {}
void tb_add_ftrace_filter(const char*) {}
void tb_close(void) {}

} // extern "C"

namespace evlog {

// Messages are normally short and fit the stack buffer; a long one gets a
// heap buffer rather than being cut.
std::string vformat(const char* format, va_list args)
{
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n), '\0');
    va_copy(copy, args);
    vsnprintf(big.data(), big.size() + 1, format, copy);
    va_end(copy);
    return big;
}

Capture::Capture() : previous_(eventlog_get_sink())
{
    std::lock_guard lock(capture_lock);
    captured = new std::vector<std::string>;
    sink = EVENTLOG_SINK_CAPTURE;
}

Capture::~Capture()
{
    sink = previous_;
    std::lock_guard lock(capture_lock);
    delete captured;
    captured = nullptr;
}

std::vector<std::string> Capture::lines() const
{
    std::lock_guard lock(capture_lock);
    return captured ? *captured : std::vector<std::string>{};
}

std::string Capture::text() const
{
    std::string all;
    for (const auto& line : lines())
        all += line;
    return all;
}

bool Capture::contains(std::string_view needle) const
{
    for (const auto& line : lines())
        if (line.find(needle) != std::string::npos)
            return true;
    return false;
}

void Capture::clear()
{
    std::lock_guard lock(capture_lock);
    if (captured)
        captured->clear();
}

} // namespace evlog
