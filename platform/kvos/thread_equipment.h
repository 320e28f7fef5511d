// The equipment every thread of the program gets at its start, whichever
// wrapper started it (KVOS task or kv::thread).
#pragma once

#include <cstddef>

namespace kvos::detail {

constexpr size_t signal_stack_size = 0x10000;
constexpr unsigned stack_paint = 0xDADEFEE1u;

// Paints the stack and installs the alternate signal stack; returns the
// signal stack for leave().
void* equip();
// Sets the kernel name and enters the thread in the task registry; `name`
// must stay valid until leave().
void enter(const char* name);
// Removes the registry entry and the signal stack.
void leave(void* signal_stack);

} // namespace kvos::detail
