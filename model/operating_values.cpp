// CalOpera: the operating values of one element at its present setting, the
// inductance of an inductor or the secondary voltage of a mains transformer.
// Every limit is checked before the record is touched, so a failed call
// leaves the host's record as it was.
#include <cstdint>
#include <cstring>

#include "frame/export_shell.h"
#include "frame/host_views.h"
#include "frame/state.h"
#include "model/manager_switch.h"

namespace wx {

namespace {

// The resistance that the mains transformer's source is shown with.
constexpr double kSourceResistance = 0.01;

// Fields the library only clears: what the host makes of them is its own.
void clear(OperatingRecord& record) {
    record.Resistance = 0;
    record.Aux1 = 0;
    record.Inductance = 0;
    record.SourceVoltage = 0;
    record.Aux4 = 0;
    record.Aux5 = 0;
    record.Aux6 = 0;
    record.Aux7 = 0;
    record.AuxWord = 0;
    std::memset(record.AuxValueA, 0, sizeof record.AuxValueA);
    record.AuxCodeA = -1;
    std::memset(record.AuxValueB, 0, sizeof record.AuxValueB);
    record.AuxCodeB = -1;
}

void operating_values(HostArray<ComponentRecord> components, HostArray<ElementRecord> elements,
                      HostArray<HostModuleEntry> modules, std::int32_t element_index,
                      OperatingRecord* operating, HostArray<double> parameter_blocks) {
    const SwitchedElement e = switched_element(modules, parameter_blocks, elements, element_index,
                                               components, kOperatingAdjustedBounds);
    require_address(operating);
    OperatingRecord& record = *operating;
    clear(record);
    switch (e.element.ElementType) {
        case kSimpleInductor:
        case kVariableInductor:
            record.Inductance = effective_inductance(e);
            return;
        case kMainsTransformer:
            record.Resistance = kSourceResistance;
            record.SourceVoltage = effective_amplitude(e);
            return;
        default:
            return;
    }
}

}  // namespace

}  // namespace wx

WX_API uint8_t CalOpera(ComponentRecord* const* Components, ElementRecord* const* Elements,
                        uint64_t, uint64_t, uint16_t Language, HostModuleEntry* const* Modules,
                        int32_t ElementIndex, uint64_t, OperatingRecord* Operating, uint64_t,
                        uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                        double* const* Parameters) {
    return wx::locked([&]() -> std::uint8_t {
        wx::state::store_language(Language);
        wx::operating_values(wx::HostArray<ComponentRecord>(Components),
                             wx::HostArray<ElementRecord>(Elements),
                             wx::HostArray<HostModuleEntry>(Modules), ElementIndex, Operating,
                             wx::HostArray<double>(Parameters));
        return 0;
    });
}
