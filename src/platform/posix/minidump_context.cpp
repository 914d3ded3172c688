// The calling thread's own registers in the x64 CONTEXT layout, for a dump that describes the
// thread that asked for it. The state is the caller's just after the call returns: rip is the
// return address and rsp points above it, so unwinding starts in the caller.
#include <cstddef>

#include "platform/posix/minidump_job.h"

namespace tessel::platform::minidump {

static_assert(offsetof(CONTEXT, Rax) == 120 && offsetof(CONTEXT, R15) == 240 &&
              offsetof(CONTEXT, Rip) == 248 && offsetof(CONTEXT, FltSave) == 256 &&
              offsetof(CONTEXT, ContextFlags) == 48 && offsetof(CONTEXT, MxCsr) == 52 &&
              offsetof(CONTEXT, SegCs) == 56 && offsetof(CONTEXT, EFlags) == 68,
              "the offsets the code below stores at");

#if defined(__x86_64__)
__asm__(
    ".pushsection .text\n"
    ".globl tessel_capture_context\n"
    ".hidden tessel_capture_context\n"
    ".type tessel_capture_context, @function\n"
    "tessel_capture_context:\n"
    ".cfi_startproc\n"
    "  movq %rax, 120(%rdi)\n"
    "  movq %rcx, 128(%rdi)\n"
    "  movq %rdx, 136(%rdi)\n"
    "  movq %rbx, 144(%rdi)\n"
    "  leaq 8(%rsp), %rax\n"
    "  movq %rax, 152(%rdi)\n"
    "  movq %rbp, 160(%rdi)\n"
    "  movq %rsi, 168(%rdi)\n"
    "  movq %rdi, 176(%rdi)\n"
    "  movq %r8, 184(%rdi)\n"
    "  movq %r9, 192(%rdi)\n"
    "  movq %r10, 200(%rdi)\n"
    "  movq %r11, 208(%rdi)\n"
    "  movq %r12, 216(%rdi)\n"
    "  movq %r13, 224(%rdi)\n"
    "  movq %r14, 232(%rdi)\n"
    "  movq %r15, 240(%rdi)\n"
    "  movq (%rsp), %rax\n"
    "  movq %rax, 248(%rdi)\n"
    "  fxsave64 256(%rdi)\n"
    "  stmxcsr 52(%rdi)\n"
    "  pushfq\n"
    ".cfi_adjust_cfa_offset 8\n"
    "  popq %rax\n"
    ".cfi_adjust_cfa_offset -8\n"
    "  movl %eax, 68(%rdi)\n"
    "  movw %cs, 56(%rdi)\n"
    "  movw %ds, 58(%rdi)\n"
    "  movw %es, 60(%rdi)\n"
    "  movw %fs, 62(%rdi)\n"
    "  movw %gs, 64(%rdi)\n"
    "  movw %ss, 66(%rdi)\n"
    "  movl $0x10000f, 48(%rdi)\n"
    "  movq 120(%rdi), %rax\n"
    "  ret\n"
    ".cfi_endproc\n"
    ".size tessel_capture_context, .-tessel_capture_context\n"
    ".popsection\n");
#else
#error "the minidump writer knows the x86-64 registers only"
#endif

}  // namespace tessel::platform::minidump
