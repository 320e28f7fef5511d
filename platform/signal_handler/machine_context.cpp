// Register dumps: ARM on the camera, x86-64 on a development PC.
#include "crash_dump.h"

#include "comcore/console_output.h"

#if defined(__arm__)

// The context fields are unsigned long, hence the casts to match %08x; on 32-bit ARM both types
// have the same width, so no bits are lost. FP is R11 and IP is R12, which completes the numbered
// registers.
void dump_registers(console_output* channel, const ucontext_t* context)
{
    const mcontext_t& m = context->uc_mcontext;
    con_out(channel, "Registers:\n");
    con_out(channel, "R0:     %08x R1:   %08x R2:    %08x R3:   %08x\n", (unsigned)m.arm_r0, (unsigned)m.arm_r1,
            (unsigned)m.arm_r2, (unsigned)m.arm_r3);
    con_out(channel, "R4:     %08x R5:   %08x R6:    %08x R7:   %08x\n", (unsigned)m.arm_r4, (unsigned)m.arm_r5,
            (unsigned)m.arm_r6, (unsigned)m.arm_r7);
    con_out(channel, "R8:     %08x R9:   %08x R10:   %08x FP:   %08x\n", (unsigned)m.arm_r8, (unsigned)m.arm_r9,
            (unsigned)m.arm_r10, (unsigned)m.arm_fp);
    con_out(channel, "PC:     %08x IP:   %08x SP:    %08x LR:   %08x\n", (unsigned)m.arm_pc, (unsigned)m.arm_ip,
            (unsigned)m.arm_sp, (unsigned)m.arm_lr);
    con_out(channel, "ERR:    %08x CPSR: %08x FAULT: %08x TRAP: %08x\n", (unsigned)m.error_code, (unsigned)m.arm_cpsr,
            (unsigned)m.fault_address, (unsigned)m.trap_no);
    con_out(channel, "OLDMSK: %08x\n", (unsigned)m.oldmask);
}

// In Thumb code this can be a multiple of 2 only, so a caller that reads words from it has to
// align it first.
uintptr_t context_program_counter(const ucontext_t* context)
{
    return context->uc_mcontext.arm_pc;
}

// A call leaves an address inside the calling function in the link register. After a jump through
// a bad pointer the program counter is of no use, but this value still leads to the code that made
// the call.
uintptr_t context_running_function(const ucontext_t* context)
{
    return context->uc_mcontext.arm_lr;
}

#elif defined(__x86_64__)

void dump_registers(console_output* channel, const ucontext_t* context)
{
    const greg_t* r = context->uc_mcontext.gregs;
    // greg_t is signed, so the value is converted to the unsigned type that %llx expects.
    auto v = [r](int i) { return static_cast<unsigned long long>(r[i]); };
    con_out(channel, "Registers:\n");
    con_out(channel, "RAX:    %016llx RBX: %016llx RCX: %016llx RDX: %016llx\n", v(REG_RAX), v(REG_RBX), v(REG_RCX),
            v(REG_RDX));
    con_out(channel, "RSI:    %016llx RDI: %016llx RBP: %016llx RSP: %016llx\n", v(REG_RSI), v(REG_RDI), v(REG_RBP),
            v(REG_RSP));
    con_out(channel, "R8:     %016llx R9:  %016llx R10: %016llx R11: %016llx\n", v(REG_R8), v(REG_R9), v(REG_R10),
            v(REG_R11));
    con_out(channel, "R12:    %016llx R13: %016llx R14: %016llx R15: %016llx\n", v(REG_R12), v(REG_R13), v(REG_R14),
            v(REG_R15));
    con_out(channel, "RIP:    %016llx EFL: %016llx ERR: %016llx TRAP: %016llx\n", v(REG_RIP), v(REG_EFL), v(REG_ERR),
            v(REG_TRAPNO));
    // CR2 holds the address of a page fault, to compare with the one reported for SIGSEGV.
    con_out(channel, "CR2:    %016llx OLDMSK: %016llx\n", v(REG_CR2), v(REG_OLDMASK));
}

uintptr_t context_program_counter(const ucontext_t* context)
{
    return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
}

// A call on x86-64 pushes its return address on the stack and no register keeps it, so the program
// counter is the best value the context offers.
uintptr_t context_running_function(const ucontext_t* context)
{
    return context_program_counter(context);
}

#else
#error "no register dump for this architecture"
#endif
