// Connection points and naming: PointCompo, MakeCompo, ChangeCompo and
// NumChgCompo.
#include "catalogue/pins.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "frame/export_shell.h"
#include "frame/host_views.h"
#include "frame/state.h"

namespace wx {

namespace {

struct PinPosition {
    std::int16_t x;
    std::int16_t y;
};

struct SymbolGeometry {
    std::int16_t width;
    std::int16_t height;
    std::int16_t pin_count;
    std::array<PinPosition, 4> pins;
};

// By kind, in pixels from the symbol's top-left corner. The inductors are
// connected at the ends of their leads on the top and bottom edge; the mains
// transformer only through its secondary on the right edge; the coupled
// transformers at the top and bottom ends of the primary (pins 0 and 1, left
// edge) and of the secondary (pins 2 and 3, right edge).
constexpr std::array<SymbolGeometry, 7> kSymbols = {{
    {16, 16, 2, {{{8, 0}, {8, 15}}}},                     // simple inductor
    {16, 16, 2, {{{8, 0}, {8, 15}}}},                     // variable inductor
    {16, 16, 2, {{{15, 2}, {15, 14}}}},                   // mains transformer
    {16, 16, 4, {{{0, 2}, {0, 14}, {15, 2}, {15, 14}}}},  // reversing transformer
    {16, 16, 4, {{{0, 2}, {0, 14}, {15, 2}, {15, 14}}}},  // transformer
    {16, 16, 4, {{{0, 2}, {0, 14}, {15, 2}, {15, 14}}}},  // reversing, iron core
    {16, 16, 4, {{{0, 2}, {0, 14}, {15, 2}, {15, 14}}}},  // transformer, iron core
}};

constexpr WxChar kNamePrefix[10] = u"Ind";

}  // namespace

void place_pins(ComponentRecord& component) {
    if (component.Kind >= kSymbols.size()) return;
    const SymbolGeometry& symbol = kSymbols[component.Kind];
    component.SymbolWidth = symbol.width;
    component.SymbolHeight = symbol.height;
    component.PinCount = symbol.pin_count;
    for (std::int16_t p = 0; p < symbol.pin_count; ++p) {
        ConnectionPoint& point = component.Pins[p];
        point.PinX = symbol.pins[p].x;
        point.PinY = symbol.pins[p].y;
        point.PinMark = 0;
    }
}

void reset_name_prefix(ComponentRecord& component) {
    std::copy(std::begin(kNamePrefix), std::end(kNamePrefix), component.NamePrefix);
}

}  // namespace wx

WX_API void PointCompo(ComponentRecord* Component) {
    wx::unlocked([&] {
        wx::require_address(Component);
        wx::place_pins(*Component);
    });
}

WX_API uint8_t MakeCompo(uint64_t, uint16_t Index, ComponentRecord* const* Components, uint64_t,
                         uint64_t, uint64_t, uint16_t Language) {
    return wx::locked([&]() -> uint8_t {
        wx::state::store_language(Language);
        ComponentRecord& component = wx::HostArray<ComponentRecord>(Components).at(Index);
        wx::place_pins(component);
        wx::reset_name_prefix(component);
        return 1;
    });
}

WX_API uint8_t ChangeCompo(uint64_t, uint16_t Index, uint16_t, ComponentRecord* const* Components,
                           uint64_t, uint64_t, uint16_t Language) {
    return wx::locked([&]() -> uint8_t {
        wx::state::store_language(Language);
        wx::reset_name_prefix(wx::HostArray<ComponentRecord>(Components).at(Index));
        return 0;
    });
}

WX_API uint8_t NumChgCompo(uint64_t Ignored1, uint16_t Index, uint16_t Ignored3,
                           ComponentRecord* const* Components, uint64_t Ignored5,
                           uint64_t Ignored6) {
    // The language is read without the lock; ChangeCompo takes it and stores
    // the language again.
    return ChangeCompo(Ignored1, Index, Ignored3, Components, Ignored5, Ignored6,
                       wx::state::active_language.load());
}
