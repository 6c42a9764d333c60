// The host's arrays that CalCompo and CalOpera read, built from fuzz input:
// module lists of any length with and without the component manager,
// parameter blocks of any length and content, elements of any type pointing
// at any component, components of any kind and adjusted value.
#pragma once

#include <memory>

#include "fuzz_host.h"

namespace fuzz {

// A coin flip picks between a table of edge values and an arbitrary double. ConsumeFloatingPoint
// yields finite numbers, so NaN and the infinities come from the table alone. The index range 0 to
// 12 covers its 13 entries and has to change with them.
inline double any_double(FuzzedDataProvider& in) {
    static const double kSpecial[] = {0.0,
                                      1.0,
                                      2.0,
                                      0.5,
                                      65535.0,
                                      65536.0,
                                      -1.0,
                                      1e20,
                                      1e21,
                                      1e-21,
                                      __builtin_nan(""),
                                      __builtin_inf(),
                                      -__builtin_inf()};
    return in.ConsumeBool() ? kSpecial[in.ConsumeIntegralInRange<int>(0, 12)]
                            : in.ConsumeFloatingPoint<double>();
}

struct StepInputs {
    std::unique_ptr<ExactArray<HostModuleEntry>> modules;
    std::unique_ptr<ExactArray<double>> blocks;
    std::unique_ptr<ExactArray<ElementRecord>> elements;
    std::unique_ptr<ExactArray<ComponentRecord>> components;

    // The draws are made in a fixed sequence: modules, blocks, elements, components. Reordering
    // them or changing a range makes a saved fuzz input decode to different arrays. Once the input
    // runs out, each ranged draw gives its minimum, so the remaining arrays become empty.
    explicit StepInputs(FuzzedDataProvider& in) {
        static const char16_t* kNames[] = {u"host.exe", u"partmgr.dll", u"PARTMGR.DLL",
                                           u"valconv.dll", u"partmgr.dl"};
        const std::size_t module_count = in.ConsumeIntegralInRange<std::size_t>(0, 4);
        modules = std::make_unique<ExactArray<HostModuleEntry>>(module_count,
                                                                claimed_count(in, module_count));
        // The loops fill up to the real count, whatever claimed_count returned. The names mix
        // exact matches, another letter case and a name one letter short, to exercise the name
        // comparison.
        for (std::size_t i = 0; i < module_count; ++i)
            (*modules)[i] =
                kit::module_entry(kNames[in.ConsumeIntegralInRange<int>(0, 4)],
                                  in.ConsumeIntegralInRange<std::uint64_t>(0, 2),
                                  in.ConsumeBool() ? 8 : in.ConsumeIntegral<std::uint16_t>());
        const std::size_t block_count = in.ConsumeIntegralInRange<std::size_t>(0, 100);
        blocks = std::make_unique<ExactArray<double>>(block_count, claimed_count(in, block_count));
        // Only indexes 19 and the multiples of 30 take fuzz input: 61 values draw for 0, 19, 30
        // and 60. The rest stay 0.0, which saves input bytes.
        for (std::size_t i = 0; i < block_count; ++i)
            (*blocks)[i] = i == 19 || i % 30 == 0 ? any_double(in) : 0.0;
        const std::size_t element_count = in.ConsumeIntegralInRange<std::size_t>(0, 3);
        elements = std::make_unique<ExactArray<ElementRecord>>(element_count,
                                                               claimed_count(in, element_count));
        for (std::size_t i = 0; i < element_count; ++i) {
            ElementRecord& e = (*elements)[i];
            e.ElementType = in.ConsumeIntegralInRange<std::uint16_t>(0, 3);
            // Drawn before component_count is known, so an element may point at a component that
            // is not there; with component_count 0 no index has one.
            e.ComponentIndex = in.ConsumeIntegralInRange<std::uint32_t>(0, 2);
            for (double& v : e.Values) v = any_double(in);
        }
        const std::size_t component_count = in.ConsumeIntegralInRange<std::size_t>(0, 2);
        components = std::make_unique<ExactArray<ComponentRecord>>(
            component_count, claimed_count(in, component_count));
        for (std::size_t i = 0; i < component_count; ++i) {
            ComponentRecord& c = (*components)[i];
            c.Kind = in.ConsumeIntegralInRange<std::uint16_t>(0, 7);
            c.Number = in.ConsumeIntegral<std::uint16_t>();
            const std::u16string prefix = units(in, 10);
            // A short prefix is padded with zeros; one of ten units fills the field and leaves no
            // terminator.
            for (std::size_t u = 0; u < 10; ++u)
                c.NamePrefix[u] = u < prefix.size() ? prefix[u] : 0;
            c.AdjustedValue = any_double(in);
        }
    }

    // Everything the call only reads, to prove it was not written.
    std::string read_only_bytes() const {
        // Take this string before and after the call and compare the two.
        return modules->bytes() + blocks->bytes() + elements->bytes() + components->bytes();
    }
};

}  // namespace fuzz
