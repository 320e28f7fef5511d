// Stacks of a thread: the painted stack for the stack-use figures and the
// alternate signal stack for the crash handler.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "eventlog/eventlog.h"
#include "kvos/kvos_affinity.h"
#include "kvos/kvos_task.h"
#include "thread_equipment.h"

namespace {

struct StackBounds {
    char* low = nullptr;
    size_t size = 0;
};

// glibc reports the usable stack: its lowest address already lies above the
// guard area.
StackBounds current_stack()
{
    StackBounds bounds;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return bounds;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
        bounds.low = static_cast<char*>(low);
        bounds.size = size;
    }
    pthread_attr_destroy(&attributes);
    return bounds;
}

// The words just below the stack pointer may still be in use by this very
// function (the x86-64 red zone), so painting stops short of them.
constexpr uintptr_t below_stack_pointer = 128 + 2 * sizeof(uint32_t);

__attribute__((noinline)) uintptr_t stack_pointer()
{
    // The caller's frame lies above this function's own frame address.
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

} // namespace

extern "C" {

unsigned get_pagesize(void)
{
    long size = sysconf(_SC_PAGESIZE);
    if (size <= 0) {
        eventlog("allocate_stack: Call to sysconf(_SC_PAGESIZE) failed. Setting pagesize to 4k.\n");
        return 4096;
    }
    return static_cast<unsigned>(size);
}

void* allocate_signal_stack(size_t size)
{
    size_t page = get_pagesize();
    size_t rounded = size == 0 ? page : (size + page - 1) / page * page;
    void* stack = nullptr;
    if (posix_memalign(&stack, page, rounded) != 0) {
        eventlog("Error: allocation of stack failed\n");
        return nullptr;
    }
    return stack;
}

void setup_signal_stack(void* stack, size_t size)
{
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = size;
    alternate.ss_flags = 0;
    if (!stack || sigaltstack(&alternate, nullptr) != 0)
        eventlog("Failed to setup alternate stack!\n");
}

void teardown_signal_stack(void)
{
    stack_t alternate{};
    alternate.ss_flags = SS_DISABLE;
    if (sigaltstack(&alternate, nullptr) != 0)
        eventlog("Failed to teardown alternate stack!\n");
}

void deallocate_signal_stack(void* stack)
{
    free(stack);
}

void init_thread_stack(void)
{
    // The second board's runtime does not paint stacks.
    if (KVOS_taskAffinityApplied())
        return;
    StackBounds bounds = current_stack();
    if (!bounds.low)
        return;
    // Everything below the stack pointer is unused at this point; nothing
    // that belongs to a live frame is written.
    uintptr_t end = stack_pointer() - below_stack_pointer;
    auto* word = reinterpret_cast<volatile uint32_t*>(bounds.low);
    auto* last = reinterpret_cast<volatile uint32_t*>(end & ~uintptr_t(3));
    while (word < last)
        *word++ = kvos::detail::stack_paint;
}

// Reads another thread's stack, live frames included: under AddressSanitizer
// the redzones of those frames are poisoned and may still hold paint, so the
// scan must not be instrumented.
__attribute__((no_sanitize_address)) unsigned long check_stack_usage(const kvos_task* task)
{
    if (!task->stack_low || task->stack_size == 0 || KVOS_taskAffinityApplied())
        return 0;
    const auto* word = static_cast<const uint32_t*>(task->stack_low);
    const auto* end = reinterpret_cast<const uint32_t*>(static_cast<const char*>(task->stack_low) + task->stack_size);
    if (*word != kvos::detail::stack_paint)
        return task->stack_size;
    while (word < end && *word == kvos::detail::stack_paint)
        ++word;
    return static_cast<unsigned long>(reinterpret_cast<const char*>(end) - reinterpret_cast<const char*>(word));
}
}

namespace kvos::detail {

void* equip()
{
    init_thread_stack();
    void* stack = allocate_signal_stack(signal_stack_size);
    setup_signal_stack(stack, signal_stack_size);
    return stack;
}

void enter(const char* name)
{
    // The kernel keeps 15 characters and refuses longer names outright.
    char kernel_name[16];
    strncpy(kernel_name, name, sizeof kernel_name - 1);
    kernel_name[sizeof kernel_name - 1] = '\0';
    pthread_setname_np(pthread_self(), kernel_name);
    StackBounds bounds = current_stack();
    registerTask(name, static_cast<int>(gettid()), pthread_self(), bounds.low, static_cast<unsigned>(bounds.size),
                 getClmData());
}

void leave(void* signal_stack)
{
    unregisterTask(static_cast<int>(gettid()), pthread_self());
    teardown_signal_stack();
    deallocate_signal_stack(signal_stack);
}

} // namespace kvos::detail
