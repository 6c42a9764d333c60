// MakeCompo: component arrays of any length and claimed count, any index,
// any kind. The indexed record gets its kind's pins and the name prefix
// "Ind"; nothing else of it or of any other record changes.
#include "component_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    fuzz::naming_case(
        in, 1,
        [&](std::uint16_t index, ComponentRecord* const* parts, std::uint16_t language) {
            return lib.MakeCompo(0, index, parts, 0, 0, 0, language);
        },
        [](std::size_t b) { return fuzz::in_name_prefix(b) || fuzz::in_pin_fields(b); },
        [](const ComponentRecord& r) {
            fuzz::expect_pins_placed(r);
            fuzz::expect_name_prefix_reset(r);
        });
    return 0;
}
