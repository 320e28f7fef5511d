#include "irq/fpga_event.h"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "devops/devops.h"
#include "fpga/fpga_regs.h"
#include "fpga/uio.h"
#include "kvos/kvos_mutex.h"
#include "kvos/kvos_task.h"
#include "kvos/kvos_task_attrib.h"
#include "kvpath/sysroot.h"
#include "libkvc/llist.h"
#include "logging/hlog.h"

namespace {

const kv_devops* devops()
{
    return kv_devops_of(KV_DEVCLASS_UIO_IRQ);
}

constexpr const char* device_name = "uio_wrapper_interrupts";
constexpr const char* rising_file = "/sys/devices/platform/int_dispatcher.0/m00304_irq_en_risingedge";
constexpr const char* falling_file = "/sys/devices/platform/int_dispatcher.0/m00304_irq_en_fallingedge";
constexpr int queue_depth = 5;
constexpr unsigned max_logged_drops = 15;
enum { EXIT_ORDER_EVENTFD = 0, EXIT_CONFIRM_EVENTFD = 1 };

struct uio_config {
    int fd;
};

struct uio_data_t {
    uio_config uio;
    KVOS_mutex mutex;
    list* subscriptions;
};

// The lock and the list outlive a stop of the task: a subscriber may still
// unsubscribe after fpga_event_exit.
uio_data_t uio_data = {{-1}, nullptr, nullptr};
pthread_once_t lock_once = PTHREAD_ONCE_INIT;
int int_enable_re_fd = -1;
int int_enable_fe_fd = -1;
int eventfd_fd[2] = {-1, -1};
unsigned event_count[FPGA_EVENT_COUNT];
unsigned n_logs = 0;

const char* const queue_names[FPGA_EVENT_COUNT] = {
    "not used",          "not used",         "fpgaEventVQ",       "fpgaEventFrontEnd",
    "fpgaEventDzoomEnd", "fpgaEventDpanEnd", "fpgaEventDtiltEnd", "fpgaEventPllFail",
};
const char* const event_names[FPGA_EVENT_COUNT] = {
    "FPGA_EVENT_TIMEOUT",   "FPGA_EVENT_USER",     "FPGA_EVENT_VSYNC",     "FPGA_EVENT_FRONT_END",
    "FPGA_EVENT_DZOOM_END", "FPGA_EVENT_DPAN_END", "FPGA_EVENT_DTILT_END", "FPGA_EVENT_PLL_FAILURE",
};

void make_lock()
{
    KVOS_mutexCreate(&uio_data.mutex, "fpgaEventMutex");
}

void lock()
{
    pthread_once(&lock_once, make_lock);
    KVOS_mutexLock(&uio_data.mutex);
}

void unlock()
{
    KVOS_mutexUnlock(&uio_data.mutex);
}

struct Mask {
    uint32_t rising;
    uint32_t falling;
};

// Events 2 to 6 are rising edges of the system status controller, 7 a
// falling one (the PLLs losing lock).
Mask get_mask(int event)
{
    if (event >= FPGA_EVENT_VSYNC && event <= FPGA_EVENT_DTILT_END)
        return {static_cast<uint32_t>(fpga_system_status_get_interrupt_mask(event - FPGA_EVENT_VSYNC)), 0};
    if (event == FPGA_EVENT_PLL_FAILURE)
        return {0, static_cast<uint32_t>(fpga_system_status_get_interrupt_mask(5))};
    hlog_error("fpga_event: unknown event\n");
    return {0, 0};
}

// Called with the lock held.
void set_interrupt_enable_state(uint32_t enable, uint32_t rising, uint32_t falling)
{
    uint32_t record[3] = {enable, rising, falling};
    if (uio_data.uio.fd < 0 ||
        kv_dev_write(devops(), uio_data.uio.fd, record, sizeof record) != static_cast<ssize_t>(sizeof record))
        hlog_error("fpga_event: Failed to write to uio file\n");
}

void enable_disable_int(int event, bool enable)
{
    Mask mask = get_mask(event);
    lock();
    set_interrupt_enable_state(enable ? 1 : 0, mask.rising, mask.falling);
    unlock();
}

int read_uint(int fd, uint32_t* value)
{
    assert(fd >= 0);
    if (lseek(fd, 0, SEEK_SET) != 0) {
        hlog_error("fpga_event: lseek failed\n");
        return 0;
    }
    char text[17] = {};
    ssize_t got = read(fd, text, 16);
    if (got < 1 || got > 15) {
        hlog_error("fpga_event: read failed\n");
        return 0;
    }
    char* end = nullptr;
    unsigned long parsed = strtoul(text, &end, 0);
    if (end == text) {
        hlog_error("fpga_event: invalid number read from file\n");
        return 0;
    }
    *value = static_cast<uint32_t>(parsed);
    return 1;
}

void post_2_queue(KVOS_ptrq* queue, int event)
{
    if (KVOS_ptrq_try_enqueue(queue, reinterpret_cast<void*>(static_cast<intptr_t>(event))))
        return;
    if (n_logs < max_logged_drops)
        hlog_error("fpga_event: Failed to post interrupt data, event=%d\n", event);
    else if (n_logs == max_logged_drops)
        hlog_error("fpga_event: log limit exceeded, stop logging interrupt post failure\n");
    if (n_logs <= max_logged_drops)
        ++n_logs;
}

struct Record {
    uint32_t rising;
    uint32_t falling;
};

// A list visitor: 1 goes on to the next subscriber.
int deliver(void* ctx, void* item)
{
    auto* record = static_cast<Record*>(ctx);
    auto* subscr = static_cast<fpga_event_subscr*>(item);
    if (subscr->queue == nullptr)
        return 1;
    if (!(subscr->rising & record->rising) && !(subscr->falling & record->falling))
        return 1;
    if (subscr->fd < 0) {
        post_2_queue(subscr->queue, subscr->event);
    } else {
        uint64_t one = 1;
        if (write(subscr->fd, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
            hlog_error("fpga_event: Failed to signal event %d\n", subscr->event);
    }
    return 1;
}

int report_left(void*, void*)
{
    hlog_info("fpga_event: Error, active subscribers at shutdown\n");
    return 1;
}

void close_if_open(int* fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

void fpga_event_task(void* arg)
{
    auto* data = static_cast<uio_data_t*>(arg);
    // Descriptor 0 is as good as any other.
    assert(data->uio.fd >= 0);
    assert(eventfd_fd[EXIT_ORDER_EVENTFD] >= 0);
    assert(eventfd_fd[EXIT_CONFIRM_EVENTFD] >= 0);
    hlog_info("fpga_event_task: start\n");

    bool have_previous = false;
    uint32_t previous = 0;
    for (;;) {
        struct pollfd fds[2] = {{data->uio.fd, POLLIN, 0}, {eventfd_fd[EXIT_ORDER_EVENTFD], POLLIN, 0}};
        if (kv_dev_poll(devops(), fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            hlog_error("fpga_event: poll failed, terminating...\n");
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t order = 0;
            if (read(eventfd_fd[EXIT_ORDER_EVENTFD], &order, sizeof order) < 0) {
                // Nothing to do: the order stands either way.
            }
            break;
        }
        if (!(fds[0].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        uint32_t record[3];
        if (kv_dev_read(devops(), data->uio.fd, record, sizeof record) != static_cast<ssize_t>(sizeof record)) {
            hlog_error("fpga_event_task: Error, read failed, terminating..\n");
            break;
        }
        if (have_previous && record[0] != previous + 1)
            hlog_error("fpga_event_task:Missed event! (was %d, expected %d)\n", static_cast<int>(record[0]),
                       static_cast<int>(previous + 1));
        for (int event = FPGA_EVENT_VSYNC; event < FPGA_EVENT_COUNT; ++event) {
            Mask mask = get_mask(event);
            if ((mask.rising & record[1]) || (mask.falling & record[2]))
                ++event_count[event];
        }
        Record delivered{record[1], record[2]};
        lock();
        list_foreach(data->subscriptions, &delivered, deliver);
        unlock();
        previous = record[0];
        have_previous = true;
    }

    lock();
    set_interrupt_enable_state(0, 0, 0);
    list_foreach(data->subscriptions, nullptr, report_left);
    unlock();
    close_if_open(&int_enable_re_fd);
    close_if_open(&int_enable_fe_fd);
    int uio_fd = data->uio.fd;
    data->uio.fd = -1;
    kv_dev_close(devops(), uio_fd);
    hlog_info("fpga_event_task: end\n");
    uint64_t one = 1;
    if (write(eventfd_fd[EXIT_CONFIRM_EVENTFD], &one, sizeof one) != static_cast<ssize_t>(sizeof one))
        hlog_error("fpga_event: Failed to confirm exit\n");
}

} // namespace

extern "C" {

int fpga_event_init(void)
{
    int num = uio_get_num(device_name);
    if (num < 0) {
        hlog_error("fpga_event: Failed to obtain uionum for %s\n", device_name);
        return -1;
    }
    char device[64];
    if (uio_get_filename(num, device, sizeof device) == nullptr) {
        hlog_error("fpga_event: Failed to obtain uionum for %s\n", device_name);
        return -1;
    }
    int fd = kv_dev_open(devops(), device, O_RDWR);
    if (fd < 0) {
        hlog_error("fpga_event: Failed to open file %s\n", device);
        return -1;
    }
    lock();
    uio_data.uio.fd = fd;
    if (uio_data.subscriptions == nullptr)
        uio_data.subscriptions = list_new(malloc, free);
    bool have_list = uio_data.subscriptions != nullptr;
    unlock();
    if (!have_list) {
        hlog_error("fpga_event: Failed to create list\n");
        return -1;
    }
    for (auto [path, out] : {std::pair{rising_file, &int_enable_re_fd}, std::pair{falling_file, &int_enable_fe_fd}}) {
        *out = open(kvpath::sysroot_path(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (*out < 0) {
            hlog_error("fpga_event: Failed to open %s\n", path);
            return -1;
        }
    }
    for (int& efd : eventfd_fd) {
        efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (efd < 0) {
            hlog_error("fpga_event: Failed to open eventfd\n");
            return -1;
        }
    }
    KVOS_taskAttr* attr = KVOS_taskAttrCreate();
    KVOS_taskAttrSetScheduler(attr, 1); // round robin
    KVOS_taskAttrSetPriority(attr, 80);
    KVOS_taskAttrSetStackSize(attr, 0x20000);
    KVOS_taskAttrSetStackSegment(attr, 6);
    KVOS_task task = KVOS_taskCreate("FpgaEvent", fpga_event_task, &uio_data, attr);
    KVOS_taskAttrDestroy(attr);
    return task != 0 ? 0 : -1;
}

void fpga_event_exit(void)
{
    if (eventfd_fd[EXIT_ORDER_EVENTFD] < 0)
        return;
    uint64_t one = 1;
    if (write(eventfd_fd[EXIT_ORDER_EVENTFD], &one, sizeof one) != static_cast<ssize_t>(sizeof one))
        hlog_error("fpga_event: Failed to order exit\n");
    struct pollfd confirm = {eventfd_fd[EXIT_CONFIRM_EVENTFD], POLLIN, 0};
    while (poll(&confirm, 1, -1) < 0 && errno == EINTR) {
    }
    uint64_t value = 0;
    if (read(eventfd_fd[EXIT_CONFIRM_EVENTFD], &value, sizeof value) < 0)
        hlog_error("fpga_event: Failed to read exit confirmation\n");
    close_if_open(&eventfd_fd[EXIT_ORDER_EVENTFD]);
    close_if_open(&eventfd_fd[EXIT_CONFIRM_EVENTFD]);
}

struct fpga_event_subscr* fpga_event_create_subscr(int event)
{
    assert(event >= FPGA_EVENT_VSYNC && event < FPGA_EVENT_COUNT);
    Mask mask = get_mask(event);
    if (mask.rising == 0 && mask.falling == 0)
        return nullptr;
    auto* subscr = static_cast<fpga_event_subscr*>(calloc(1, sizeof(fpga_event_subscr)));
    if (subscr == nullptr)
        return nullptr;
    subscr->queue = KVOS_ptrq_create(queue_names[event], queue_depth);
    if (subscr->queue == nullptr) {
        free(subscr);
        return nullptr;
    }
    subscr->rising = mask.rising;
    subscr->falling = mask.falling;
    subscr->event = event;
    subscr->fd = -1;
    lock();
    if (uio_data.subscriptions == nullptr)
        uio_data.subscriptions = list_new(malloc, free);
    bool added = uio_data.subscriptions != nullptr && list_add(uio_data.subscriptions, subscr) != nullptr;
    if (added)
        set_interrupt_enable_state(1, mask.rising, mask.falling);
    unlock();
    if (!added) {
        KVOS_ptrq_destroy(subscr->queue);
        free(subscr);
        return nullptr;
    }
    return subscr;
}

void fpga_event_delete_subscr(struct fpga_event_subscr* subscr)
{
    if (subscr == nullptr)
        return;
    lock();
    list_node* node = uio_data.subscriptions ? list_find_data(uio_data.subscriptions, subscr) : nullptr;
    if (node != nullptr) {
        set_interrupt_enable_state(0, subscr->rising, subscr->falling);
        list_remove_node(uio_data.subscriptions, node);
        KVOS_ptrq_destroy(subscr->queue);
        free(subscr);
    }
    unlock();
}

int fpga_event_wait(struct fpga_event_subscr* subscr, int* event, int timeout_ms)
{
    if (subscr == nullptr || subscr->queue == nullptr || event == nullptr)
        return 0;
    void* item = nullptr;
    if (timeout_ms == -1) {
        if (!KVOS_ptrq_dequeue(subscr->queue, &item))
            return 0;
        *event = static_cast<int>(reinterpret_cast<intptr_t>(item));
        return 1;
    }
    int result = KVOS_ptrq_timed_dequeue(subscr->queue, &item, timeout_ms);
    if (result == 0) {
        *event = static_cast<int>(reinterpret_cast<intptr_t>(item));
        return 1;
    }
    if (result == ETIMEDOUT) {
        *event = FPGA_EVENT_TIMEOUT;
        return 1;
    }
    return 0;
}

void fpga_event_set_fd(struct fpga_event_subscr* subscr, int fd)
{
    if (subscr == nullptr) {
        hlog_error("fpga_event: subscr is NULL\n");
        return;
    }
    lock();
    subscr->fd = fd;
    unlock();
}

int fpga_event_get_fd(struct fpga_event_subscr* subscr)
{
    return subscr ? subscr->fd : -1;
}

void fpga_event_enable_int(int event)
{
    enable_disable_int(event, true);
}

void fpga_event_disable_int(int event)
{
    enable_disable_int(event, false);
}

int fpga_event_is_int_enabled(int event)
{
    uint32_t rising = 0;
    uint32_t falling = 0;
    if (int_enable_re_fd < 0 || int_enable_fe_fd < 0 || !read_uint(int_enable_re_fd, &rising) ||
        !read_uint(int_enable_fe_fd, &falling))
        return 0;
    Mask mask = get_mask(event);
    return (rising & mask.rising) == mask.rising && (falling & mask.falling) == mask.falling ? 1 : 0;
}

unsigned fpga_event_get_event_count(int event)
{
    if (event < 0 || event >= FPGA_EVENT_COUNT)
        return 0;
    return event_count[event];
}

const char* fpga_event_get_event_as_str(int event)
{
    if (event < 0 || event >= FPGA_EVENT_COUNT)
        return "Unknown";
    return event_names[event];
}

void fpga_event_send_user_event(struct fpga_event_subscr* subscr)
{
    fpga_event_send_event(subscr, FPGA_EVENT_USER);
}

void fpga_event_send_event(struct fpga_event_subscr* subscr, int event)
{
    if (subscr == nullptr || subscr->queue == nullptr)
        return;
    post_2_queue(subscr->queue, event);
}
}
