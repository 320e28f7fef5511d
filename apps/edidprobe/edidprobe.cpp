/*
 * Carries out V4L2 requests for HDMI devices one option at a time, in the order they stand on the
 * command line. The device name, the non-blocking flag and the open descriptor are shared by all
 * the helpers, so -d and -n act only on the options after them. An option that talks to a device
 * opens it, sends its requests through xioctl and closes it again. Results go to stdout through
 * the console object and errors go to stderr. The event loops and the fatal errors end the process
 * through quit instead of returning.
 */
#include "edidprobe.h"

#include <fcntl.h>
#include <getopt.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builtin_edid.h"
#include "cmdline/cmdline.h"
#include "comcore/console_output.h"
#include "devops/devops.h"
#include "edid/edid.h"

namespace {

// Takes a pointer to an int: -u passes 1 and -v passes 0.
constexpr unsigned long POWER_REQUEST = _IOWR('a', 4, int);
// Driver-specific event numbers start at V4L2_EVENT_PRIVATE_START, so these two must match the
// numbering of the driver behind the device.
constexpr uint32_t EVENT_FORMAT_CHANGE = V4L2_EVENT_PRIVATE_START;
constexpr uint32_t EVENT_EDID = V4L2_EVENT_PRIVATE_START + 1;
constexpr unsigned EDID_BLOCK = 128;

const kv_devops* devops()
{
    return kv_devops_of(KV_DEVCLASS_HDMI);
}
// A single digit given to -d is formatted into this buffer; "/dev/video3" takes 12 bytes with its
// terminator.
char device_buffer[20] = "/dev/video0";
// Points at device_buffer or straight into argv, which lives as long as the process, so the name
// is never copied or freed.
const char* dev_name = device_buffer;
// The one descriptor that xioctl, wait_event and close_device work on; it is -1 while no device is
// open.
int fd = -1;
bool nonblock = false;

int print_stdout(console_output*, const char* format, va_list args)
{
    return std::vfprintf(stdout, format, args);
}

int puts_stdout(console_output*, const char* text)
{
    return std::puts(text);
}

int write_stdout(console_output*, const char* data, unsigned length)
{
    return static_cast<int>(std::fwrite(data, 1, length, stdout));
}

// Lets con_out, con_puts and edid_print share stdout and its buffer, so their texts come out in
// the order they were written.
console_output console = {print_stdout, puts_stdout, write_stdout, 0, 0};

struct watched_control {
    uint32_t id;
    const char* line;
    bool receiver_only; // "/dev/video1" only
    bool transmitter;   // "/dev/video2" and "/dev/video3"
};

// A row with both flags false is meant for each device that is not a transmitter. So /dev/video0
// gets only the power control, /dev/video1 gets the first three rows, and /dev/video2 and
// /dev/video3 get the last three.
const watched_control controls[] = {
    {0x0098F905, "rx: cable detect", true, false},
    {0x0098F906, "rx: dvi-a sync", true, false},
    {V4L2_CID_DV_RX_POWER_PRESENT, "rx: power from tx", false, false},
    {V4L2_CID_DV_TX_HOTPLUG, "tx: hotplug", false, true},
    {V4L2_CID_DV_TX_RXSENSE, "tx: rx-sense", false, true},
    {V4L2_CID_DV_TX_EDID_PRESENT, "tx: edid-segment0", false, true},
};

// _exit runs no exit handlers and flushes no stdio buffers, so the flush has to come first or
// output written to a pipe would be lost. A device that is still open is closed by the kernel.
[[noreturn]] void quit(int status)
{
    std::fflush(nullptr);
    _exit(status);
}

[[noreturn]] void errno_exit(const char* name)
{
    // Saved first because fprintf may itself change errno.
    const int error = errno;
    std::fprintf(stderr, "%s error %d, %s\n", name, error, std::strerror(error));
    quit(1);
}

// Shows the device name current at the time of the call, so "-d 3 -h" prints /dev/video3 as the
// device. snprintf cuts the text at the size of the buffer.
std::string usage_text(const char* program)
{
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Usage: %s [options]\n\nVersion 0.1\nOptions:\n-d | --device name      video device name [%s]\n"
                  "-h | --help             print this message\n-n | --noblock          open with no blocking\n"
                  "-i | --log-status\n-e | --edid=[pad]       edid: request [0]\n"
                  "-s | --set-edid=[pad]   edid: set [0]\n-g | --get-edid=[pad]   edid: get [0]\n"
                  "-k | --parse-edid=[pad] edid: parse edid [0]\n-x | --clr-edid=[pad]   edid: clear [0]\n"
                  "-c | --ctrl-event       events: subscribe on ctrl events\n"
                  "-f | --fmt-change       events: subscribe on format change event\n-o | --streamon\n"
                  "-p | --streamoff\n-u | --poweron\n-v | --poweroff\n",
                  program, dev_name);
    return text;
}

