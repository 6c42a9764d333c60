// PointCompo: one record of any kind, exactly its size. A kind of the seven
// gets its pins; nothing else of the record changes, and a kind outside
// them is not written at all.
#include "component_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    auto* part = static_cast<ComponentRecord*>(std::malloc(sizeof(ComponentRecord)));
    fuzz::fill_component(in, *part);
    const std::string before = fuzz::bytes_of(*part);
    fuzz::expect(!fuzz::raises([&] { lib.PointCompo(part); }), "PointCompo failed");
    fuzz::expect_changes_only(before, *part, fuzz::in_pin_fields);
    fuzz::expect_pins_placed(*part);
    if (part->Kind >= 7) fuzz::expect(fuzz::bytes_of(*part) == before, "another kind was written");
    std::free(part);
    return 0;
}
