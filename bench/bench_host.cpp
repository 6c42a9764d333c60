/*
 * Builds the fixture that the cases run on. The constructor sets up the floors' lock, fills the
 * short module list and hands it to PElectro, then gives each of the three elements to the
 * component of its own number. The long module list borrows its last two entries from the short
 * one, so the short one has to be filled first.
 */
#include "bench_host.h"

namespace bench {

CRITICAL_SECTION floor_lock;

namespace {

void set_element(ElementRecord& e, std::uint16_t type, std::uint32_t component,
                 std::initializer_list<double> values) {
    // Values past the end of the list keep what kit::patterned put there: three numbers set
    // Values[0] to Values[2] only. The list must fit in Values.
    e = kit::patterned<ElementRecord>();
    e.ModelTag = 0x0BADF00D;
    e.ElementType = type;
    e.ComponentIndex = component;
    std::size_t i = 0;
    for (double v : values) e.Values[i++] = v;
}

void set_component(ComponentRecord& c, std::uint16_t kind, std::u16string_view prefix,
                   std::uint16_t number) {
    c = kit::patterned<ComponentRecord>();
    c.ModelTag = 0x0BADF00D;
    c.Kind = kind;
    kit::set_area_text(c.NamePrefix, prefix);
    c.Number = number;
    c.AdjustedValue = 0;
}

}  // namespace

Host::Host() {
    // The lock is a single global, so only one Host may live at a time and the floors that use it
    // must run within its lifetime.
    InitializeCriticalSection(&floor_lock);
    value_library = kit::value_library();
    const auto handle = [](WxHandle h) { return reinterpret_cast<std::uint64_t>(h); };
    modules[0] = kit::module_entry(u"wexhost.exe", handle(GetModuleHandleW(nullptr)), 8);
    modules[1] = kit::module_entry(u"valconv.dll", handle(value_library));
    modules[2] = kit::module_entry(u"partmgr.dll", handle(kit::component_manager()), 8);
    modules[3] = kit::module_entry(u"", 0);
    // Gives modulea.dll to moduleo.dll, all with the value library's handle; only the first gets
    // the 8.
    for (std::size_t i = 0; i < 15; ++i)
        long_modules[i] = kit::module_entry(
            u"module" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".dll",
            modules[1].ModuleHandle, i == 0 ? 8 : 0);
    long_modules[15] = modules[2];
    long_modules[16] = modules[3];
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = 0;
    library.PElectro(nullptr, nullptr, kEnglish, modules.ref());

    set_component(components[kInductor], WX_KIND_SIMPLE_INDUCTOR, u"L", 3);
    set_component(components[kTransformer], WX_KIND_MAINS_TRANSFORMER, u"Tr", 1);
    set_component(components[kOverRated], WX_KIND_SIMPLE_INDUCTOR, u"L", 7);
    // 0.5 H rated 10 W; the mains transformer 12 V at 50 Hz rated 20 VA;
    // an inductor whose 10 mW rating every check request exceeds.
    set_element(elements[kInductor], 0, kInductor, {0.5, 10, 0});
    set_element(elements[kTransformer], 2, kTransformer, {220, 12, 20, 50});
    set_element(elements[kOverRated], 0, kOverRated, {0.5, 0.01, 0});
    for (std::size_t i = 0; i < solution.size(); ++i) {
        solution[i] = 1.5;
        previous[i] = 0.1;
        currents[i] = 0;
        voltages[i] = 0;
    }
}

Host::~Host() { DeleteCriticalSection(&floor_lock); }

}  // namespace bench
