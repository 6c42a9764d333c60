// What becomes of the library when the host's report window procedure does
// not return normally. The library sends its reports with SendMessageW while
// it holds its lock; a window that belongs to the calling thread has its
// procedure called right there, inside the locked call:
//  - a C++ exception thrown from the procedure unwinds into the library,
//    which turns it into its failure and leaves the lock;
//  - a thread that ends inside the procedure ends inside the locked call:
//    a critical section has no owner's death to notice, so the lock stays
//    with the dead thread and every other thread's call waits for good.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "child_process.h"
#include "kit.h"

namespace {

enum class ProcedureEnd { Throws, EndsThread };
ProcedureEnd procedure_end = ProcedureEnd::Throws;

LRESULT CALLBACK ending_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WX_MSG_GET_BUFFER) {
        if (procedure_end == ProcedureEnd::EndsThread) ExitThread(7);
        throw std::runtime_error("the host's window procedure gave up");
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A message-only window of the calling thread with the procedure above.
HWND window_of_this_thread() {
    static const ATOM registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ending_procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"WexlonEndingReports";
        return RegisterClassW(&wc);
    }();
    EXPECT_NE(registered, 0);
    return CreateWindowExW(0, L"WexlonEndingReports", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Connects with the given window and asks for a report (5: values asked for
// from GivenValues, none given).
void connect_and_report(kit::Library& library, HWND window) {
    kit::CountedArray<HostModuleEntry> modules(2);
    modules[0] =
        kit::module_entry(u"valconv.dll", reinterpret_cast<std::uint64_t>(kit::value_library()));
    library.PElectro(nullptr, window, 9, modules.ref());
    kit::CountedArray<ComponentRecord> components(1);
    kit::CountedArray<ElementRecord> elements(1);
    std::uint16_t slot = 0, counter = 0;
    library.InitParCompo(0, 0, &slot, components.ref(), elements.ref(), 0, &counter, 0, 9, nullptr,
                         1);
}

bool lock_is_free(kit::Library& library, unsigned timeout_ms) {
    return kit::finishes_on_other_thread(
        [&library] {
            WxChar catalogue[WX_CATALOGUE_CAPACITY];
            library.GetCompo(catalogue, WX_CATALOGUE_CAPACITY, 9, 0);
        },
        timeout_ms);
}

TEST(ReportProcedure, ACppExceptionFromTheProcedureArrivesAsTheLibrarysFailure) {
    kit::Library library;
    procedure_end = ProcedureEnd::Throws;
    const HWND window = window_of_this_thread();
    ASSERT_NE(window, nullptr);
    const kit::Caught caught = kit::call_guarded([&] { connect_and_report(library, window); });
    EXPECT_EQ(caught.outcome, kit::Outcome::Raised) << kit::outcome_name(caught.outcome);
    EXPECT_EQ(caught.code, WX_FAILURE_CODE);
    EXPECT_TRUE(lock_is_free(library, 3000));
    DestroyWindow(window);
}

constexpr wchar_t kEndingThreadChild[] = L"WEXLON_REPORT_PROCEDURE_ENDS_THREAD";

DWORD WINAPI reporting_thread(void* library) {
    connect_and_report(*static_cast<kit::Library*>(library), window_of_this_thread());
    return 0;  // never reached: the procedure ends the thread
}

// Run in a process of its own, where the lock then stays held for good.
TEST(ReportProcedure, AThreadThatEndsInsideTheProcedureKeepsTheLockForGood) {
    if (child_process::is_child(kEndingThreadChild)) {
        kit::Library library;
        procedure_end = ProcedureEnd::EndsThread;
        HANDLE thread = CreateThread(nullptr, 0, reporting_thread, &library, 0, nullptr);
        const bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        const bool held = !lock_is_free(library, 1000);
        std::fprintf(stderr, "child: thread ended %d with code %lu, lock held for others %d\n",
                     ended, code, held);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), ended && code == 7 && held ? 0 : 1);
    }
    EXPECT_EQ(child_process::exit_code_of_child(
                  kEndingThreadChild,
                  L"ReportProcedure.AThreadThatEndsInsideTheProcedureKeepsTheLockForGood"),
              0);
}

}  // namespace
