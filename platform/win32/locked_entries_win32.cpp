// The entries of the step exports, CalCompo and CalOpera (see
// frame/locked_entry.h). Each is a frame of its own making, so that its
// unwind data can name wx_leave_lock_on_unwind (seam_win32.cpp) and its
// body forwards nothing but one pointer:
//
//   store the four register arguments into the home area the caller
//   reserved, take LibraryLock, call core(&argument slot 0), leave the lock,
//   return the core's value.
//
// A broken limit is raised only after the frame is gone: its second
// epilogue ends in a jump to raise_failure, whose return address is then the
// host's own. The handler never sees that raise, so a hold the thread had
// before the call (the lock is re-entrant) stays when the host unwinds.
//
// The symbols below are the mangled names of wx::platform::library_lock and
// wx::platform::raise_failure(); a wrong one fails the link.

// clang-format off
__asm__(
    ".macro WX_LOCKED_ENTRY name, core\n"
    "  .text\n"
    "  .globl \\name\n"
    "  .def \\name; .scl 2; .type 32; .endef\n"
    "  .p2align 4\n"
    "\\name:\n"
    "  .seh_proc \\name\n"
    "  movq %rcx, 8(%rsp)\n"
    "  movq %rdx, 16(%rsp)\n"
    "  movq %r8, 24(%rsp)\n"
    "  movq %r9, 32(%rsp)\n"
    "  pushq %rbx\n"
    "  .seh_pushreg %rbx\n"
    "  subq $32, %rsp\n"
    "  .seh_stackalloc 32\n"
    "  .seh_endprologue\n"
    "  leaq _ZN2wx8platform12library_lockE(%rip), %rcx\n"
    "  call *__imp_EnterCriticalSection(%rip)\n"
    // Slot 0 lies above the return address, the pushed rbx and the 32 bytes.
    "  leaq 48(%rsp), %rcx\n"
    "  call \\core\n"
    "  movl %eax, %ebx\n"
    "  leaq _ZN2wx8platform12library_lockE(%rip), %rcx\n"
    "  call *__imp_LeaveCriticalSection(%rip)\n"
    // The outcome: the value in al, the failed flag in ah.
    "  movl %ebx, %eax\n"
    "  testb %ah, %ah\n"
    "  jnz 1f\n"
    "  addq $32, %rsp\n"
    "  popq %rbx\n"
    "  ret\n"
    "1:\n"
    "  addq $32, %rsp\n"
    "  popq %rbx\n"
    "  jmp _ZN2wx8platform13raise_failureEv\n"
    "  .seh_handler wx_leave_lock_on_unwind, @unwind, @except\n"
    "  .seh_handlerdata\n"
    "  .text\n"
    "  .seh_endproc\n"
    "  .section .drectve\n"
    "  .ascii \" -export:\\\"\\name\\\"\"\n"
    "  .text\n"
    ".endm\n"
    "WX_LOCKED_ENTRY CalCompo, wx_step_locked\n"
    "WX_LOCKED_ENTRY CalOpera, wx_operating_values_locked\n");
// clang-format on
