// PrintCompo: any line index and capacity, any language. Lines 0 to 8 are
// the heading, the seven kinds and the identification line; beyond them the
// listing ends; a negative index, or a capacity of 0 or less for a line,
// raises the failure.
#include "cut_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    const std::int32_t index = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-2, 11)
                                                : in.ConsumeIntegral<std::int32_t>();
    const std::int32_t capacity = fuzz::capacity(in, 200);
    const std::uint16_t language = fuzz::language(in);
    constexpr std::int32_t kLines = 9;
    if (index >= kLines) {
        double heading = 7, second = 7;
        std::uint8_t end = 7;
        WxChar line[2] = {0x5A5A, 0x5A5A};
        fuzz::expect(!fuzz::raises([&] {
            lib.PrintCompo(0, line, capacity, index, language, 0, &heading, &second, &end);
        }),
                     "a line beyond the listing raised");
        fuzz::expect(end == 1 && heading == 7 && second == 7 && line[0] == 0x5A5A,
                     "beyond the listing only its end is marked");
        return 0;
    }
    double heading = 7, second = 7;
    std::uint8_t end = 7;
    const bool raised = fuzz::check_cut_text(capacity, [&](WxChar* buffer, std::int32_t cap) {
        lib.PrintCompo(0, buffer, cap, index, language, 0, &heading, &second, &end);
    });
    fuzz::expect(raised == (index < 0 || capacity <= 0),
                 "PrintCompo failed where it should not, or not where it should");
    if (!raised)
        fuzz::expect(end == 0 && second == -1.0 && heading == (index == 0 ? -1.0 : 0.0),
                     "the marks of a listing line");
    return 0;
}
