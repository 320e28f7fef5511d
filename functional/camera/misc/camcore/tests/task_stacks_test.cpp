// Every task the camera starts gets the stack it asks for in this program,
// whose libraries bring their thread-local data along: glibc takes that
// block from each thread's stack and refuses a thread whose stack cannot
// hold it, so a task with a small stack would silently never run.
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "kvos/kv_thread.h"
#include "kvos/kvos_task.h"

namespace {

void mark_ran(void* argument)
{
    static_cast<std::atomic<bool>*>(argument)->store(true);
}

TEST(CameraTaskStacks, EveryTaskOfTheCameraStartsWithTheStackItAsksFor)
{
    const struct {
        const char* name;
        unsigned stack;
    } tasks[] = {
        {"LedTask", 8000},
        {"OSD manager", 0x40000},
        {"PeripheralPairing", 0x20000},
        {"FpgaEvent", 0x20000},
        {"KvshelldT", 64 * 1024},
        {"kvshell client", 128 * 1024},
        {"default", KVOS_TASK_DEFAULT_STACK_SIZE},
    };
    for (const auto& task : tasks) {
        std::atomic<bool> ran{false};
        KVOS_taskAttr* attributes = KVOS_taskAttrCreate();
        KVOS_taskAttrSetJoinable(attributes);
        KVOS_taskAttrSetStackSize(attributes, task.stack);
        const KVOS_task handle = KVOS_taskCreate(task.name, mark_ran, &ran, attributes);
        KVOS_taskAttrDestroy(attributes);
        ASSERT_NE(handle, 0u) << task.name << " with " << task.stack << " bytes of stack";
        KVOS_taskJoin(handle);
        EXPECT_TRUE(ran) << task.name;
    }
    // The threads started with the default attributes (the pairing wait,
    // the reactor's heartbeat monitor) and the download engine's.
    for (unsigned stack : {0u, 0x40000u}) {
        kv::thread::attributes attributes;
        attributes.set_stack_size(stack);
        std::atomic<bool> ran{false};
        kv::thread thread("stack-check", attributes, [&ran] { ran = true; });
        thread.join();
        EXPECT_TRUE(ran) << stack;
    }
}

} // namespace
