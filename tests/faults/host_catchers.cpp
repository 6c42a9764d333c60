#include "host_catchers.h"

#include <windows.h>

#include "kit.h"

namespace catchers {

namespace {

volatile DWORD frame_caught_code = 0;

// The filter of the frame handler below: take errors only (severity bits
// 11), let C++ exceptions and notices pass.
extern "C" LONG faults_test_filter(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if ((code >> 30) != 3) return EXCEPTION_CONTINUE_SEARCH;
    frame_caught_code = code;
    return EXCEPTION_EXECUTE_HANDLER;
}

void run_call(void* call) { (*static_cast<const std::function<void()>*>(call))(); }

// A scope of this frame guarded by the C runtime's frame handler with the
// filter above: on an error inside the call the system unwinds every frame
// in between and resumes at the end of the scope, as a host's __except does.
// Only memory is read after the scope, since the compiler does not know the
// jump.
__attribute__((noinline)) DWORD call_in_frame_scope(void (*call)(void*), void* context) {
    frame_caught_code = 0;
    __asm__ __volatile__(
        "\t.l_faults_scope_start:\n"
        "\t.seh_handler __C_specific_handler, @except\n"
        "\t.seh_handlerdata\n"
        "\t.long 1\n"
        "\t.rva .l_faults_scope_start, .l_faults_scope_end, faults_test_filter, "
        ".l_faults_scope_end\n"
        "\t.text\n");
    call(context);
    __asm__ __volatile__("\tnop\n\t.l_faults_scope_end: nop\n");
    return frame_caught_code;
}

}  // namespace

const char* way_name(Way way) {
    switch (way) {
        case Way::VectoredUnwindingJump:
            return "vectored handler, unwinding longjmp";
        case Way::FrameHandler:
            return "frame-based handler";
        case Way::VectoredPlainJump:
            return "vectored handler, longjmp without unwinding";
    }
    return "?";
}

std::uint32_t catch_the_way(Way way, const std::function<void()>& call) {
    switch (way) {
        case Way::VectoredUnwindingJump:
            return kit::call_guarded(call).code;
        case Way::FrameHandler:
            return call_in_frame_scope(run_call, const_cast<std::function<void()>*>(&call));
        case Way::VectoredPlainJump:
            return kit::call_guarded_without_unwinding(call).code;
    }
    return 0;
}

}  // namespace catchers
