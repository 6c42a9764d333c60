// A test that leaves the library lock held for good runs its body in a
// process of its own: the test program starts itself again with only that
// test selected and a marker in the environment, and the child's exit code
// is the verdict.
#pragma once

#include <windows.h>

#include <string>

namespace child_process {

// True in the child started by exit_code_of_child(marker, ...).
inline bool is_child(const wchar_t* marker) {
    return GetEnvironmentVariableW(marker, nullptr, 0) != 0;
}

// Runs this program again with --gtest_filter=test_name and the marker set;
// the child's exit code, or -1 when it did not start or end within 30 s.
inline long exit_code_of_child(const wchar_t* marker, const wchar_t* test_name) {
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(program) + L"\" --gtest_filter=" + std::wstring(test_name);
    SetEnvironmentVariableW(marker, L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(marker, nullptr);
    if (!started) return -1;
    DWORD exit_code = 99;
    const bool ended = WaitForSingleObject(child.hProcess, 30000) == WAIT_OBJECT_0;
    GetExitCodeProcess(child.hProcess, &exit_code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return ended ? static_cast<long>(exit_code) : -1;
}

}  // namespace child_process
