// TypeCompoVisual: the adjustment control that the host can offer for the
// one value of a component that may be set from outside: the effective
// inductance of a variable inductor and the secondary voltage of a mains
// transformer. It takes no lock and reads the library state as it stands.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/export_shell.h"
#include "frame/failure.h"
#include "frame/host_views.h"
#include "frame/reports.h"
#include "frame/siblings.h"
#include "frame/text_writer.h"
#include "frame/texts.h"

namespace wx {

namespace {

constexpr std::int32_t kWhite = 0xFFFFFF;
constexpr std::uint16_t kDisplayCode = 3;
constexpr std::uint8_t kShown = 3, kNotShown = 0;
constexpr std::uint16_t kInductanceUnitText = 100;
// The lowest inductance the control reaches, and the medium setting above
// which a variable inductor's control is shown.
constexpr double kLowestInductance = 1e-12;
constexpr std::int32_t kTransformerPosition = 50;

// Parameter positions in the kinds' sheets.
constexpr std::size_t kInductance = 0, kMedium = 3, kSecondaryVoltage = 1;

double value_of(StrVakToFloatFn str_vak_to_float, const ComponentRecord& component,
                std::size_t parameter) {
    WxChar text[17];
    const std::u16string_view value = area_text(component.ValueText[parameter]);
    value.copy(text, value.size());
    text[value.size()] = 0;
    return str_vak_to_float(text);
}

// To the nearest integer, halves to the even neighbour, whatever rounding
// mode the host has left in the floating-point unit. A setting that is not a
// number or does not fit a 32-bit position breaks the limit.
std::int32_t position_of(double setting) {
    require(setting >= -3e9 && setting <= 3e9);
    const double below = std::floor(setting);
    const double rest = setting - below;
    double rounded = below;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0)) rounded = below + 1;
    require(rounded >= -2147483648.0 && rounded <= 2147483647.0);
    return static_cast<std::int32_t>(rounded);
}

// The fields both kinds set to the same constants, after the range and the
// position; the byte after FirstFlag is the host's.
void finish(VisualRecord& visual, double lowest, std::u16string_view unit) {
    visual.MinValue = lowest;
    std::memset(visual.ExtraValue, 0, sizeof visual.ExtraValue);
    visual.DisplayCode = kDisplayCode;
    BoundedText(visual.UnitText, sizeof visual.UnitText / sizeof visual.UnitText[0]).append(unit);
    visual.FirstFlag = 1;
    visual.SecondFlag = 0;
}

std::uint8_t adjustment_control(const ComponentRecord& host_component, VisualRecord* visual) {
    // The record comes by value: the library works on a copy of its own.
    const ComponentRecord component = host_component;
    const StrVakToFloatFn str_vak_to_float = find_str_vak_to_float();
    if (str_vak_to_float == nullptr) {
        report_to_host(Report::VisualWithoutStrVakToFloat);
        return kNotShown;
    }
    switch (component.Kind) {
        case WX_KIND_VARIABLE_INDUCTOR: {
            require_address(visual);
            visual->Colour = kWhite;
            visual->MaxValue = value_of(str_vak_to_float, component, kInductance);
            const double medium = value_of(str_vak_to_float, component, kMedium);
            visual->Position = position_of(medium);
            finish(*visual, kLowestInductance, local_text(kInductanceUnitText));
            // The control follows the medium setting, not the range.
            return medium > kLowestInductance ? kShown : kNotShown;
        }
        case WX_KIND_MAINS_TRANSFORMER: {
            require_address(visual);
            visual->Colour = kWhite;
            const double secondary = value_of(str_vak_to_float, component, kSecondaryVoltage);
            visual->MaxValue = secondary;
            visual->Position = kTransformerPosition;
            finish(*visual, 0, u"V");
            return secondary > 0 ? kShown : kNotShown;
        }
        default:
            return kNotShown;
    }
}

}  // namespace

}  // namespace wx

WX_API uint8_t TypeCompoVisual(const ComponentRecord* Component, VisualRecord* Visual, uint64_t) {
    return wx::unlocked([&] {
        wx::require_address(Component);
        return wx::adjustment_control(*Component, Visual);
    });
}
