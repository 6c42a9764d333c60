// What a placed component of each kind must receive: its symbol size and
// connection points, and the byte ranges of the component record that a call
// writing them may change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kit.h"

namespace symbols {

struct Pin {
    std::int16_t x;
    std::int16_t y;
};

struct Symbol {
    std::int16_t width;
    std::int16_t height;
    std::vector<Pin> pins;
};

// Kinds 0 to 6; no symbol for any other kind.
inline std::optional<Symbol> expected_symbol(std::uint16_t kind) {
    switch (kind) {
        case 0:
        case 1:
            return Symbol{16, 16, {{8, 0}, {8, 15}}};
        case 2:
            return Symbol{16, 16, {{15, 2}, {15, 14}}};
        case 3:
        case 4:
        case 5:
        case 6:
            return Symbol{16, 16, {{0, 2}, {0, 14}, {15, 2}, {15, 14}}};
        default:
            return std::nullopt;
    }
}

inline constexpr std::size_t kNamePrefixBegin = offsetof(ComponentRecord, NamePrefix);
inline constexpr std::size_t kNamePrefixEnd = kNamePrefixBegin + sizeof(WxChar) * 10;

// The size, the pin count and, of each of the first pin_count connection
// points, its position and its mark: never the point's other bytes.
inline kit::ByteRanges pin_fields(std::size_t pin_count) {
    kit::ByteRanges ranges = {
        {offsetof(ComponentRecord, SymbolWidth), offsetof(ComponentRecord, SymbolHeight) + 2},
        {offsetof(ComponentRecord, PinCount), offsetof(ComponentRecord, PinCount) + 2},
    };
    for (std::size_t p = 0; p < pin_count; ++p) {
        const std::size_t point = offsetof(ComponentRecord, Pins) + p * sizeof(ConnectionPoint);
        ranges.push_back(
            {point + offsetof(ConnectionPoint, PinX), point + offsetof(ConnectionPoint, PinY) + 2});
        ranges.push_back({point + offsetof(ConnectionPoint, PinMark),
                          point + offsetof(ConnectionPoint, PinMark) + 1});
    }
    return ranges;
}

// The fields a call that places the pins of this kind may write.
inline kit::ByteRanges pin_fields_of_kind(std::uint16_t kind) {
    const auto symbol = expected_symbol(kind);
    return symbol ? pin_fields(symbol->pins.size()) : kit::ByteRanges{};
}

// Checks the placed fields of a record against the kind's symbol and that
// nothing outside the allowed ranges changed.
inline void expect_placed(const ComponentRecord& before, const ComponentRecord& after,
                          kit::ByteRanges allowed) {
    const auto symbol = expected_symbol(before.Kind);
    if (symbol) {
        EXPECT_EQ(after.SymbolWidth, symbol->width);
        EXPECT_EQ(after.SymbolHeight, symbol->height);
        EXPECT_EQ(after.PinCount, static_cast<std::int16_t>(symbol->pins.size()));
        for (std::size_t p = 0; p < symbol->pins.size(); ++p) {
            SCOPED_TRACE(testing::Message() << "pin " << p);
            EXPECT_EQ(after.Pins[p].PinX, symbol->pins[p].x);
            EXPECT_EQ(after.Pins[p].PinY, symbol->pins[p].y);
            EXPECT_EQ(after.Pins[p].PinMark, 0);
        }
    }
    EXPECT_EQ(kit::changed_outside(before, after, allowed), std::vector<std::size_t>{});
}

}  // namespace symbols
