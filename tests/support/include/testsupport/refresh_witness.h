// Waits for a task that calls registered refresh callbacks in turn (the OSD
// manager) to finish whole passes: a witness entry is added after the
// entries under test and the wait ends once it has been called `passes`
// times, so every earlier entry has been refreshed since.
#pragma once

#include <condition_variable>
#include <mutex>

namespace testsupport {

using RefreshFn = void (*)(void* context, int* remove);
using DestroyFn = void (*)(void* context);
using AddWindowFn = int (*)(RefreshFn refresh, DestroyFn destroy, void* context);

// False when the witness could not be added.
inline bool wait_for_refresh_passes(AddWindowFn add, int passes = 2)
{
    struct Witness {
        std::mutex m;
        std::condition_variable cv;
        int passes = 0;
        int wanted = 0;
    } w;
    w.wanted = passes;
    RefreshFn tick = [](void* c, int* remove) {
        auto* witness = static_cast<Witness*>(c);
        std::lock_guard lock(witness->m);
        if (++witness->passes == witness->wanted)
            *remove = 1;
        witness->cv.notify_all();
    };
    if (!add(tick, nullptr, &w))
        return false;
    std::unique_lock lock(w.m);
    w.cv.wait(lock, [&] { return w.passes >= w.wanted; });
    return true;
}

} // namespace testsupport
