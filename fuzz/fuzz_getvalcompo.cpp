// GetValCompo: any kind, any capacity from -1 up, any language. A kind
// without a sheet writes nothing and never fails; for kinds 0 to 6 a capacity
// of 0 or less raises the failure and any other gives the sheet cut.
#include "cut_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    const std::int32_t kind = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-1, 8)
                                               : in.ConsumeIntegral<std::int32_t>();
    const std::int32_t capacity = fuzz::capacity(in, 600);
    const std::uint16_t language = fuzz::language(in);
    fuzz::separator(in);
    const bool has_sheet = kind >= 0 && kind <= 6;
    if (!has_sheet) {
        std::vector<WxChar> buffer(8, 0x5A5A);
        fuzz::expect(
            !fuzz::raises([&] { lib.GetValCompo(buffer.data(), capacity, kind, language); }),
            "a kind without a sheet raised");
        for (WxChar unit : buffer) fuzz::expect(unit == 0x5A5A, "a kind without a sheet wrote");
        return 0;
    }
    const bool raised = fuzz::check_cut_text(capacity, [&](WxChar* buffer, std::int32_t cap) {
        lib.GetValCompo(buffer, cap, kind, language);
    });
    fuzz::expect(raised == (capacity <= 0),
                 "GetValCompo failed where it should not, or not where it should");
    return 0;
}
