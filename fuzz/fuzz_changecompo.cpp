// ChangeCompo: component arrays of any length and claimed count, any index.
// The indexed record's name prefix becomes "Ind"; nothing else changes.
#include "component_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    fuzz::naming_case(
        in, 0,
        [&](std::uint16_t index, ComponentRecord* const* parts, std::uint16_t language) {
            return lib.ChangeCompo(0, index, 0, parts, 0, 0, language);
        },
        fuzz::in_name_prefix, fuzz::expect_name_prefix_reset);
    return 0;
}
