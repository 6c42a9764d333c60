// CalCompo and CalOpera store their language argument first thing, on every
// call, whatever the call does afterwards. The stored language shows in the
// unit that TypeCompoVisual gives a variable inductor, which takes no
// language of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "step_host.h"

namespace {

using steptest::StepHost;

std::u16string stored_language_unit(StepHost& host) {
    ComponentRecord inductor = kit::patterned<ComponentRecord>();
    inductor.Kind = WX_KIND_VARIABLE_INDUCTOR;
    kit::set_area_text(inductor.ValueText[0], u"10m");
    kit::set_area_text(inductor.ValueText[3], u"50");
    VisualRecord visual = kit::patterned<VisualRecord>();
    EXPECT_EQ(host.library.TypeCompoVisual(&inductor, &visual, 0), 3);
    return visual.UnitText;
}

TEST(StoredLanguage, EveryStepAndOperatingCallStoresItsLanguage) {
    OperatingRecord record{};
    const std::vector<std::pair<const char*, std::function<void(StepHost&)>>> calls = {
        {"CalCompo, request 0", [](StepHost& h) { h.calc(0, 25); }},
        {"CalCompo, request 3", [](StepHost& h) { h.calc(3, 25); }},
        {"CalCompo, element of another type",
         [](StepHost& h) {
             h.element().ElementType = 7;
             h.calc(2, 25);
         }},
        {"CalCompo raising the failure",
         [](StepHost& h) {
             h.element_index = 99;
             EXPECT_TRUE(kit::raises_failure([&] { h.calc(2, 25); }));
         }},
        {"CalOpera", [&](StepHost& h) { h.opera(&record, 25); }},
        {"CalOpera raising the failure",
         [&](StepHost& h) {
             h.element_index = 99;
             EXPECT_TRUE(kit::raises_failure([&] { h.opera(&record, 25); }));
         }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        StepHost host;
        kit::CountedArray<HostModuleEntry> modules(1);
        modules[0] = kit::module_entry(u"valconv.dll",
                                       reinterpret_cast<std::uint64_t>(kit::value_library()));
        host.library.PElectro(nullptr, nullptr, 9, modules.ref());
        ASSERT_EQ(stored_language_unit(host), u"H");
        call(host);
        EXPECT_EQ(kit::utf8(stored_language_unit(host)), kit::utf8(u"\u041D"));
    }
}

}  // namespace
