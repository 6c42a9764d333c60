// CalCompo: any request, element and branch index, any module list,
// parameter blocks, elements, components and branch arrays, and a message
// buffer of capacity + 1 units (capacity from -1 up) holding a text of any
// length, with or without its NUL. The call returns or raises the failure;
// nothing it only reads is written; the message buffer keeps a NUL within
// its capacity + 1 units whenever the call appended to it.
#include "step_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    fuzz::separator(in);
    fuzz::StepInputs inputs(in);
    std::unique_ptr<fuzz::ExactArray<double>> branches[4];
    for (auto& array : branches) {
        const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 3);
        array = std::make_unique<fuzz::ExactArray<double>>(n, fuzz::claimed_count(in, n));
        for (std::size_t i = 0; i < n; ++i) (*array)[i] = fuzz::any_double(in);
    }
    const std::uint16_t request = in.ConsumeIntegralInRange<std::uint16_t>(0, 7);
    const std::int32_t element = in.ConsumeIntegralInRange<std::int32_t>(-1, 3);
    const std::int32_t branch = in.ConsumeIntegralInRange<std::int32_t>(-1, 3);
    const double time = fuzz::any_double(in), step = fuzz::any_double(in);
    const std::int32_t capacity = fuzz::capacity(in, 120);
    const std::size_t units = capacity >= 0 ? static_cast<std::size_t>(capacity) + 1 : 1;
    std::vector<WxChar> messages(units, 0x5A5A);
    const std::u16string text = fuzz::units(in, units);
    std::copy(text.begin(), text.end(), messages.begin());
    if (text.size() < units && in.ConsumeBool()) messages[text.size()] = 0;
    const bool no_buffer = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    const std::vector<WxChar> messages_before = messages;
    const std::uint16_t language = fuzz::language(in);

    double result = 0;
    std::uint16_t behaviour = 0;
    const std::string read_only = inputs.read_only_bytes();
    fuzz::raises([&] {
        lib.CalCompo(request, inputs.components->ref(), inputs.elements->ref(), language,
                     inputs.modules->ref(), element, branches[0]->ref(), branches[1]->ref(),
                     &result, branches[2]->ref(), branch, branches[3]->ref(), 0, time, 0, step, 0,
                     no_buffer ? nullptr : messages.data(), capacity, 0, &behaviour,
                     inputs.blocks->ref());
    });
    fuzz::expect(inputs.read_only_bytes() == read_only,
                 "CalCompo wrote into an array it only reads");
    if (messages != messages_before) {
        std::size_t n = 0;
        while (n < units && messages[n] != 0) ++n;
        fuzz::expect(n < units, "the message buffer lost its NUL");
    }
    return 0;
}
