#include "model/expansion_elements.h"

#include "frame/failure.h"

namespace wx::model {

namespace {

constexpr std::uint32_t kHighestU16 = 0xFFFF;

}  // namespace

ElementWriter::ElementWriter(ElementRecord* const* elements, std::uint16_t first_slot,
                             std::uint16_t* element_counter, std::uint16_t component)
    : elements_(elements),
      first_slot_(first_slot),
      element_counter_(element_counter),
      component_(component) {}

ElementRecord& ElementWriter::next_slot() const {
    // The host threads the slot through a 16-bit variable: a slot beyond it
    // could never be named, whatever the array holds.
    const std::uint32_t slot = first_slot_ + started_;
    require(slot <= kHighestU16);
    return elements_.at(slot);
}

std::uint16_t ElementWriter::next_number() const {
    const std::uint32_t number = std::uint32_t{*element_counter_} + 1;
    require(number <= kHighestU16);
    return static_cast<std::uint16_t>(number);
}

// Numbers of the other elements are relative to the first one's; before the
// first element is started, the element about to be started is the first.
std::uint16_t ElementWriter::number_of_position(std::uint32_t position,
                                                std::uint32_t own_number) const {
    const std::uint32_t first = started_ == 0 ? own_number : first_number_;
    const std::uint32_t number = first + position;
    require(number <= kHighestU16);
    return static_cast<std::uint16_t>(number);
}

void ElementWriter::start(ElementRecord& record, std::uint16_t number) {
    for (double& value : record.Values) value = 0.0;
    *element_counter_ = number;
    if (started_ == 0) first_number_ = number;
    ++started_;
}

void ElementWriter::start_only() {
    ElementRecord& record = next_slot();
    start(record, next_number());
}

void ElementWriter::write(const ElementPlan& plan) {
    ElementRecord& e = next_slot();
    const std::uint16_t number = next_number();
    std::uint16_t link_numbers[2];
    for (int t = 0; t < 2; ++t)
        link_numbers[t] = number_of_position(plan.terminals[t].link_position, number);
    const bool controlled = plan.control_position != kNoControl;
    const std::uint16_t control_number =
        controlled ? number_of_position(static_cast<std::uint32_t>(plan.control_position), number)
                   : 0;

    start(e, number);
    e.ModelTag = plan.model_tag;
    e.ElementType = plan.type;
    e.ComponentIndex = component_;
    e.ControlOffset = controlled ? std::int32_t{control_number} - std::int32_t{number} : 0;
    e.ElementNumber = number;
    e.TerminalCount = 2;
    // A link always names an element of the same model family.
    e.Term0LinkTag = plan.model_tag;
    e.Term0LinkNumber = link_numbers[0];
    e.Term0LinkTerminal = plan.terminals[0].link_terminal;
    e.Term1LinkTag = plan.model_tag;
    e.Term1LinkNumber = link_numbers[1];
    e.Term1LinkTerminal = plan.terminals[1].link_terminal;
    e.Term0Pin = plan.terminals[0].pin;
    e.Term1Pin = plan.terminals[1].pin;
    for (int v = 0; v < 4; ++v) e.Values[v] = plan.values[v];
    if (controlled) e.Values[1] = static_cast<double>(control_number);
}

std::uint16_t ElementWriter::last_slot() const {
    // Only called after at least one element was started, whose slot was
    // tested against 65535.
    return static_cast<std::uint16_t>(first_slot_ + (started_ == 0 ? 0 : started_ - 1));
}

}  // namespace wx::model
