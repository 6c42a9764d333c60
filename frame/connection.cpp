// PElectro: the host hands over its windows, its language and its list of
// loaded modules, in which the library finds the value library.
#include "frame/export_shell.h"
#include "frame/host_views.h"
#include "frame/reports.h"
#include "frame/state.h"

namespace wx {

namespace {

void connect(WxHandle app, WxHandle window, std::uint16_t language,
             HostModuleEntry* const* modules) {
    const HostArray<HostModuleEntry> list(modules);
    const std::int64_t count = list.size();
    for (std::int64_t i = 0; i < count; ++i) {
        const HostModuleEntry& entry = list.at(i);
        // An entry without a module ends the walk before its name is looked
        // at, even when it is the value library's own entry.
        if (entry.ModuleHandle == 0) {
            send_report(window, Report::ModuleWithoutHandle);
            return;
        }
        if (module_name_is(entry, u"valconv.dll")) {
            state::value_library.store(reinterpret_cast<WxHandle>(entry.ModuleHandle));
            break;
        }
    }
    state::app_handle.store(app);
    state::host_window.store(window);
    state::store_language(language);
}

}  // namespace

}  // namespace wx

WX_API void PElectro(WxHandle AppHandle, WxHandle Window, uint16_t Language,
                     HostModuleEntry* const* Modules) {
    wx::locked([&] { wx::connect(AppHandle, Window, Language, Modules); });
}
