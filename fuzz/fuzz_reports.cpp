// The error reports through a report window stand-in that answers the
// buffer request with a buffer, with 0 or with an address below 64 KiB:
// value libraries that lack one conversion or both, InitParCompo without
// given values, and the exports that report (CtlValCompo 6 and 7,
// InitParCompo 4 and 5, TypeCompoVisual 2, PElectro 1). Each call sends
// exactly its due report, as far as the answer lets it; a buffer below
// 64 KiB raises the failure.
#include "fuzz_host.h"
#include "valconv_procs.h"

namespace {

// The input picks one of these by casting a number from 0 to 3, so a new enumerator needs that
// range widened too.
enum class ValueLibrary { Whole, None, OnlyToFloat, OnlyToNormal };

WxHandle value_library(ValueLibrary which) {
    // Only the addresses of these two bytes matter: they serve as library handles, and static
    // storage keeps them distinct and valid from one input to the next.
    static char only_to_float = 0, only_to_normal = 0;
    // The initializer of a static local runs once per process, so the procedures are registered a
    // single time however many inputs follow.
    static const bool registered = [] {
        wx::native::register_proc(&only_to_float, "StrVakToFloat",
                                  reinterpret_cast<void*>(&valconv_StrVakToFloat));
        wx::native::register_proc(&only_to_normal, "StrToStrVak",
                                  reinterpret_cast<void*>(&valconv_StrToStrVak));
        return true;
    }();
    (void)registered;
    switch (which) {
        case ValueLibrary::Whole:
            return kit::value_library();
        case ValueLibrary::OnlyToFloat:
            return &only_to_float;
        case ValueLibrary::OnlyToNormal:
            return &only_to_normal;
        case ValueLibrary::None:
            break;
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library lib;
    fuzz::ReportWindow& window = fuzz::ReportWindow::instance();
    const auto which = static_cast<ValueLibrary>(in.ConsumeIntegralInRange<int>(0, 3));
    const WxHandle library_handle = value_library(which);
    // Without a library the list stays empty. An entry with a null handle would instead make
    // PElectro send report 1, and the connection below must send none.
    kit::CountedArray<HostModuleEntry> modules(library_handle == nullptr ? 0 : 1);
    if (library_handle != nullptr)
        modules[0] =
            kit::module_entry(u"valconv.dll", reinterpret_cast<std::uint64_t>(library_handle));
    // The connecting call gets a plain buffer answer and must stay silent; the window is reset
    // with a drawn answer only afterwards, for the call under test.
    window.reset(fuzz::ReportWindow::Answer::Buffer);
    lib.PElectro(nullptr, window.handle(), 9, modules.ref());
    window.expect_report(0, false);
    fuzz::separator(in);

    const bool has_to_float = which == ValueLibrary::Whole || which == ValueLibrary::OnlyToFloat;
    const bool has_to_normal = which == ValueLibrary::Whole || which == ValueLibrary::OnlyToNormal;
    window.reset(fuzz::any_answer(in));
    int report = 0;
    bool raised = false;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            std::u16string text = fuzz::units(in, 80);
            // The text is cut at its first NUL. With at most 80 units left, growing the buffer to
            // 200 adds at least 120 NULs, so it is always terminated.
            text.resize(text.find(u'\0') == std::u16string::npos ? text.size() : text.find(u'\0'));
            std::vector<WxChar> buffer(text.begin(), text.end());
            buffer.resize(200, 0);
            const std::int32_t kind = in.ConsumeIntegralInRange<std::int32_t>(-1, 7);
            // The order of the tests matters: with both conversions missing, report 6 is due and
            // not 7. Report 7 needs a library that has only StrVakToFloat.
            report = !has_to_float ? 6 : !has_to_normal ? 7 : 0;
            raised = fuzz::raises([&] { lib.CtlValCompo(buffer.data(), 200, kind, 9); });
            break;
        }
        case 1: {
            kit::CountedArray<ComponentRecord> parts(1);
            parts[0].Kind = in.ConsumeIntegralInRange<std::uint16_t>(0, 7);
            kit::CountedArray<ElementRecord> elements(8);
            const std::size_t given_count = in.ConsumeIntegralInRange<std::size_t>(0, 8);
            fuzz::ExactArray<double> given(given_count, fuzz::claimed_count(in, given_count));
            // The first given value repeats the component's kind, so the two agree.
            for (std::size_t i = 0; i < given_count; ++i) given[i] = i == 0 ? parts[0].Kind : 1e-3;
            const bool given_null = given_count == 0 && in.ConsumeBool();
            const bool values_given = in.ConsumeBool();
            // A header that claims no elements counts as no values, even when the pointer is not
            // null and elements were allocated.
            const bool no_values = given_null || given.header()->Count <= 0;
            // The missing conversion takes precedence over missing values, and report 5 is due
            // only when the call says values are given. A null pointer with that flag at 0 reports
            // nothing.
            report = !has_to_float ? 4 : values_given && no_values ? 5 : 0;
            std::uint16_t slot = 0, counter = 0;
            raised = fuzz::raises([&] {
                lib.InitParCompo(0, 0, &slot, parts.ref(), elements.ref(), 0, &counter, 0, 9,
                                 given_null ? nullptr : given.data(), values_given ? 1 : 0);
            });
            break;
        }
        case 2: {
            auto* part = static_cast<ComponentRecord*>(std::malloc(sizeof(ComponentRecord)));
            // Zeroing leaves every value text empty, so only the kind varies here.
            std::memset(static_cast<void*>(part), 0, sizeof(ComponentRecord));
            part->Kind = in.ConsumeIntegralInRange<std::uint16_t>(0, 7);
            VisualRecord visual{};
            // StrToStrVak plays no part in this report: a library with StrVakToFloat alone gives
            // 0.
            report = !has_to_float ? 2 : 0;
            raised = fuzz::raises([&] { lib.TypeCompoVisual(part, &visual, 0); });
            std::free(part);
            break;
        }
        // This second connection reports 1 whichever library was connected before, because its
        // only entry has no handle.
        default: {
            kit::CountedArray<HostModuleEntry> without_handle(1);
            without_handle[0] = kit::module_entry(u"a.dll", 0);
            report = 1;
            raised = fuzz::raises(
                [&] { lib.PElectro(nullptr, window.handle(), 9, without_handle.ref()); });
            break;
        }
    }
    // Each case leaves its due report and whether the call raised, so this one check serves all
    // four.
    window.expect_report(report, raised);
    return 0;
}
