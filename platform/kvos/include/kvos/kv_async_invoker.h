// A worker thread of its own for slow calls: callables queued with execute()
// run one at a time, in submission order, and each caller gets the future of
// its result. Destruction lets everything queued before it finish.
#pragma once

#include <cassert>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "kvos/kv_message_queue.h"
#include "kvos/kv_this_thread.h"
#include "kvos/kv_thread.h"

namespace kv {

// `Policy` selects how the worker is scheduled; 0 is the platform default.
template <int Policy = 0>
class async_invoker {
public:
    // The thread and the queue's mutex carry `name`; the thread starts here.
    explicit async_invoker(const std::string& name)
        : queue_(name), thd_(name, thread::attributes(), &async_invoker::run, this)
    {
    }

    ~async_invoker()
    {
        execute([this] { stop_ = true; });
        thd_.join();
    }
    async_invoker(const async_invoker&) = delete;
    async_invoker& operator=(const async_invoker&) = delete;

    // Never from the worker itself: it would wait for itself.
    template <typename F>
    auto execute(F&& f) -> std::future<std::invoke_result_t<F>>
    {
        assert(this_thread::get_id() != thd_.get_id());
        using Result = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(f));
        std::future<Result> result = task->get_future();
        queue_.push([task] { (*task)(); });
        return result;
    }

private:
    void run()
    {
        while (!stop_)
            queue_.pop()();
    }

    // Only the worker reads and writes it: the stop task sets it.
    bool stop_ = false;
    message_queue<std::function<void()>> queue_;
    thread thd_;
};

} // namespace kv
