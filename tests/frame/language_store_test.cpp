// Which exports store their language argument into the library's language,
// and when: before a broken limit is found, but not after a report that the
// value library lacks a function.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "kit.h"

// The program's own module stands in for a value library that has
// StrVakToFloat but no StrToStrVak.
extern "C" __declspec(dllexport) double StrVakToFloat(const char16_t*) { return 1.0; }

namespace {

// The tests tell which language is stored by the unit text alone, so these two languages must have
// different unit texts. kConnected is what a connection stores; kCalled is what the export under
// test is given.
constexpr std::uint16_t kConnected = 25;  // Russian: its unit text is "Н"
constexpr std::uint16_t kCalled = 17;     // Japanese: "Hの"

// One export call and its expected effects. The call takes the language as a parameter, so the
// test decides what is passed. raises separates the library's failure from a normal return, and
// stores says whether that language must have replaced the connected one.
struct StoreCase {
    const char* what;
    std::function<void(kit::Library&, std::uint16_t)> call;
    bool raises;
    bool stores;
};

class LanguageStore : public ::testing::Test {
protected:
    kit::Library library;
    kit::CountedArray<HostModuleEntry> modules{1};

    // Puts the given module in as valconv.dll and connects with kConnected. Connecting stores the
    // language, so this also undoes whatever an earlier call stored.
    void connect(WxHandle value_library) {
        modules[0] =
            kit::module_entry(u"valconv.dll", reinterpret_cast<std::uint64_t>(value_library));
        library.PElectro(nullptr, nullptr, kConnected, modules.ref());
    }
};

// Every row here expects its language to be stored, even where the call then fails. The case that
// keeps the old language needs another value library and has its own test below.
TEST_F(LanguageStore, EachExportStoresItsLanguageAsItsRuleSays) {
    kit::GuardedBuffer<WxChar> text(64);
    // Null arrays have no elements, so even index 0 in the MakeCompo, CalCompo and CalOpera rows
    // lies outside them.
    kit::NullArray<ComponentRecord> no_components;
    kit::NullArray<ElementRecord> no_elements;
    kit::NullArray<HostModuleEntry> no_modules;
    kit::NullArray<double> no_values;
    double number = 0;
    std::uint8_t flag = 0;
    std::uint16_t behaviour = 0;
    auto operating = kit::patterned<OperatingRecord>();

    const std::vector<StoreCase> cases = {
        {"GetCompo with capacity 0",
         [&](kit::Library& l, std::uint16_t lang) { l.GetCompo(text.data(), 0, lang, 0); }, true,
         true},
        {"GetValCompo with capacity 0",
         [&](kit::Library& l, std::uint16_t lang) { l.GetValCompo(text.data(), 0, 0, lang); }, true,
         true},
        {"GetValCompo for kind 7",
         [&](kit::Library& l, std::uint16_t lang) { l.GetValCompo(text.data(), 64, 7, lang); },
         false, true},
        {"CtlValCompo with too short a list",
         [&](kit::Library& l, std::uint16_t lang) {
             // Kind 0 needs three values and this list has one, so the check runs out of entries
             // and raises. copy() adds no NUL, hence the separate write after it.
             std::u16string values = u"1m;";
             values.copy(text.data(), values.size());
             text[values.size()] = 0;
             l.CtlValCompo(text.data(), 64, 0, lang);
         },
         true, true},
        {"PrintCompo with a negative line",
         [&](kit::Library& l, std::uint16_t lang) {
             l.PrintCompo(0, text.data(), 64, -1, lang, 0, &number, &number, &flag);
         },
         true, true},
        {"MakeCompo outside the components",
         [&](kit::Library& l, std::uint16_t lang) {
             l.MakeCompo(0, 0, no_components.ref(), 0, 0, 0, lang);
         },
         true, true},
        {"CalCompo outside the elements",
         [&](kit::Library& l, std::uint16_t lang) {
             l.CalCompo(2, no_components.ref(), no_elements.ref(), lang, no_modules.ref(), 0,
                        no_values.ref(), no_values.ref(), &number, no_values.ref(), 0,
                        no_values.ref(), 0, 0.0, 0, 1e-6, 0, text.data(), 10, 0, &behaviour,
                        no_values.ref());
         },
         true, true},
        {"CalOpera outside the elements",
         [&](kit::Library& l, std::uint16_t lang) {
             l.CalOpera(no_components.ref(), no_elements.ref(), 0, 0, lang, no_modules.ref(), 0, 0,
                        &operating, 0, 0, 0, 0, 0, 0, no_values.ref());
         },
         true, true},
    };

    // Learns both unit texts from direct connections first. If they were equal, the comparison in
    // the loop could not tell a stored language from a kept one, so the test stops there.
    connect(kit::value_library());
    const std::u16string connected = kit::active_language_unit(library);
    library.PElectro(nullptr, nullptr, kCalled, modules.ref());
    const std::u16string called = kit::active_language_unit(library);
    ASSERT_NE(connected, called);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous row left kCalled stored. Without a new connection, a row that stored
        // nothing would still seem to have done so.
        connect(kit::value_library());
        // The guard turns a raised failure into an outcome, so the stored language can still be
        // read afterwards.
        const kit::Caught caught = kit::call_guarded([&] { c.call(library, kCalled); });
        EXPECT_EQ(caught.outcome, c.raises ? kit::Outcome::Raised : kit::Outcome::Returned)
            << kit::outcome_name(caught.outcome);
        EXPECT_EQ(kit::active_language_unit(library), c.stores ? called : connected);
    }
}

TEST_F(LanguageStore, CheckWithoutStrToStrVakReportsAndKeepsTheLanguage) {
    kit::HostWindow window;
    // A null name gives the handle of the running program, whose only conversion is StrVakToFloat.
    // The first look-up therefore succeeds and the second fails.
    modules[0] = kit::module_entry(u"valconv.dll",
                                   reinterpret_cast<std::uint64_t>(GetModuleHandleW(nullptr)));
    // Unlike connect(), this passes a window, because the test has to read the report.
    library.PElectro(nullptr, window.handle(), kConnected, modules.ref());
    const std::u16string connected = kit::active_language_unit(library);

    // Exactly enough room: seven units of text and the NUL.
    kit::GuardedBuffer<WxChar> values(8);
    const std::u16string entered = u"1m;0;0;";
    entered.copy(values.data(), entered.size());
    values[entered.size()] = 0;
    library.CtlValCompo(values.data(), 8, 0, kCalled);

    EXPECT_EQ(std::u16string(values.data()), entered);
    // The call was given kCalled, yet the Russian unit text remains: the missing function is
    // reported before the language is stored.
    EXPECT_EQ(kit::active_language_unit(library), connected);
    ASSERT_EQ(window.texts().size(), 1u);
    EXPECT_EQ(window.texts()[0], u"0101;Wexlon.dll; StrToStrVak=nil, error = 7");
}

TEST_F(LanguageStore, ALanguageOutsideTheThirteenBecomesEnglishAtTheNextText) {
    connect(kit::value_library());
    library.PElectro(nullptr, nullptr, 9, modules.ref());
    const std::u16string english = kit::active_language_unit(library);
    // The values include both ends of the 16-bit range. Each must give the same unit text as
    // language 9.
    for (std::uint16_t outside : {0, 3, 1036, 65535}) {
        SCOPED_TRACE(outside);
        library.PElectro(nullptr, nullptr, outside, modules.ref());
        EXPECT_EQ(kit::active_language_unit(library), english);
    }
}

}  // namespace
