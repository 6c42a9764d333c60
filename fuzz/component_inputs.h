// Component records for the naming and picture targets: kinds inside and
// outside the seven, every other byte patterned, and the bytes that placing
// the pins and resetting the name prefix may write.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_host.h"

namespace fuzz {

inline std::uint16_t any_kind(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint16_t>(0, 8)
                            : in.ConsumeIntegral<std::uint16_t>();
}

inline void fill_component(FuzzedDataProvider& in, ComponentRecord& record) {
    std::memset(static_cast<void*>(&record), in.ConsumeIntegral<std::uint8_t>(), sizeof record);
    record.Kind = any_kind(in);
}

inline bool in_name_prefix(std::size_t offset) {
    return offset >= offsetof(ComponentRecord, NamePrefix) &&
           offset < offsetof(ComponentRecord, NamePrefix) + sizeof(ComponentRecord::NamePrefix);
}

// Symbol size, pin count and each pin's position and mark; never the
// reserved bytes of a connection point.
inline bool in_pin_fields(std::size_t offset) {
    if (offset >= offsetof(ComponentRecord, SymbolWidth) &&
        offset < offsetof(ComponentRecord, SymbolHeight) + 2)
        return true;
    if (offset >= offsetof(ComponentRecord, PinCount) &&
        offset < offsetof(ComponentRecord, PinCount) + 2)
        return true;
    const std::size_t pins = offsetof(ComponentRecord, Pins);
    if (offset < pins || offset >= pins + sizeof(ComponentRecord::Pins)) return false;
    const std::size_t in_point = (offset - pins) % sizeof(ConnectionPoint);
    return in_point < 4 || in_point == offsetof(ConnectionPoint, PinMark);
}

// What placing the pins leaves: the kind's pin count (2 for the inductors
// and the mains transformer, 4 for the coupled kinds), marks cleared; a kind
// outside the seven is not touched.
inline void expect_pins_placed(const ComponentRecord& record) {
    if (record.Kind >= 7) return;
    const std::int16_t pins = record.Kind <= 2 ? 2 : 4;
    expect(record.PinCount == pins, "the pin count does not fit the kind");
    expect(record.SymbolWidth == 16 && record.SymbolHeight == 16, "the symbol is not 16 by 16");
    for (std::int16_t p = 0; p < pins; ++p) {
        const ConnectionPoint& point = record.Pins[p];
        expect(point.PinMark == 0, "a pin mark was not cleared");
        expect(point.PinX >= 0 && point.PinX < 16 && point.PinY >= 0 && point.PinY < 16,
               "a pin lies outside the symbol");
    }
}

inline void expect_name_prefix_reset(const ComponentRecord& record) {
    static const WxChar kPrefix[10] = u"Ind";
    expect(std::memcmp(record.NamePrefix, kPrefix, sizeof kPrefix) == 0,
           "the name prefix is not \"Ind\" followed by NULs");
}

// Every changed byte of a record lies where the call may write.
template <class Allowed>
void expect_changes_only(const std::string& before, const ComponentRecord& after, Allowed allowed) {
    const auto* bytes = reinterpret_cast<const char*>(&after);
    for (std::size_t b = 0; b < sizeof(ComponentRecord); ++b)
        if (bytes[b] != before[b])
            expect(allowed(b), "a component byte outside the written fields changed");
}

inline std::string bytes_of(const ComponentRecord& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// A naming export on a component array of any length and claimed count,
// at any index: it raises exactly when the index lies outside the count the
// header claims (a negative count claims none); otherwise it returns
// `returns`, only the indexed record changes, only where `allowed` says, and
// `written` holds for it.
template <class Call, class Allowed, class Written>
void naming_case(FuzzedDataProvider& in, std::uint8_t returns, Call call, Allowed allowed,
                 Written written) {
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 3);
    const std::int64_t claimed = claimed_count(in, count);
    ExactArray<ComponentRecord> parts(count, claimed);
    for (std::size_t p = 0; p < count; ++p) fill_component(in, parts[p]);
    if (count == 0 && in.ConsumeBool()) parts.make_null();
    const std::uint16_t index = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint16_t>(0, 4)
                                                 : in.ConsumeIntegral<std::uint16_t>();
    const std::uint16_t language = fuzz::language(in);
    std::vector<std::string> before;
    for (std::size_t p = 0; p < count; ++p) before.push_back(bytes_of(parts[p]));
    std::uint8_t result = 0xEE;
    const bool raised = raises([&] { result = call(index, parts.ref(), language); });
    const bool inside = claimed > 0 && index < claimed;
    expect(raised != inside, "the failure does not match the index and the claimed count");
    for (std::size_t p = 0; p < count; ++p) {
        if (raised || p != index) {
            expect(bytes_of(parts[p]) == before[p], "a record the call does not name changed");
            continue;
        }
        expect(result == returns, "the call returned another value");
        expect_changes_only(before[p], parts[p], allowed);
        written(parts[p]);
    }
}

}  // namespace fuzz
