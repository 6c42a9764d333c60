// TypeCompoVisual takes no lock: it must run while another thread holds the
// library lock. A PElectro that reports to a window of this thread holds the
// lock until this thread answers, which it does only after the checks.
#include <gtest/gtest.h>
#include <windows.h>

#include "kit.h"

namespace {

LRESULT CALLBACK silent_host(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WX_MSG_GET_BUFFER) return 0;  // no buffer: the report is dropped
    return DefWindowProcW(window, message, wparam, lparam);
}

struct Call {
    kit::Library* library;
    HWND window;
};

DWORD WINAPI report_one(void* param) {
    auto* call = static_cast<Call*>(param);
    kit::CountedArray<HostModuleEntry> modules(1);
    modules[0] = kit::module_entry(u"a.dll", 0);  // report 1, sent under the lock
    call->library->PElectro(nullptr, call->window, 9, modules.ref());
    return 0;
}

DWORD WINAPI take_lock(void* param) {
    static_cast<kit::Library*>(param)->PElectro(nullptr, nullptr, 9, nullptr);
    return 0;
}

TEST(AdjustmentControlLock, RunsWhileAnotherThreadHoldsTheLibraryLock) {
    kit::Library library;
    WNDCLASSW type = {};
    type.lpfnWndProc = silent_host;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"SilentHost";
    RegisterClassW(&type);
    HWND window = CreateWindowExW(0, L"SilentHost", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  type.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    Call call{&library, window};
    HANDLE holder = CreateThread(nullptr, 0, report_one, &call, 0, nullptr);
    // Wait until the holder is inside its send, with the lock held.
    for (int i = 0; i < 500 && (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) == 0; ++i)
        Sleep(10);
    ASSERT_NE(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE, 0u);

    // An export that takes the lock waits...
    HANDLE waiter = CreateThread(nullptr, 0, take_lock, &library, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(waiter, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    // ...while TypeCompoVisual does not. Without a value library it reports
    // error 2 to no window and returns 0.
    ComponentRecord component = kit::patterned<ComponentRecord>();
    component.Kind = WX_KIND_VARIABLE_INDUCTOR;
    VisualRecord visual = kit::patterned<VisualRecord>();
    std::uint8_t result = 0xFF;
    EXPECT_TRUE(kit::finishes_on_other_thread(
        [&] { result = library.TypeCompoVisual(&component, &visual, 0); }, 2000));
    EXPECT_EQ(result, 0);

    // Answer the report; both threads then finish.
    for (HANDLE thread : {holder, waiter}) {
        do {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        } while (MsgWaitForMultipleObjects(1, &thread, FALSE, 5000, QS_ALLINPUT) ==
                 WAIT_OBJECT_0 + 1);
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    DestroyWindow(window);
}

}  // namespace