void usage(FILE* out, const char* program)
{
    std::fputs(usage_text(program).c_str(), out);
}

// Quits on failure, so callers can use fd without a check. They must pair it with close_device
// before the next open, since fd holds one descriptor only.
void open_device()
{
    fd = kv_dev_open(devops(), dev_name, O_RDWR | (nonblock ? O_NONBLOCK : 0));
    if (fd < 0) {
        const int error = errno;
        std::fprintf(stderr, "Cannot open '%s': %d, %s\n", dev_name, error, std::strerror(error));
        quit(1);
    }
}

void close_device()
{
    if (kv_dev_close(devops(), fd) < 0)
        errno_exit("close");
    fd = -1;
}

// Repeats a request that a signal interrupted. Any other failure comes back as a negative result
// with errno untouched, for request_failed to report.
int xioctl(unsigned long request, void* arg)
{
    int result;
    do {
        result = kv_dev_ioctl(devops(), fd, request, arg);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Reports and returns, so the options after a failed request still run and the exit status can
// still be 0. It reads errno, so it must be called before anything else that can change it,
// close_device included.
void request_failed(const char* action)
{
    const int error = errno;
    std::fprintf(stderr, "%s: %s: %d, %s\n", action, dev_name, error, std::strerror(error));
}

// Compares the text of the path only: another name for the same device, such as a symbolic link,
// does not match.
bool is_device(const char* path)
{
    return std::strcmp(dev_name, path) == 0;
}

bool is_transmitter()
{
    return is_device("/dev/video2") || is_device("/dev/video3");
}

// Returns null for an id that is not in the table, which includes the -1 that wait_event gives for
// an event it could not use.
const char* control_line(int id)
{
    for (const watched_control& control : controls)
        if (static_cast<int>(control.id) == id)
            return control.line;
    return nullptr;
}

// The driver raises its events as exceptional conditions on the descriptor.
int wait_event(int seconds)
{
    // The result depends on the event: the control id, 1 for a format change, the found flag for
    // an EDID, or -1 when dequeuing failed or the type is unknown. Callers must know which events
    // they subscribed to in order to read it.
    for (;;) {
        pollfd watch{fd, POLLPRI, 0};
        // poll takes milliseconds, so 10 seconds become 10000. An interrupted wait starts again
        // with the full time.
        const int ready = kv_dev_poll(devops(), &watch, 1, seconds * 1000);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            errno_exit("select");
        }
        // Silence ends the whole program with status 1; this is how the endless loops of -c and -f
        // normally stop.
        if (ready == 0) {
            std::fprintf(stderr, "select timeout\n");
            quit(1);
        }
        if (watch.revents & POLLPRI)
            break;
    }
    // poll only tells that an event is pending; VIDIOC_DQEVENT takes it off the queue, without
    // which the next poll would return at once for the same event.
    v4l2_event event{};
    if (xioctl(VIDIOC_DQEVENT, &event) < 0)
        return -1;
    switch (event.type) {
    case V4L2_EVENT_CTRL:
        con_out(&console, "ctrl change value event (id %d) (value %d)\n", static_cast<int>(event.id),
                event.u.ctrl.value);
        return static_cast<int>(event.id);
    // fmt_changed_test waits for exactly this 1.
    case EVENT_FORMAT_CHANGE: con_puts(&console, "format changed"); return 1;
    case EVENT_EDID:
        con_out(&console, "edid event (found %d) (segment %d)\n", event.u.data[0], event.u.data[1]);
        // With found 1 the -e option goes on to read the EDID; with 0 it skips the read.
        return event.u.data[0];
    default: con_out(&console, "unregistered event 0x%x\n", event.type); return -1;
    }
}

// Needs an open device, because a V4L2 subscription belongs to the file handle and is gone once
// that is closed. A refusal ends the program.
void subscribe(uint32_t type, uint32_t id, uint32_t flags, const char* name)
{
    v4l2_event_subscription sub{};
    sub.type = type;
    sub.id = id;
    sub.flags = flags;
    if (xioctl(VIDIOC_SUBSCRIBE_EVENT, &sub) < 0) {
        std::fprintf(stderr, "%s: %s failed\n", dev_name, name);
        quit(1);
    }
}

void ctrl_event_test()
{
    con_out(&console, "%s: %sblocking\n", "ctrl_event_ch_value_test", nonblock ? "no " : "");
    open_device();
    for (const watched_control& control : controls) {
        // For /dev/video2 the rows marked transmitter pass and the others fail; for /dev/video1 it
        // is the other way round.
        const bool wanted = control.receiver_only ? is_device("/dev/video1")
                            : control.transmitter ? is_transmitter()
                                                  : !is_transmitter();
        // V4L2_EVENT_SUB_FL_SEND_INITIAL makes the driver queue an event with the present value at
        // once, so the state is printed before anything changes.
        if (wanted)
            subscribe(V4L2_EVENT_CTRL, control.id, V4L2_EVENT_SUB_FL_SEND_INITIAL, "subscribe_ctrl_event_ch_value");
    }
    if (!nonblock) {
        con_puts(&console, " ctrl events in blocking, todo ");
        close_device();
        con_puts(&console, "done");
        return;
    }
    // Leaves only when wait_event quits, for instance after 10 seconds without an event.
    for (;;) {
        const int id = wait_event(10);
        if (const char* line = control_line(id))
            con_puts(&console, line);
        else
            con_out(&console, "id %d ?\n", id);
    }
}

// Reads up to two blocks of the pad into a zeroed buffer; the number of
// blocks the driver returned, or -1.
int read_edid(unsigned pad, uint8_t (&data)[2 * EDID_BLOCK])
{
    // When the driver returns a single block, the second one reads as zeros and not as stack
    // contents.
    std::memset(data, 0, sizeof data);
    // The braces also clear the reserved fields, which V4L2 requires to be zero.
    v4l2_edid edid{};
    edid.pad = pad;
    edid.start_block = 0;
    edid.blocks = 2;
    edid.edid = data;
    if (xioctl(VIDIOC_G_EDID, &edid) < 0)
        return -1;
    // Capped at the two blocks that data can hold, so callers may turn the result into a length
    // without going past the buffer.
    return edid.blocks > 2 ? 2 : static_cast<int>(edid.blocks);
}

// Works on the device its caller has opened and leaves it open. A failed read is reported but does
// not end the program, unlike in parse_edid.
void get_edid(unsigned pad)
{
    uint8_t data[2 * EDID_BLOCK];
    const int blocks = read_edid(pad, data);
    if (blocks < 0) {
        request_failed("get_edid");
        return;
    }
    // The length the base block announces, but never more than was read.
    unsigned length = data[126] != 0 ? 2 * EDID_BLOCK : EDID_BLOCK;
    // With an extension announced but one block read, length drops from 256 to 128, so the zeroed
    // second half is neither printed nor summed.
    if (length > static_cast<unsigned>(blocks) * EDID_BLOCK)
        length = static_cast<unsigned>(blocks) * EDID_BLOCK;
    con_out(&console, "found edid segment %d (len %d)\n", 0, static_cast<int>(length));
    // The bytes of an EDID block add up to 0 modulo 256, so the sum over one or two valid blocks
    // is 0 as well. The 8-bit type does the modulo.
    uint8_t sum = 0;
    for (unsigned i = 0; i < length; ++i) {
        // The break comes before every 16 bytes, the first included, so a blank line separates the
        // heading from the dump.
        if (i % 16 == 0)
            con_out(&console, "\n");
        con_out(&console, " %02x", data[i]);
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    con_out(&console, "\n");
    if (sum != 0)
        con_out(&console, "edid failed(checksum=%d)\n", sum);
    else
        con_puts(&console, "edid passed");
}

// Opens and closes the device itself. A failed read quits with status 1, while an EDID that does
// not parse is only reported.
void parse_edid(unsigned pad)
{
    open_device();
    uint8_t data[2 * EDID_BLOCK];
    const int blocks = read_edid(pad, data);
    if (blocks < 0) {
        request_failed("parse_edid_test");
        quit(1);
    }
    int error = 0;
    // With no block read there is nothing to parse, and the null pointer leads to the same message
    // as a parse error.
    edid* base = blocks > 0 ? edid_add_new_block(nullptr, data, 0, &error) : nullptr;
    if (base == nullptr || error != 0) {
        con_out(&console, "edid_parse: invalid edid\n");
    } else {
        edid_print(&console, base);
        // Both conditions are needed: the base block may announce an extension that the driver did
        // not return, and data would then hold only zeros there.
        if (edid_number_of_extension_blocks(base) > 0 && blocks > 1) {
            // Parsed as a separate object with block number 1, not linked to base, so it is
            // printed and deleted separately.
            edid* extension = edid_add_new_block(nullptr, data + EDID_BLOCK, 1, &error);
            if (extension != nullptr && error == 0)
                edid_print(&console, extension);
            edid_delete(extension);
        }
    }
    // Also reached after a failed parse, so an object returned together with an error is released
    // too.
    edid_delete(base);
    close_device();
    con_puts(&console, "done");
}

// Writes the built-in EDID when blocks is 2 and clears the pad when it is 0, which is how
// VIDIOC_S_EDID defines a count of zero.
void set_edid(unsigned pad, unsigned blocks, const char* action)
{
    uint8_t data[BUILTIN_EDID_SIZE];
    // The request structure holds a pointer to non-const bytes, so the driver gets a copy and not
    // the constant array.
    std::memcpy(data, builtin_edid.data(), sizeof data);
    v4l2_edid edid{};
    edid.pad = pad;
    edid.blocks = blocks;
    edid.edid = data;
    open_device();
    const bool failed = xioctl(VIDIOC_S_EDID, &edid) < 0;
    // Reported before close_device, which could overwrite errno.
    if (failed)
        request_failed(action);
    close_device();
    if (blocks == 0)
        con_puts(&console, "done");
    else
        con_out(&console, "Write EDID to pad %d %s\n", static_cast<int>(pad), failed ? "failed" : "succeeded");
}

// Serves the options that need one request and print nothing on success. The meaning of arg
// depends on the request, and null is passed where it takes none.
void simple_request(unsigned long request, void* arg, const char* action)
{
    open_device();
    if (xioctl(request, arg) < 0)
        request_failed(action);
    close_device();
}

void print_status(uint32_t status)
{
    if (status & V4L2_IN_ST_NO_SIGNAL)
        con_puts(&console, "\t-no signal");
    if (status & V4L2_IN_ST_NO_H_LOCK)
        con_puts(&console, "\t-no lock");
}

[[noreturn]] void input_check_failed()
{
    std::fprintf(stderr, "%s: %s failed\n", dev_name, "fmt_changed_check_input");
    quit(1);
}

// The status bits come with the description of an input, so the current index is fetched first and
// that input is then enumerated. A result of 0 means the driver reports no problem.
uint32_t input_status()
{
    int index = 0;
    if (xioctl(VIDIOC_G_INPUT, &index) < 0)
        input_check_failed();
    v4l2_input input{};
    input.index = static_cast<uint32_t>(index);
    if (xioctl(VIDIOC_ENUMINPUT, &input) < 0)
        input_check_failed();
    return input.status;
}

// After each format change, reads the input state, sets the detected timings if they are supported
// and the receiver has not locked yet, and prints one summary line. It never returns: 30 seconds
// without an event end the program in wait_event.
[[noreturn]] void fmt_changed_test()
{
    open_device();
    if (is_device("/dev/video0") || is_device("/dev/video1"))
        subscribe(EVENT_FORMAT_CHANGE, 0, V4L2_EVENT_SUB_FL_SEND_INITIAL, "fmt_changed_test");
    for (;;) {
        // Skips events that could not be dequeued or were not expected, which come back as -1.
        if (wait_event(30) != 1)
            continue;
        uint32_t status = input_status();
        print_status(status);
        const char* signal = "no signal";
        const char* format = "unknown";
        int width = 0;
        int height = 0;
        // Without a signal there are no timings to query, so the summary keeps "unknown" and 0x0.
        if (!(status & V4L2_IN_ST_NO_SIGNAL)) {
            v4l2_dv_timings timings{};
            if (xioctl(VIDIOC_QUERY_DV_TIMINGS, &timings) < 0)
                input_check_failed();
            signal = "ok";
            width = static_cast<int>(timings.bt.width);
            height = static_cast<int>(timings.bt.height);
            // No status bit is set, so the input already runs with the timings in force and they
            // need not be set again.
            if (status == 0) {
                format = "ok";
            } else if (width < 300 || width > 1920 || height > 1080 || height < 300 || timings.bt.interlaced) {
                format = "not supported";
            } else {
                // The query only detects the timings; the receiver has to be given them before it
                // can lock.
                if (xioctl(VIDIOC_S_DV_TIMINGS, &timings) < 0)
                    input_check_failed();
                // Reads the status up to ten times and stops at the first one with lock. If two
                // reads show no lock and the third does, the lines for 9 and 8 are printed.
                for (int retry = 9; retry >= 0; --retry) {
                    status = input_status();
                    if (!(status & V4L2_IN_ST_NO_H_LOCK))
                        break;
                    con_out(&console, "retry_enuminput = %d\n", retry);
                }
                print_status(status);
                // The signal can vanish during the retries. The summary then says so but keeps the
                // width and height queried earlier.
                if (status & V4L2_IN_ST_NO_SIGNAL) {
                    signal = "no signal";
                    format = "not supported";
                } else if (status & V4L2_IN_ST_NO_H_LOCK) {
                    format = "not supported";
                } else {
                    format = "ok";
                }
            }
        }
        con_out(&console, "Input: signal = %s, format = %s, %dx%d\n", signal, format, width, height);
    }
}

// An option without its argument means pad 0, and so does text that does not start with a number.
unsigned pad_of(const char* arg)
{
    return arg != nullptr ? static_cast<unsigned>(std::strtol(arg, nullptr, 10)) : 0;
}

} // namespace

// Checks the whole command line first and then runs the options one after another. A failure that
// was only reported does not stop the loop or change the final status 0.
int edidprobe_main(int argc, char** argv)
{
    static const option long_options[] = {
        {"ctrl-event", no_argument, nullptr, 'c'},     {"device", required_argument, nullptr, 'd'},
        {"edid", optional_argument, nullptr, 'e'},     {"fmt-change", no_argument, nullptr, 'f'},
        {"get-edid", optional_argument, nullptr, 'g'}, {"help", no_argument, nullptr, 'h'},
        {"log-status", no_argument, nullptr, 'i'},     {"parse-edid", optional_argument, nullptr, 'k'},
        {"noblock", no_argument, nullptr, 'n'},        {"streamon", no_argument, nullptr, 'o'},
        {"streamoff", no_argument, nullptr, 'p'},      {"set-edid", optional_argument, nullptr, 's'},
        {"poweron", no_argument, nullptr, 'u'},        {"poweroff", no_argument, nullptr, 'v'},
        {"clr-edid", optional_argument, nullptr, 'x'}, {nullptr, 0, nullptr, 0},
    };
    // Every option is checked before the first is carried out, so that a
    // mistyped one touches no device.
    static const char* const options[] = {"-c",
                                          "-d name",
                                          "-e[pad]",
                                          "-f",
                                          "-g[pad]",
                                          "-h",
                                          "-i",
                                          "-k[pad]",
                                          "-n",
                                          "-o",
                                          "-p",
                                          "-s[pad]",
                                          "-u",
                                          "-v",
                                          "-x[pad]",
                                          "--ctrl-event",
                                          "--device name",
                                          "--edid[=pad]",
                                          "--fmt-change",
                                          "--get-edid[=pad]",
                                          "--log-status",
                                          "--parse-edid[=pad]",
                                          "--noblock",
                                          "--streamon",
                                          "--streamoff",
                                          "--set-edid[=pad]",
                                          "--poweron",
                                          "--poweroff",
                                          "--clr-edid[=pad]",
                                          nullptr};
    // A copy, so that its first letter can be changed to match the "usage:" of the other programs;
    // -h still prints the text with its capital.
    std::string help = usage_text(argv[0]);
    help[0] = 'u';
    // A refused command line fails with 1, as the program's own refusal.
    if (const int status = cmdline_check(argc, argv, help.c_str(), options, 0); status >= 0)
        return status == 0 ? 0 : 1;
    con_puts(&console, "edidprobe\n");
    for (;;) {
        // The double colon marks an optional argument, which getopt_long accepts only when
        // attached: -g1 or --get-edid=1 selects pad 1, while in "-g 1" the 1 is no argument of -g.
        const int option = getopt_long(argc, argv, "cd:e::fg::hik::nops::uvx::", long_options, nullptr);
        if (option < 0)
            break;
        switch (option) {
        case 'c': ctrl_event_test(); break;
        case 'd':
            // "3" becomes /dev/video3, while anything longer, such as /dev/video12, is taken as a
            // path just as it stands.
            if (std::strlen(optarg) == 1 && optarg[0] >= '0' && optarg[0] <= '9') {
                std::snprintf(device_buffer, sizeof device_buffer, "/dev/video%c", optarg[0]);
                dev_name = device_buffer;
            } else {
                dev_name = optarg;
            }
            con_out(&console, "device: %s\n", dev_name);
            break;
        case 'e': {
            const unsigned pad = pad_of(optarg);
            open_device();
            subscribe(EVENT_EDID, 0, 0, "edid_event_subscribe");
            // A found flag of 0, a failed dequeue or an unknown event skips the read, but the
            // device is still closed below.
            if (wait_event(10) > 0)
                get_edid(pad);
            close_device();
            con_puts(&console, "done");
            break;
        }
        // Needs no break: fmt_changed_test never returns, so control cannot run on into the next
        // case.
        case 'f': fmt_changed_test();
        case 'g':
            open_device();
            get_edid(pad_of(optarg));
            close_device();
            con_puts(&console, "done");
            break;
        case 'h': usage(stdout, argv[0]); quit(0);
        case 'i': simple_request(VIDIOC_LOG_STATUS, nullptr, "log_status"); break;
        case 'k': parse_edid(pad_of(optarg)); break;
        case 'n': nonblock = true; break;
        case 'o': {
            int zero = 0;
            simple_request(VIDIOC_STREAMON, &zero, "stream");
            break;
        }
        case 'p': {
            int zero = 0;
            simple_request(VIDIOC_STREAMOFF, &zero, "stream");
            break;
        }
        case 's': set_edid(pad_of(optarg), 2, "set_edid_test"); break;
        case 'u':
        case 'v': {
            int on = option == 'u' ? 1 : 0;
            simple_request(POWER_REQUEST, &on, "power");
            break;
        }
        case 'x': set_edid(pad_of(optarg), 0, "clear_edid_test"); break;
        default: usage(stderr, argv[0]); quit(1);
        }
    }
    // Ends here with status 0 even when no option was given, in which case only the banner was
    // printed.
    quit(0);
}
