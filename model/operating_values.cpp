// CalOpera: the operating values of one element at its present setting, the
// inductance of an inductor or the secondary voltage of a mains transformer.
// Every limit is checked before the record is touched, so a failed call
// leaves the host's record as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/host_views.h"
#include "frame/locked_entry.h"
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

// CalOpera's arguments in their call slots (see frame/locked_entry.h).
struct OperaCall {
    alignas(8) ComponentRecord* const* components;
    alignas(8) ElementRecord* const* elements;
    alignas(8) std::uint64_t unused_2;
    alignas(8) std::uint64_t unused_3;
    alignas(8) std::uint16_t language;
    alignas(8) HostModuleEntry* const* modules;
    alignas(8) std::int32_t element_index;
    alignas(8) std::uint64_t unused_7;
    alignas(8) OperatingRecord* operating;
    alignas(8) std::uint64_t unused_9_to_14[6];
    alignas(8) double* const* parameters;
};
static_assert(offsetof(OperaCall, language) == argument_slot(4));
static_assert(offsetof(OperaCall, operating) == argument_slot(8));
static_assert(offsetof(OperaCall, parameters) == argument_slot(15));
static_assert(sizeof(OperaCall) == argument_slot(16));

}  // namespace

}  // namespace wx

// The locked core of CalOpera, called by its entry under LibraryLock.
extern "C" wx::LockedOutcome wx_operating_values_locked(const void* arguments) noexcept {
    const auto& call = *static_cast<const wx::OperaCall*>(arguments);
    return wx::locked_outcome([&call]() -> std::uint8_t {
        wx::state::store_language(call.language);
        wx::operating_values(wx::HostArray<ComponentRecord>(call.components),
                             wx::HostArray<ElementRecord>(call.elements),
                             wx::HostArray<HostModuleEntry>(call.modules), call.element_index,
                             call.operating, wx::HostArray<double>(call.parameters));
        return 0;
    });
}

// Under Windows the export is its entry in platform/win32/locked_entries_win32.cpp.
#ifndef _WIN32
WX_API uint8_t CalOpera(ComponentRecord* const* Components, ElementRecord* const* Elements,
                        uint64_t, uint64_t, uint16_t Language, HostModuleEntry* const* Modules,
                        int32_t ElementIndex, uint64_t, OperatingRecord* Operating, uint64_t,
                        uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                        double* const* Parameters) {
    const wx::OperaCall call{Components,   Elements, 0,         0,  Language,  Modules,
                             ElementIndex, 0,        Operating, {}, Parameters};
    return wx::run_locked_entry(wx_operating_values_locked, &call);
}
#endif
