// CalOpera: any element index, module list, parameter blocks, elements and
// components. The call returns or raises the failure; a failed call leaves
// the operating record as it was; the record's bytes outside its written
// fields never change; nothing it only reads is written.
#include "step_inputs.h"

namespace {

bool written_byte(std::size_t offset) {
    return offset < 66 || (offset >= 72 && offset < 84) || (offset >= 88 && offset < 100);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    fuzz::StepInputs inputs(in);
    const std::int32_t element = in.ConsumeIntegralInRange<std::int32_t>(-1, 3);
    const std::uint16_t language = fuzz::language(in);
    auto* record = static_cast<unsigned char*>(std::malloc(sizeof(OperatingRecord)));
    std::memset(record, 0xA5, sizeof(OperatingRecord));
    const std::string before(reinterpret_cast<char*>(record), sizeof(OperatingRecord));
    const std::string read_only = inputs.read_only_bytes();
    const bool raised = fuzz::raises([&] {
        lib.CalOpera(inputs.components->ref(), inputs.elements->ref(), 0, 0, language,
                     inputs.modules->ref(), element, 0, reinterpret_cast<OperatingRecord*>(record),
                     0, 0, 0, 0, 0, 0, inputs.blocks->ref());
    });
    const std::string after(reinterpret_cast<char*>(record), sizeof(OperatingRecord));
    std::free(record);
    fuzz::expect(inputs.read_only_bytes() == read_only,
                 "CalOpera wrote into an array it only reads");
    if (raised) fuzz::expect(after == before, "a failed CalOpera wrote into the record");
    for (std::size_t b = 0; b < after.size(); ++b)
        if (after[b] != before[b])
            fuzz::expect(written_byte(b), "an operating-record byte outside its fields changed");
    return 0;
}
