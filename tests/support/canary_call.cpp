#include "tests/support/canary_call.h"

#include <cstdlib>

// rbx, rsi, rdi and r12 hold fn, args, seen and the canaries across the
// call; both conventions keep rbx and r12 for the caller, Windows rsi and
// rdi too.
#if defined(__x86_64__) && defined(_WIN32)
// rcx fn, rdx args, r8 canaries, r9 seen. Four arguments in registers, the
// other four on the stack above the 32-byte shadow area. The caller's
// xmm6-xmm15 are saved at 64(%rsp) and put back.
__asm__(R"(
    .text
    .globl qvxtestCallWithCanaries
    .def qvxtestCallWithCanaries; .scl 2; .type 32; .endef
qvxtestCallWithCanaries:
    pushq %rbp
    movq %rsp, %rbp
    pushq %rbx
    pushq %rsi
    pushq %rdi
    pushq %r12
    subq $224, %rsp
    movdqu %xmm6, 64(%rsp)
    movdqu %xmm7, 80(%rsp)
    movdqu %xmm8, 96(%rsp)
    movdqu %xmm9, 112(%rsp)
    movdqu %xmm10, 128(%rsp)
    movdqu %xmm11, 144(%rsp)
    movdqu %xmm12, 160(%rsp)
    movdqu %xmm13, 176(%rsp)
    movdqu %xmm14, 192(%rsp)
    movdqu %xmm15, 208(%rsp)
    movq %rcx, %rbx
    movq %rdx, %rsi
    movq %r9, %rdi
    movq 32(%rsi), %rax
    movq %rax, 32(%rsp)
    movq 40(%rsi), %rax
    movq %rax, 40(%rsp)
    movq 48(%rsi), %rax
    movq %rax, 48(%rsp)
    movq 56(%rsi), %rax
    movq %rax, 56(%rsp)
    movdqu 0(%r8), %xmm6
    movdqu 16(%r8), %xmm7
    movdqu 32(%r8), %xmm8
    movdqu 48(%r8), %xmm9
    movdqu 64(%r8), %xmm10
    movdqu 80(%r8), %xmm11
    movdqu 96(%r8), %xmm12
    movdqu 112(%r8), %xmm13
    movdqu 128(%r8), %xmm14
    movdqu 144(%r8), %xmm15
    movq 0(%rsi), %rcx
    movq 8(%rsi), %rdx
    movq 16(%rsi), %r8
    movq 24(%rsi), %r9
    call *%rbx
    movdqu %xmm6, 0(%rdi)
    movdqu %xmm7, 16(%rdi)
    movdqu %xmm8, 32(%rdi)
    movdqu %xmm9, 48(%rdi)
    movdqu %xmm10, 64(%rdi)
    movdqu %xmm11, 80(%rdi)
    movdqu %xmm12, 96(%rdi)
    movdqu %xmm13, 112(%rdi)
    movdqu %xmm14, 128(%rdi)
    movdqu %xmm15, 144(%rdi)
    movdqu 64(%rsp), %xmm6
    movdqu 80(%rsp), %xmm7
    movdqu 96(%rsp), %xmm8
    movdqu 112(%rsp), %xmm9
    movdqu 128(%rsp), %xmm10
    movdqu 144(%rsp), %xmm11
    movdqu 160(%rsp), %xmm12
    movdqu 176(%rsp), %xmm13
    movdqu 192(%rsp), %xmm14
    movdqu 208(%rsp), %xmm15
    addq $224, %rsp
    popq %r12
    popq %rdi
    popq %rsi
    popq %rbx
    popq %rbp
    ret
)");
#elif defined(__x86_64__)
// rdi fn, rsi args, rdx canaries, rcx seen. Six arguments in registers,
// the other two on the stack. Every vector register is the callee's here.
__asm__(R"(
    .text
    .globl qvxtestCallWithCanaries
    .type qvxtestCallWithCanaries, @function
qvxtestCallWithCanaries:
    pushq %rbp
    movq %rsp, %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    subq $16, %rsp
    movq %rdi, %rbx
    movq %rsi, %r12
    movq %rcx, %r13
    movq 48(%r12), %rax
    movq %rax, 0(%rsp)
    movq 56(%r12), %rax
    movq %rax, 8(%rsp)
    movdqu 0(%rdx), %xmm6
    movdqu 16(%rdx), %xmm7
    movdqu 32(%rdx), %xmm8
    movdqu 48(%rdx), %xmm9
    movdqu 64(%rdx), %xmm10
    movdqu 80(%rdx), %xmm11
    movdqu 96(%rdx), %xmm12
    movdqu 112(%rdx), %xmm13
    movdqu 128(%rdx), %xmm14
    movdqu 144(%rdx), %xmm15
    movq 0(%r12), %rdi
    movq 8(%r12), %rsi
    movq 16(%r12), %rdx
    movq 24(%r12), %rcx
    movq 32(%r12), %r8
    movq 40(%r12), %r9
    call *%rbx
    movdqu %xmm6, 0(%r13)
    movdqu %xmm7, 16(%r13)
    movdqu %xmm8, 32(%r13)
    movdqu %xmm9, 48(%r13)
    movdqu %xmm10, 64(%r13)
    movdqu %xmm11, 80(%r13)
    movdqu %xmm12, 96(%r13)
    movdqu %xmm13, 112(%r13)
    movdqu %xmm14, 128(%r13)
    movdqu %xmm15, 144(%r13)
    addq $16, %rsp
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size qvxtestCallWithCanaries, .-qvxtestCallWithCanaries
)");
#else
// No harness here (kHasCanaryCall is false); the tests skip before calling.
extern "C" uint64_t qvxtestCallWithCanaries(const void*, const uint64_t*, const qvxtest::XmmBank*,
                                            qvxtest::XmmBank*) {
    std::abort();
}
#endif
