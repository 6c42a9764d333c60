// DonneCompo: one record of any kind, exactly its size, with or without
// pins. The bitmap is the kind's picture (none outside the seven kinds) and
// SupImage takes it back; the record changes only where the pins go, and
// only when they are asked for.
#include "component_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    auto* part = static_cast<ComponentRecord*>(std::malloc(sizeof(ComponentRecord)));
    fuzz::fill_component(in, *part);
    const std::uint8_t with_pins = in.ConsumeBool() ? 0 : in.ConsumeIntegral<std::uint8_t>();
    const std::string before = fuzz::bytes_of(*part);
    WxHandle bitmap = reinterpret_cast<WxHandle>(std::uintptr_t{0x5A5A5A5A});
    fuzz::expect(!fuzz::raises([&] { lib.DonneCompo(&bitmap, part, with_pins); }),
                 "DonneCompo failed");
    fuzz::expect((bitmap != nullptr) == (part->Kind < 7), "a picture for a kind without one");
    fuzz::expect(bitmap == nullptr || wx::native::is_live_bitmap(bitmap),
                 "the picture is not a live bitmap");
    if (with_pins != 0) {
        fuzz::expect_changes_only(before, *part, fuzz::in_pin_fields);
        fuzz::expect_pins_placed(*part);
    } else {
        fuzz::expect(fuzz::bytes_of(*part) == before, "the record changed without pins asked for");
    }
    const WxHandle given_back = bitmap;
    fuzz::expect(!fuzz::raises([&] { lib.SupImage(&bitmap); }), "SupImage failed");
    fuzz::expect(bitmap == nullptr, "SupImage left the handle");
    fuzz::expect(given_back == nullptr || !wx::native::is_live_bitmap(given_back),
                 "the picture given back is still live");
    std::free(part);
    return 0;
}
