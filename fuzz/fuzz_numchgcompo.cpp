// NumChgCompo: as ChangeCompo, with the language the library holds; that
// language is the same after the call.
#include "component_inputs.h"
#include "frame/state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    const std::uint16_t held = wx::state::active_language.load();
    fuzz::naming_case(
        in, 0,
        [&](std::uint16_t index, ComponentRecord* const* parts, std::uint16_t) {
            return lib.NumChgCompo(0, index, 0, parts, 0, 0);
        },
        fuzz::in_name_prefix, fuzz::expect_name_prefix_reset);
    fuzz::expect(wx::state::active_language.load() == held, "the held language changed");
    return 0;
}
