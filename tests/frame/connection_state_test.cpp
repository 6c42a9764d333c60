// What PElectro stores and keeps, observed through the export that uses it
// without a language argument of its own: TypeCompoVisual shows the stored
// language in a variable inductor's unit, the stored value library in its
// range (or error 2 when it has none), and the stored host window as the
// window its error 2 goes to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit.h"

namespace {

const std::u16string kReport1 = u"0101;Wexlon.dll; Handle=0, error = 1";
const std::u16string kReport2 = u"0101;Wexlon.dll; StrVakToFloat=nil, error = 2";

std::uint64_t handle_of(WxHandle module) { return reinterpret_cast<std::uint64_t>(module); }

class ConnectionState : public ::testing::Test {
protected:
    kit::Library library;
    kit::HostWindow first, second, third;
    kit::GuardedBuffer<ComponentRecord> inductor{1};
    kit::GuardedBuffer<VisualRecord> visual{1};

    ConnectionState() {
        inductor[0] = kit::patterned<ComponentRecord>();
        inductor[0].Kind = WX_KIND_VARIABLE_INDUCTOR;
        kit::set_area_text(inductor[0].ValueText[0], u"10m");
        kit::set_area_text(inductor[0].ValueText[3], u"50");
    }

    void connect(kit::HostWindow& window, std::uint16_t language,
                 const std::vector<HostModuleEntry>& entries) {
        kit::CountedArray<HostModuleEntry> modules(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) modules[i] = entries[i];
        library.PElectro(nullptr, window.handle(), language, modules.ref());
    }

    HostModuleEntry value_library() const {
        return kit::module_entry(u"valconv.dll", handle_of(kit::value_library()));
    }

    // Shows the control; empty when the value library was not usable.
    std::u16string shown_unit() {
        visual[0] = kit::patterned<VisualRecord>();
        if (library.TypeCompoVisual(inductor.data(), visual.data(), 0) != 3) return u"";
        EXPECT_DOUBLE_EQ(visual[0].MaxValue, 0.01);
        return visual[0].UnitText;
    }

    void clear_windows() {
        first.clear();
        second.clear();
        third.clear();
    }
};

TEST_F(ConnectionState, LanguageIsStoredBySuccessfulCallsOnly) {
    connect(first, 25, {value_library()});
    EXPECT_EQ(kit::utf8(shown_unit()), kit::utf8(u"\u041D"));
    connect(first, 17, {value_library()});
    EXPECT_EQ(kit::utf8(shown_unit()), kit::utf8(u"H\u306E"));
    // Report 1: nothing of this call is stored.
    connect(second, 25, {kit::module_entry(u"a.dll", 0), value_library()});
    ASSERT_EQ(second.texts().size(), 1u);
    EXPECT_EQ(second.texts()[0], kReport1);
    EXPECT_EQ(kit::utf8(shown_unit()), kit::utf8(u"H\u306E"));
    // A number outside the thirteen languages is stored as it is and read
    // as English.
    connect(first, 3, {});
    EXPECT_EQ(kit::utf8(shown_unit()), "H");
}

TEST_F(ConnectionState, ValueLibraryIsKeptUntilAnotherIsFound) {
    EXPECT_EQ(shown_unit(), u"") << "before any connection";
    connect(first, 9, {kit::module_entry(u"host.exe", 0x400000)});
    EXPECT_EQ(shown_unit(), u"");
    connect(first, 9, {kit::module_entry(u"host.exe", 0x400000), value_library()});
    EXPECT_EQ(shown_unit(), u"H");
    // Later lists without it keep the handle found.
    connect(first, 9, {kit::module_entry(u"host.exe", 0x400000)});
    EXPECT_EQ(shown_unit(), u"H");
    connect(first, 9, {});
    EXPECT_EQ(shown_unit(), u"H");
    // A report 1 before its entry leaves it as well.
    connect(first, 9, {kit::module_entry(u"valconv.dll", 0)});
    EXPECT_EQ(shown_unit(), u"H");
    // The last one found counts, even a module without the conversion.
    connect(first, 9, {kit::module_entry(u"VALCONV.DLL", handle_of(kit::component_manager()))});
    clear_windows();
    EXPECT_EQ(shown_unit(), u"");
    ASSERT_EQ(first.texts().size(), 1u);
    EXPECT_EQ(first.texts()[0], kReport2);
}

TEST_F(ConnectionState, HostWindowIsReplacedOnEachSuccessfulCall) {
    const std::vector<HostModuleEntry> without = {kit::module_entry(u"host.exe", 0x400000)};
    struct Step {
        kit::HostWindow* connect_to;
        std::vector<HostModuleEntry> modules;
        kit::HostWindow* report_2_goes_to;
    };
    const std::vector<Step> steps = {
        {&first, without, &first},
        {&second, without, &second},
        // Report 1 goes to the window of the call, which is not stored.
        {&third, {kit::module_entry(u"a.dll", 0)}, &second},
        {&first, {}, &first},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        connect(*steps[i].connect_to, 9, steps[i].modules);
        clear_windows();
        EXPECT_EQ(shown_unit(), u"");
        for (kit::HostWindow* w : {&first, &second, &third}) {
            const auto texts = w->texts();
            if (w == steps[i].report_2_goes_to) {
                ASSERT_EQ(texts.size(), 1u);
                EXPECT_EQ(texts[0], kReport2);
            } else {
                EXPECT_TRUE(texts.empty());
            }
        }
    }
}

}  // namespace
