// ImagCompo: any catalogue index. Entries 0 to 7 (the category and the seven
// kinds) have a picture, a live bitmap that SupImage takes back; any other
// index gives none, and the index whose picture number overflows raises
// the failure.
#include <climits>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    const std::int32_t index = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-2, 9)
                                                : in.ConsumeIntegral<std::int32_t>();
    WxHandle bitmap = reinterpret_cast<WxHandle>(std::uintptr_t{0x5A5A5A5A});
    const bool raised = fuzz::raises([&] { lib.ImagCompo(index, &bitmap, 0); });
    fuzz::expect(raised == (index == INT_MAX), "the failure does not match the overflow");
    if (raised) {
        fuzz::expect(bitmap == reinterpret_cast<WxHandle>(std::uintptr_t{0x5A5A5A5A}),
                     "a failed call wrote the handle");
        return 0;
    }
    const bool has_picture = index >= 0 && index <= 7;
    fuzz::expect((bitmap != nullptr) == has_picture,
                 "a picture where none is, or none where one is");
    fuzz::expect(bitmap == nullptr || wx::native::is_live_bitmap(bitmap), "a dead picture");
    lib.SupImage(&bitmap);
    fuzz::expect(bitmap == nullptr, "SupImage left the handle");
    return 0;
}
