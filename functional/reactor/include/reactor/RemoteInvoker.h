// The one way for another thread to run code on the reactor thread: a
// process-wide locked queue of jobs and an eventfd that wakes the reactor.
// Jobs run on the reactor thread one at a time in posting order.
#pragma once

#include <functional>

#include "reactor/Listener.h"
#include "reactor/RegisteredDescriptor.h"

class RemoteInvoker {
public:
    // One object per process: every object would share the queue.
    explicit RemoteInvoker(socklib::Listener& l);
    // The queue keeps its jobs; a later invoker runs them.
    ~RemoteInvoker();
    RemoteInvoker(const RemoteInvoker&) = delete;
    RemoteInvoker& operator=(const RemoteInvoker&) = delete;

    // From any thread, also before an invoker exists.
    static void enqueue(const std::function<void()>& job);

private:
    void action();

    velka::RegisteredDescriptor wakeup_;
};
