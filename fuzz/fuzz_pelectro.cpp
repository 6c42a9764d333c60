// PElectro: module lists of any length and claimed count (null included),
// entries with and without a module handle, names that are the value
// library's in any case or anything else (17 units without a NUL
// included), a report window stand-in or none, any language. Only the
// entries the header claims are walked: an entry without a handle before
// the value library's sends report 1 and ends the call with nothing
// stored; otherwise the windows and the language are stored, and the value
// library is the first entry named so.
#include "frame/state.h"
#include "fuzz_host.h"

namespace {

// The value library's name, told apart as the host's list names it: ASCII
// letters in any case, up to the first NUL within the 17 units.
bool names_value_library(const HostModuleEntry& entry) {
    const std::u16string_view wanted = u"valconv.dll";
    std::size_t n = 0;
    while (n < 17 && entry.ModuleName[n] != 0) ++n;
    if (n != wanted.size()) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = entry.ModuleName[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != wanted[i]) return false;
    }
    return true;
}

std::u16string module_name(FuzzedDataProvider& in) {
    static const char16_t* kNames[] = {u"valconv.dll", u"VALCONV.DLL",  u"ValConv.Dll",
                                       u"valconv.dl",  u"valconv.dll ", u"partmgr.dll"};
    if (in.ConsumeBool()) return kNames[in.ConsumeIntegralInRange<int>(0, 5)];
    return fuzz::units(in, 17);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library lib;  // a fresh connection state for every input
    fuzz::ReportWindow& window = fuzz::ReportWindow::instance();
    window.reset(fuzz::any_answer(in));
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 6);
    const std::int64_t claimed = fuzz::claimed_count(in, count);
    fuzz::ExactArray<HostModuleEntry> modules(count, claimed);
    for (std::size_t i = 0; i < count; ++i) {
        const std::u16string name = module_name(in);
        const std::uint64_t handle = in.ConsumeIntegralInRange<int>(0, 4) == 0
                                         ? 0
                                         : in.ConsumeIntegralInRange<std::uint64_t>(1, 1u << 20);
        modules[i] =
            kit::module_entry(name.substr(0, 17), handle, in.ConsumeIntegral<std::uint16_t>());
    }
    if (count == 0 && in.ConsumeBool()) modules.make_null();
    const bool with_window = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    WxHandle report_window = with_window ? window.handle() : nullptr;
    const auto app = reinterpret_cast<WxHandle>(in.ConsumeIntegral<std::uintptr_t>());
    const std::uint16_t language = fuzz::language(in);
    const std::string before = modules.bytes();

    int report = 0;
    WxHandle value_library = nullptr;
    for (std::int64_t i = 0; i < (claimed < 0 ? 0 : claimed); ++i) {
        if (modules[static_cast<std::size_t>(i)].ModuleHandle == 0) {
            report = 1;
            break;
        }
        if (names_value_library(modules[static_cast<std::size_t>(i)])) {
            value_library =
                reinterpret_cast<WxHandle>(modules[static_cast<std::size_t>(i)].ModuleHandle);
            break;
        }
    }
    const bool raised =
        fuzz::raises([&] { lib.PElectro(app, report_window, language, modules.ref()); });
    fuzz::expect(modules.bytes() == before, "the module list was written");
    window.expect_report(with_window ? report : 0, raised);
    if (raised) return 0;
    if (report != 0) {
        fuzz::expect(wx::state::host_window.load() == nullptr &&
                         wx::state::active_language.load() == 0 &&
                         wx::state::value_library.load() == nullptr,
                     "a connection that reported stored something");
        return 0;
    }
    fuzz::expect(wx::state::host_window.load() == report_window &&
                     wx::state::app_handle.load() == app &&
                     wx::state::active_language.load() == language,
                 "the windows or the language were not stored");
    fuzz::expect(wx::state::value_library.load() == value_library,
                 "the value library is not the first entry named so");
    return 0;
}
