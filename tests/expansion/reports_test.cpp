// What the host learns when an expansion cannot start: report 4 without the
// value library's reader, report 5 without values, result 0 and nothing of
// the host's touched; and the given values' reference count, which the call
// raises for its own length and always gives back.
#include <windows.h>

#include <climits>
#include <functional>

#include "expansion_host.h"

namespace expansion {
namespace {

const std::u16string kReport4 = u"0101;Wexlon.dll; StrVakToFloat=nil, error = 4";
const std::u16string kReport5 = u"0101;Wexlon.dll; TVal=false, error = 5";

class Reports : public Host {
protected:
    // A call whose arrays and variables must come back as they went in.
    void expect_refused(std::uint8_t values_given, double* given, const std::u16string& report) {
        auto parts = components(1, 3);
        const ComponentRecord part_before = (*parts)[0];
        kit::CountedArray<ElementRecord> elements(7);
        const std::vector<ElementRecord> before(elements.data(), elements.data() + 7);
        forget_texts_read();
        window.clear();

        Call call{0, 0, 20, parts->ref(), elements.ref(), given, values_given, 25};
        EXPECT_EQ(expand(call), 0);
        EXPECT_EQ(call.slot, 0);
        EXPECT_EQ(call.counter, 20);
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_TRUE(kit::changed_bytes(before[i], elements[i]).empty()) << "slot " << i;
        EXPECT_TRUE(kit::changed_bytes(part_before, (*parts)[0]).empty());
        EXPECT_TRUE(texts_read().empty());
        const auto texts = window.texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], report);
    }

    void connect_without_value_library() {
        kit::CountedArray<HostModuleEntry> modules(1);
        modules[0] = kit::module_entry(u"partmgr.dll", 7);
        library.PElectro(nullptr, window.handle(), 9, modules.ref());
    }
};

TEST_F(Reports, WithoutTheValueReaderReportFourEvenWithGivenValues) {
    const std::vector<std::pair<const char*, std::function<void()>>> connections = {
        {"list without the value library", [&] { connect_without_value_library(); }},
        {"value library without the reader", [&] { connect(GetModuleHandleW(L"kernel32.dll")); }},
    };
    for (const auto& [what, connect_host] : connections) {
        SCOPED_TRACE(what);
        connect_host();
        auto given = given_values({3, 0.001, 0.001, 0.98, 60, 60}, 2);
        expect_refused(1, given->data(), kReport4);
        expect_refused(0, given->data(), kReport4);
        // The missing reader is reported before the missing values.
        expect_refused(1, nullptr, kReport4);
        EXPECT_EQ(given->header()->RefCount, 2);
        EXPECT_EQ((*given)[0], 3.0);
    }
}

TEST_F(Reports, BeforeAnyConnectionTheReportIsLostAndNothingIsWritten) {
    auto given = given_values({0, 1, 1, 1});
    kit::CountedArray<ElementRecord> elements(1);
    const ElementRecord before = elements[0];
    Call call{0, 0, 0, nullptr, elements.ref(), given->data(), 1, 9};
    EXPECT_EQ(expand(call), 0);
    EXPECT_EQ(call.counter, 0);
    EXPECT_TRUE(kit::changed_bytes(before, elements[0]).empty());
    EXPECT_TRUE(window.messages().empty());
}

TEST_F(Reports, GivenButNoValuesIsReportFive) {
    connect(kit::value_library());
    expect_refused(1, nullptr, kReport5);
    kit::CountedArray<double> empty(0);
    expect_refused(1, empty.data(), kReport5);
    kit::CountedArray<double> negative(3);
    negative.claim_count(-1);
    expect_refused(1, negative.data(), kReport5);
    EXPECT_EQ(empty.header()->RefCount, 1);
    EXPECT_EQ(negative.header()->RefCount, 1);
}

TEST_F(Reports, TheLockIsFreeAfterAReport) {
    connect_without_value_library();
    auto given = given_values({0, 1, 1, 1});
    expect_refused(1, given->data(), kReport4);
    EXPECT_TRUE(kit::finishes_on_other_thread([&] { connect(kit::value_library()); }));
}

// The value reader sees the count during the call: raised by one, unless
// it is negative.
TEST_F(Reports, ReferenceCountIsRaisedForTheCallAndAlwaysGivenBack) {
    connect_stand_in();
    for (const std::int32_t count : {1, 7, 0, -1, -5, INT_MAX}) {
        SCOPED_TRACE(count);
        auto given = given_values({0, 0.001, 1, 1}, count);
        watch_ref_count(given->data());
        auto parts = components(1, 0);
        kit::CountedArray<ElementRecord> elements(1);

        Call read{0, 0, 0, parts->ref(), elements.ref(), given->data(), 0, 9};
        EXPECT_EQ(expand(read), 1);
        if (count < 0) {
            EXPECT_EQ(ref_count_seen(), count);
        } else if (count < INT_MAX) {
            EXPECT_EQ(ref_count_seen(), count + 1);
        }
        EXPECT_EQ(given->header()->RefCount, count);

        Call taken{0, 0, 0, parts->ref(), elements.ref(), given->data(), 1, 9};
        EXPECT_EQ(expand(taken), 1);
        EXPECT_EQ(given->header()->RefCount, count);

        Call broken{0, 1, 0, parts->ref(), elements.ref(), given->data(), 1, 9};
        EXPECT_TRUE(kit::raises_failure([&] { expand(broken); }));
        EXPECT_EQ(given->header()->RefCount, count);
    }
    watch_ref_count(nullptr);
}

// A failed expansion leaves the language of the texts alone; a successful
// one stores its own. The unit of the variable inductor's control shows it.
TEST_F(Reports, OnlyASuccessfulExpansionStoresItsLanguage) {
    connect(kit::value_library());
    auto parts = components(1, 1);
    kit::set_area_text((*parts)[0].ValueText[0], u"10m");
    kit::set_area_text((*parts)[0].ValueText[3], u"50");
    auto unit = [&] {
        VisualRecord visual = kit::patterned<VisualRecord>();
        library.TypeCompoVisual(parts->data(), &visual, 0);
        return std::u16string(visual.UnitText);
    };
    const std::u16string english = unit();
    kit::CountedArray<ElementRecord> elements(1);
    Call refused{0, 0, 0, parts->ref(), elements.ref(), nullptr, 1, 25};
    EXPECT_EQ(expand(refused), 0);
    EXPECT_EQ(unit(), english);
    Call done{0, 0, 0, parts->ref(), elements.ref(), nullptr, 0, 25};
    EXPECT_EQ(expand(done), 1);
    EXPECT_NE(unit(), english);
}

}  // namespace
}  // namespace expansion
