// Pieces of the exports' work, timed on their own: the module-list walk to
// the component manager's switch (the library's own code, compiled into
// this program), the look-ups in the value library, the string table, the
// regional settings, the language store and the critical section.
#include <windows.h>

#include <atomic>

#include "cases.h"
#include "frame/host_views.h"
#include "frame/state.h"
#include "model/manager_switch.h"

namespace bench {

namespace {

volatile std::uintptr_t sink;

Batch walk(Host& h, HostModuleEntry* const* modules) {
    return [&h, modules](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) {
            const wx::SwitchedElement e = wx::switched_element(
                wx::HostArray<HostModuleEntry>(modules), wx::HostArray<double>(h.blocks.ref()),
                wx::HostArray<ElementRecord>(h.elements.ref()), kInductor,
                wx::HostArray<ComponentRecord>(h.components.ref()), wx::kStepAdjustedBounds);
            sink = e.switch_on;
        }
    };
}

Batch proc_lookups(WxHandle module, std::vector<const char*> names) {
    return [module, names](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i)
            for (const char* name : names)
                sink = reinterpret_cast<std::uintptr_t>(
                    GetProcAddress(static_cast<HMODULE>(module), name));
    };
}

}  // namespace

std::vector<Share> shares(Host& h) {
    std::vector<Share> out;
    out.push_back({"module-list walk and switch, manager at entry 3", walk(h, h.modules.ref()),
                   "CalCompo request 2, inductor"});
    out.push_back({"module-list walk and switch, manager at entry 16",
                   walk(h, h.long_modules.ref()), "CalCompo request 2, inductor"});
    out.push_back({"value-library look-up (GetProcAddress StrVakToFloat)",
                   proc_lookups(h.value_library, {"StrVakToFloat"}),
                   "InitParCompo kind 0, GivenValues"});
    out.push_back({"both value-library look-ups",
                   proc_lookups(h.value_library, {"StrVakToFloat", "StrToStrVak"}),
                   "CtlValCompo kind 0"});
    const auto module = static_cast<HINSTANCE>(h.library.module());
    out.push_back({"string table, the 8 catalogue texts (LoadStringW)",
                   [module](std::int64_t n) {
                       for (std::int64_t i = 0; i < n; ++i)
                           for (UINT id = 9000; id < 9008; ++id) {
                               const wchar_t* text = nullptr;
                               sink = static_cast<std::uintptr_t>(
                                   LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0));
                           }
                   },
                   "GetCompo, English"});
    out.push_back({"decimal separator (GetLocaleInfoW)",
                   [](std::int64_t n) {
                       for (std::int64_t i = 0; i < n; ++i) {
                           wchar_t text[8] = {};
                           sink = static_cast<std::uintptr_t>(
                               GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, 8));
                       }
                   },
                   "CalCompo request 5, message appended"});
    // The library's store, and the sequentially consistent one it replaced
    // (an exchange: a full fence at every call).
    out.push_back({"language store (release, as the library stores it)",
                   [](std::int64_t n) {
                       for (std::int64_t i = 0; i < n; ++i)
                           wx::state::store_language(static_cast<std::uint16_t>(i));
                   },
                   "CalCompo request 2, inductor"});
    out.push_back({"language store (sequentially consistent atomic)",
                   [](std::int64_t n) {
                       static std::atomic<std::uint16_t> language{0};
                       for (std::int64_t i = 0; i < n; ++i)
                           language.store(static_cast<std::uint16_t>(i));
                   },
                   "CalCompo request 2, inductor"});
    out.push_back({"critical section, enter and leave uncontended",
                   [](std::int64_t n) {
                       for (std::int64_t i = 0; i < n; ++i) {
                           floor_enter();
                           floor_leave();
                       }
                   },
                   "CalCompo request 2, inductor"});
    return out;
}

}  // namespace bench
