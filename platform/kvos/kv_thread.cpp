/*
 * Starts POSIX threads with the shared KVOS equipment and keeps each id in a movable owner.
 * Attributes collect the stack size and scheduling first; create_thread then passes the name and
 * callable to thread_wrapper in a heap record. The wrapper equips and registers the new thread,
 * runs the callable and undoes the setup. Failed pthread calls throw std::system_error, except in
 * destructors, which terminate.
 */
#include "kvos/kv_thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <sched.h>
#include <system_error>
#include <unistd.h>

#include "kvos/kv_system_error.h"
#include "kvos/kvos_task.h"
#include "thread_equipment.h"

namespace kv {

namespace {

// Carries the name and callable across pthread_create, which passes only one pointer; the new
// thread frees it.
struct ThreadStart {
    std::string name;
    std::function<void()>* function;
};

void* thread_wrapper(void* argument)
{
    auto* start = static_cast<ThreadStart*>(argument);
    // The registry shows this copy until the thread unregisters.
    std::string name = std::move(start->name);
    std::unique_ptr<std::function<void()>> function(start->function);
    delete start;

    void* signal_stack = kvos::detail::equip();
    kvos::detail::enter(name.c_str());
    // An exception that leaves the function ends the process, as the thread
    // has no one to report to.
    (*function)();
    // Destroys the callable and its bound arguments before the teardown, so their destructors
    // still run on a fully equipped thread.
    function.reset();
    kvos::detail::leave(signal_stack);
    return nullptr;
}

} // namespace

thread::attributes::attributes() : attributes_(std::make_unique<pthread_attr_t>())
{
    if (int error = pthread_attr_init(attributes_.get())) {
        attributes_.reset();
        detail::throw_system_error(error);
    }
    set_stack_size(KVOS_TASK_DEFAULT_STACK_SIZE);
}

thread::attributes::~attributes()
{
    if (pthread_attr_destroy(attributes_.get()) != 0)
        std::terminate();
}

void thread::attributes::set_stack_size(unsigned bytes)
{
    if (bytes == 0)
        return;
    // The same size as a KVOS task's, in whole pages.
    unsigned page = get_pagesize();
    // Adding page - 1 before the division rounds up: with 4096-byte pages, a request of 32768 and
    // a thread-local block of 5000, the sum 41864 becomes 11 pages, 45056 bytes.
    size_t size = (kvos_task_stack_size(bytes, page, kvos_static_tls_size()) + page - 1) / page * page;
    if (int error = pthread_attr_setstacksize(attributes_.get(), size))
        detail::throw_system_error(error);
}

unsigned thread::attributes::get_stack_size() const
{
    size_t size = 0;
    if (int error = pthread_attr_getstacksize(attributes_.get(), &size))
        detail::throw_system_error(error);
    return static_cast<unsigned>(size);
}

thread::scheduling thread::scheduling_for(scheduler_policy policy, scheduler_priority priority, int rr_min, int rr_max)
{
    if (policy == policy_invalid)
        detail::throw_system_error(EINVAL);
    if (policy != policy_round_robin)
        return {SCHED_OTHER, 0};
    int value = priority == priority_elevated ? 20 : priority == priority_high ? 30 : 0;
    // Clamps into the system's range: with 1 to 99, normal priority moves from 0 to 1, while 20
    // and 30 stay.
    value = std::max(value, rr_min);
    value = std::min(value, rr_max);
    return {SCHED_RR, value};
}

void thread::attributes::set_scheduler(scheduler_policy policy, scheduler_priority priority)
{
    // Without permission the call does nothing, so even policy_invalid raises no error then.
    if (!is_scheduler_changes_allowed())
        return;
    pthread_attr_t* attrs = attributes_.get();
    // By default a new thread inherits its creator's scheduling and ignores the policy and
    // priority set below.
    if (int error = pthread_attr_setinheritsched(attrs, PTHREAD_EXPLICIT_SCHED))
        detail::throw_system_error(error);
    int rr_min = 0;
    int rr_max = 0;
    if (policy == policy_round_robin) {
        rr_min = sched_get_priority_min(SCHED_RR);
        if (rr_min == -1)
            detail::throw_system_error(errno);
        rr_max = sched_get_priority_max(SCHED_RR);
        if (rr_max == -1)
            detail::throw_system_error(errno);
    }
    scheduling chosen = scheduling_for(policy, priority, rr_min, rr_max);
    // The policy goes first because glibc checks the priority against the policy already stored;
    // 20 would be refused under SCHED_OTHER.
    if (int error = pthread_attr_setschedpolicy(attrs, chosen.policy))
        detail::throw_system_error(error);
    sched_param param{};
    param.sched_priority = chosen.priority;
    if (int error = pthread_attr_setschedparam(attrs, &param))
        detail::throw_system_error(error);
}

void thread::attributes::set_affinity(uint64_t) {}

void thread::create_thread(const std::string& name, const attributes& attrs, unsigned long& id,
                           std::function<void()>* function)
{
    auto* start = new ThreadStart{name, function};
    pthread_t created;
    if (int error = pthread_create(&created, attrs.native_handle(), thread_wrapper, start)) {
        // The wrapper never ran, so the callable and the record still belong to this call.
        delete function;
        delete start;
        detail::throw_system_error(error);
    }
    // The new thread may already be running, so its callable cannot count on finding the id stored
    // here.
    id = created;
}

thread::~thread()
{
    if (joinable())
        std::terminate();
}

thread& thread::operator=(thread&& other) noexcept
{
    if (joinable())
        std::terminate();
    // Emptying the source leaves one owner, so the same thread is not joined or detached twice.
    id_ = std::exchange(other.id_, none);
    return *this;
}

void thread::join()
{
    if (int error = pthread_join(id_, nullptr))
        detail::throw_system_error(error);
    // Cleared only after success; after a failed join the object still counts as joinable.
    id_ = none;
}

void thread::detach()
{
    if (int error = pthread_detach(id_))
        detail::throw_system_error(error);
    id_ = none;
}

unsigned thread::hardware_concurrency()
{
    // sysconf gives -1 on failure, which becomes 0, meaning unknown.
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 0;
}

} // namespace kv
