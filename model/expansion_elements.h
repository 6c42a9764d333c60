// The elements of one component in the host's element array: consecutive
// slots from the host's SlotIndex, numbered from its running ElementCounter,
// each terminal on a pin or on an inner node and linked to a terminal of the
// same component.
#pragma once

#include <cstdint>

#include "frame/host_views.h"
#include "wexlon.h"

namespace wx::model {

// A terminal: the connection point it lies on (kInnerNode for a node inside
// the component) and the terminal it links to, named by the linked element's
// position in the component (0 for the first element) and its terminal.
struct TerminalPlan {
    std::int16_t pin;
    std::uint8_t link_position;
    std::uint8_t link_terminal;
};

inline constexpr std::int16_t kInnerNode = -1;
inline constexpr int kNoControl = -1;

// Everything an element holds besides its slot and its number.
struct ElementPlan {
    std::uint32_t model_tag;
    std::uint16_t type;
    TerminalPlan terminals[2];
    // Position of the element whose current or voltage controls this one.
    int control_position = kNoControl;
    // Values[0] to [3]; the rest stay cleared. A controlled source gets the
    // controlling element's number in Values[1].
    double values[4] = {};
};

class ElementWriter {
public:
    ElementWriter(ElementRecord* const* elements, std::uint16_t first_slot,
                  std::uint16_t* element_counter, std::uint16_t component);

    // Starts the next element and writes all its fields. Every slot and
    // number it needs is tested before anything of the element is stored.
    void write(const ElementPlan& plan);

    // Starts the next element only: cleared values and a number.
    void start_only();

    // The slot of the last element started.
    std::uint16_t last_slot() const;

private:
    ElementRecord& next_slot() const;
    std::uint16_t next_number() const;
    std::uint16_t number_of_position(std::uint32_t position, std::uint32_t own_number) const;
    void start(ElementRecord& record, std::uint16_t number);

    HostArray<ElementRecord> elements_;
    std::uint32_t first_slot_;
    std::uint16_t* element_counter_;
    std::uint32_t component_;
    std::uint32_t started_ = 0;
    std::uint32_t first_number_ = 0;
};

}  // namespace wx::model
