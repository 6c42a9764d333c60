// InitParCompo: components of any kind with value texts of any units (16
// without a NUL included), element arrays of any length, slots and counters
// anywhere up to 65535, GivenValues of any length and content (NaN and
// infinities), with any reference count. The call returns or raises the
// failure; the reference count ends as it began; the components are never
// written; no byte of an element slot outside the written fields changes.
#include "fuzz_host.h"

namespace {

// The element bytes the expansion writes.
bool written_byte(std::size_t offset) {
    // Offsets count from the start of one element record. The ranges leave gaps at 6 to 7, 20 to
    // 23, 31 to 35, 43 and 48 to 71, which must keep their bytes: 43 gives false, 44 true.
    return offset < 6 || (offset >= 8 && offset < 20) || (offset >= 24 && offset < 31) ||
           (offset >= 36 && offset < 43) || (offset >= 44 && offset < 48) || offset >= 72;
}

// Half the draws land in 65527 to 65535 and the rest in 0 to 12, so both the upper end of the
// 16-bit range and the small slots that exist are reached.
std::uint16_t near_top(FuzzedDataProvider& in) {
    return in.ConsumeBool()
               ? static_cast<std::uint16_t>(65535 - in.ConsumeIntegralInRange<int>(0, 8))
               : in.ConsumeIntegralInRange<std::uint16_t>(0, 12);
}

double any_value(FuzzedDataProvider& in) {
    static const double kSpecial[] = {0.0,
                                      -0.0,
                                      1e-3,
                                      1.0,
                                      0.98,
                                      60,
                                      1e308,
                                      -1e308,
                                      __builtin_nan(""),
                                      __builtin_inf(),
                                      -__builtin_inf()};
    // The upper bound 10 is the last index of the eleven special values, so it must move with the
    // table.
    return in.ConsumeBool() ? kSpecial[in.ConsumeIntegralInRange<int>(0, 10)]
                            : in.ConsumeFloatingPoint<double>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();

    const std::size_t part_count = in.ConsumeIntegralInRange<std::size_t>(0, 2);
    fuzz::ExactArray<ComponentRecord> parts(part_count, fuzz::claimed_count(in, part_count));
    for (std::size_t p = 0; p < part_count; ++p) {
        // Kinds 7 and 8 lie outside the seven kinds.
        parts[p].Kind = in.ConsumeIntegralInRange<std::uint16_t>(0, 8);
        for (auto& area : parts[p].ValueText) {
            const std::u16string text = fuzz::units(in, 16);
            // Shorter texts are padded with NULs, while one of 16 units fills the area and leaves
            // no terminator.
            for (std::size_t u = 0; u < 16; ++u) area[u] = u < text.size() ? text[u] : 0;
        }
    }
    const std::size_t slots = in.ConsumeIntegralInRange<std::size_t>(0, 9);
    fuzz::ExactArray<ElementRecord> elements(slots, fuzz::claimed_count(in, slots));
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) elements.make_null();

    const bool values_given = in.ConsumeBool();
    const std::size_t given_count = in.ConsumeIntegralInRange<std::size_t>(0, 22);
    fuzz::ExactArray<double> given(given_count, fuzz::claimed_count(in, given_count));
    const std::int32_t ref_count = in.ConsumeBool() ? 1 : in.ConsumeIntegral<std::int32_t>();
    given.header()->RefCount = ref_count;
    // The first given value is often a whole number from 0 to 7, the range of a kind; purely
    // random doubles would rarely hit one.
    for (std::size_t i = 0; i < given_count; ++i)
        given[i] =
            i == 0 && in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 7) : any_value(in);
    // Only the pointer passed becomes null; the array itself lives on, so its reference count can
    // still be checked after the call.
    double* const given_first = given_count == 0 && in.ConsumeBool() ? nullptr : given.data();

    // At most two records exist, so 2 and 3 are always past the end.
    const std::uint16_t component = in.ConsumeIntegralInRange<std::uint16_t>(0, 3);
    std::uint16_t slot = near_top(in);
    std::uint16_t counter = near_top(in);
    const std::uint16_t language = fuzz::language(in);

    // The snapshots must come after the last input is filled in, or the setup itself would count
    // as a change.
    const std::string parts_before = parts.bytes();
    const std::string elements_before = elements.bytes();
    // Returning and raising are both accepted, so the result is dropped and the checks below run
    // either way.
    fuzz::raises([&] {
        lib.InitParCompo(0, component, &slot, parts.ref(), elements.ref(), 0, &counter, 0, language,
                         given_first, values_given ? 1 : 0);
    });
    fuzz::expect(given.header()->RefCount == ref_count, "the reference count did not come back");
    fuzz::expect(parts.bytes() == parts_before, "a component record was written");
    const std::string after = elements.bytes();
    // The records start after a 16-byte header, hence the subtraction before the remainder. A byte
    // at 16 + sizeof(ElementRecord) + 6 is offset 6 of the second record and may not change.
    for (std::size_t b = 16; b < after.size(); ++b)
        if (after[b] != elements_before[b])
            fuzz::expect(written_byte((b - 16) % sizeof(ElementRecord)),
                         "an element byte outside the written fields changed");
    fuzz::expect(after.compare(0, 16, elements_before, 0, 16) == 0,
                 "the element array's header changed");
    return 0;
}
