// The DLL's version resource, as Windows, installers and the host's about
// boxes read it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "kit.h"

namespace {

using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

// The three functions are looked up at run time. The resource is copied into one block, and each
// query returns a pointer into that block, which must therefore outlive every value read from it.
TEST(Version, ResourceNamesTheLibraryItsVersionAndItsAuthor) {
    HMODULE version = LoadLibraryW(L"version.dll");
    ASSERT_NE(version, nullptr);
    auto size_of = reinterpret_cast<SizeFn>(
        reinterpret_cast<void*>(GetProcAddress(version, "GetFileVersionInfoSizeW")));
    auto info_of = reinterpret_cast<InfoFn>(
        reinterpret_cast<void*>(GetProcAddress(version, "GetFileVersionInfoW")));
    auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(version, "VerQueryValueW")));
    ASSERT_TRUE(size_of && info_of && query);

    const std::wstring file = kit::program_folder() + L"Wexlon.dll";
    const DWORD size = size_of(file.c_str(), nullptr);
    // Zero means that the file was not found or carries no version resource; either way there is
    // nothing to query.
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(info_of(file.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(query(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word is the major number and the low word the minor: 16 << 16 is 16.0. With the low
    // half 0 the full version is 16.0.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 16u << 16);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 16u << 16);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    auto value = [&](const wchar_t* name) {
        // The table key is the language 0409, US English, followed by the code page 04B0, which is
        // 1200, Unicode.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        wchar_t* text = nullptr;
        UINT units = 0;
        // A missing entry becomes visible text, so the comparison fails with a readable message
        // and no null pointer is followed.
        if (!query(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &units))
            return std::string("(missing)");
        return kit::utf8(reinterpret_cast<const char16_t*>(text));
    };
    EXPECT_EQ(value(L"FileVersion"), "16.0");
    EXPECT_EQ(value(L"ProductVersion"), "16.0");
    EXPECT_EQ(value(L"ProductName"), "Wexlon");
    EXPECT_EQ(value(L"FileDescription"), "Composant Inductance");
    EXPECT_EQ(value(L"CompanyName"), WEXLON_AUTHOR);
    EXPECT_EQ(value(L"LegalCopyright"), WEXLON_COPYRIGHT);
    EXPECT_EQ(value(L"OriginalFilename"), "Wexlon.dll");
    // Unloaded last, since the function pointers lead into this module.
    FreeLibrary(version);
}

}  // namespace
