// A named thread for class-based code, equipped and registered exactly like
// a KVOS task (painted stack, 64 KiB signal stack, kernel name, task dump).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>
#include <utility>

namespace kv {

class thread {
public:
    enum scheduler_policy : int {
        policy_invalid = 0,
        policy_round_robin = 1,
        policy_time_sharing = 2,
    };
    // Round-robin priorities: elevated is 20, high is 30, others give 0.
    enum scheduler_priority : int {
        priority_normal = 0,
        priority_elevated = 1,
        priority_high = 2,
    };

    class attributes {
    public:
        // Stack size 32768 (plus what the setter adds).
        attributes();
        ~attributes();
        attributes(const attributes&) = delete;
        attributes& operator=(const attributes&) = delete;

        // 0 keeps the size; otherwise one page plus max(bytes, 16384) plus
        // the thread-local block, rounded up to whole pages.
        void set_stack_size(unsigned bytes);
        unsigned get_stack_size() const;
        // Applied only when the process runs as root.
        void set_scheduler(scheduler_policy policy, scheduler_priority priority);
        void set_affinity(uint64_t mask);
        pthread_attr_t* native_handle() const { return attributes_.get(); }

    private:
        std::unique_ptr<pthread_attr_t> attributes_;
    };

    // What set_scheduler applies as root: a pure function of its arguments
    // and the system's round-robin range. Policy 0 throws EINVAL.
    struct scheduling {
        int policy;
        int priority;
    };
    static scheduling scheduling_for(scheduler_policy policy, scheduler_priority priority, int rr_min, int rr_max);

    thread() = default;

    template <typename Callable, typename... Args>
    thread(const std::string& name, const attributes& attrs, Callable&& callable, Args&&... args)
    {
        auto* function =
            new std::function<void()>(std::bind(std::forward<Callable>(callable), std::forward<Args>(args)...));
        create_thread(name, attrs, id_, function);
    }

    // A thread still held here ends the process.
    ~thread();
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;
    // An empty thread is only useful as the target of a move.
    thread(thread&& other) noexcept : id_(std::exchange(other.id_, none)) {}
    // Moving onto a thread that still holds one ends the process.
    thread& operator=(thread&& other) noexcept;

    // Takes ownership of `function`, also when creation fails (and throws).
    static void create_thread(const std::string& name, const attributes& attrs, unsigned long& id,
                              std::function<void()>* function);

    bool joinable() const { return id_ != none; }
    void join();
    void detach();
    pthread_t get_id() const { return id_; }
    pthread_t native_handle() const { return id_; }
    static unsigned hardware_concurrency();

private:
    static constexpr pthread_t none = static_cast<pthread_t>(-1);
    pthread_t id_ = none;
};

} // namespace kv
