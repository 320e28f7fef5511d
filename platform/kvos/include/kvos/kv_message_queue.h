// An unbounded queue between threads: producers never block, pop waits for
// a value.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "kvos/kv_condition_variable.h"
#include "kvos/kv_mutex.h"

namespace kv {

template <typename T>
class message_queue {
public:
    explicit message_queue(const std::string& name) : mutex_(name) {}
    // The members go in reverse order: values still queued (never run),
    // then the condition, then the mutex.
    ~message_queue() = default;
    message_queue(const message_queue&) = delete;
    message_queue& operator=(const message_queue&) = delete;

    void push(T value)
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(value));
        condition_.notify_one();
    }

    T pop()
    {
        std::unique_lock lock(mutex_);
        while (queue_.empty())
            condition_.wait(lock);
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

    bool empty()
    {
        std::lock_guard lock(mutex_);
        return queue_.empty();
    }

private:
    kv::mutex mutex_;
    kv::condition_variable condition_;
    std::deque<T> queue_;
};

} // namespace kv
