// GetCompo: any capacity from -1 up, any language. A capacity of 0 or less
// raises the failure and writes nothing; any other gives the catalogue cut.
#include "cut_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    const std::int32_t capacity = fuzz::capacity(in, 400);
    const std::uint16_t language = fuzz::language(in);
    const bool raised = fuzz::check_cut_text(capacity, [&](WxChar* buffer, std::int32_t cap) {
        lib.GetCompo(buffer, cap, language, 0);
    });
    fuzz::expect(raised == (capacity <= 0),
                 "GetCompo failed where it should not, or not where it should");
    return 0;
}
