// TypeCompoVisual: a component of any kind with value texts of any units (16
// without a NUL included). The call returns (shown or not) or raises the
// failure for a medium setting that fits no position; the component record
// is never written; the visual record's bytes outside its fields never
// change, and its unit text keeps a NUL within its 31 units.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    auto* part = static_cast<ComponentRecord*>(std::malloc(sizeof(ComponentRecord)));
    std::memset(static_cast<void*>(part), 0xA5, sizeof(ComponentRecord));
    part->Kind = in.ConsumeIntegralInRange<std::uint16_t>(0, 7);
    for (auto& area : part->ValueText) {
        const std::u16string text = fuzz::units(in, 16);
        for (std::size_t u = 0; u < 16; ++u) area[u] = u < text.size() ? text[u] : 0;
    }
    const std::string part_before(reinterpret_cast<char*>(part), sizeof(ComponentRecord));
    auto* visual = static_cast<VisualRecord*>(std::malloc(sizeof(VisualRecord)));
    std::memset(static_cast<void*>(visual), 0xA5, sizeof(VisualRecord));
    const std::string before(reinterpret_cast<char*>(visual), sizeof(VisualRecord));
    std::uint8_t shown = 0xEE;
    const bool raised = fuzz::raises([&] { shown = lib.TypeCompoVisual(part, visual, 0); });
    const std::string after(reinterpret_cast<char*>(visual), sizeof(VisualRecord));
    fuzz::expect(std::string(reinterpret_cast<char*>(part), sizeof(ComponentRecord)) == part_before,
                 "the component record was written");
    for (std::size_t b = 0; b < after.size(); ++b)
        if (after[b] != before[b])
            fuzz::expect(b != 35 && b < 99, "a visual-record byte outside its fields changed");
    if (!raised && after != before) {
        bool nul = false;
        for (WxChar unit : visual->UnitText) nul = nul || unit == 0;
        fuzz::expect(nul, "the unit text has no NUL");
    }
    if (!raised) fuzz::expect(shown == 0 || shown == 3, "shown is 0 or 3");
    fuzz::expect(raised ? true : part->Kind == 1 || part->Kind == 2 || after == before,
                 "a kind without a control wrote the visual record");
    std::free(visual);
    std::free(part);
    return 0;
}
