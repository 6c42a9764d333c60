// A host for the step computation and the operating values: the component,
// element, module and parameter arrays, the four branch arrays and the
// message buffer, all ending at guard pages and patterned, so that a test
// sees every value a call wrote and an overrun faults at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit.h"

namespace steptest {

// The element the host asks about, in slot 1, owned by component 1.
inline constexpr std::int32_t kElement = 1;
inline constexpr std::uint32_t kComponent = 1;
inline constexpr std::int32_t kBranch = 2;
inline constexpr std::size_t kBranches = 4;
// Host, then partmgr.dll: both own a block, so the switch is element 60.
inline constexpr std::size_t kSwitchIndex = 60;
inline constexpr std::size_t kModeIndex = 19;
// Room for the longest module list a test builds; the header claims the rest.
inline constexpr std::size_t kModuleSlots = 5;

inline double pattern_double() {
    double d;
    std::memset(&d, kit::kPattern, sizeof d);
    return d;
}

// What a call may write, by name ("Result", "Currents[2]", "Messages"...),
// with the value written (the message buffer counts as one place).
using Writes = std::map<std::string, double>;

class StepHost {
public:
    StepHost();

    kit::Library library;
    kit::CountedArray<ComponentRecord> components{3};
    kit::CountedArray<ElementRecord> elements{3};
    kit::CountedArray<HostModuleEntry> modules{kModuleSlots};
    kit::CountedArray<double> blocks{kSwitchIndex + 30};
    kit::CountedArray<double> currents{kBranches}, voltages{kBranches}, solution{kBranches},
        previous{kBranches};
    double result = pattern_double();
    std::uint16_t behaviour = 0xA5A5;
    std::int32_t element_index = kElement;
    std::int32_t branch = kBranch;
    double time = 0.005;
    double time_step = 0.25;

    // The message buffer: `capacity` + 1 units ending at a guard page,
    // holding `text` and its NUL, the rest patterned.
    void set_messages(std::u16string_view text, std::int32_t capacity);
    std::u16string messages() const;
    WxChar* message_buffer() const { return messages_->data(); }
    std::int32_t messages_capacity = 0;

    ComponentRecord& component() { return components[kComponent]; }
    ElementRecord& element() { return elements[kElement]; }

    // The host's element of each type, with its component.
    void simple_inductor(double inductance, double rating);
    void variable_inductor(double inductance, double rating, double medium);
    void mains_transformer(double secondary, double rating, double frequency);
    void switch_on(double adjusted);

    std::uint8_t calc(std::uint16_t request, std::uint16_t language = 9);
    // The same call with other outputs than the host's own variables.
    std::uint8_t calc_into(std::uint16_t request, double* result_at, std::uint16_t* behaviour_at,
                           WxChar* messages_at, std::uint16_t language = 9);
    std::uint8_t opera(OperatingRecord* record, std::uint16_t language = 9);

    // The places that differ from what they held before `call`, with their
    // new values; the records and the input arrays must not change at all.
    Writes writes_of(const std::function<void()>& call);

private:
    std::unique_ptr<kit::GuardedBuffer<WxChar>> messages_;
};

// Fills the module list and makes its header claim exactly these entries.
struct Module {
    std::u16string name;
    std::uint64_t handle;
    std::uint16_t flags;
};
void set_modules(kit::CountedArray<HostModuleEntry>& array, const std::vector<Module>& list);

}  // namespace steptest
