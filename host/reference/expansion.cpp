// The expansion of the parts: the component records the host keeps, then
// InitParCompo for every component with the slot and the element counter
// threaded from one call to the next.
#include <cctype>
#include <cstdio>

#include "element_circuit.h"
#include "library_host.h"
#include "records.h"

namespace ref {

namespace {

constexpr int kElementsOfKind[] = {1, 1, 1, 5, 5, 7, 7};

// The designator: the name's letters as NamePrefix, its trailing digits as
// Number (the part's position when it has none), so that the library's
// messages name the part as the netlist does.
void set_designator(ComponentRecord& record, const std::string& name, std::size_t position) {
    std::size_t digits = name.size();
    while (digits > 1 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    std::string prefix = name.substr(0, digits);
    unsigned long number = position + 1;
    if (digits < name.size() && name.size() - digits <= 5) number = std::stoul(name.substr(digits));
    if (number > 65535 || prefix.size() > 10) {
        prefix = name.substr(0, 1);
        number = position + 1;
    }
    prefix[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(prefix[0])));
    kit::set_area_text(record.NamePrefix, kit::utf16(prefix));
    record.Number = static_cast<std::uint16_t>(number);
}

}  // namespace

Circuit LibraryHost::build_circuit(const Netlist& netlist) {
    Circuit circuit;
    if (!parts_.empty()) {
        int slots = 0;
        for (const Entry* p : parts_) slots += kElementsOfKind[p->kind];
        elements_ = std::make_unique<kit::CountedArray<ElementRecord>>(slots, 0);
    }
    std::uint16_t slot = 0, counter = 0;
    std::size_t component = 0;
    for (const Entry& e : netlist.entries) {
        if (e.type == Entry::Type::Part) {
            expand_part(component++, circuit, slot, counter);
            continue;
        }
        static constexpr DeviceType kTypes[] = {DeviceType::Resistor, DeviceType::Capacitor,
                                                DeviceType::VoltageSource,
                                                DeviceType::CurrentSource};
        Device d;
        d.type = kTypes[static_cast<int>(e.type)];
        d.name = e.name;
        d.node[0] = circuit.node(e.nodes[0]);
        d.node[1] = circuit.node(e.nodes[1]);
        d.value = e.value;
        d.wave = e.wave;
        circuit.devices.push_back(d);
    }
    if (elements_) resolve_controls(circuit, elements_->data());
    return circuit;
}

void LibraryHost::expand_part(std::size_t c, Circuit& circuit, std::uint16_t& slot,
                              std::uint16_t& counter) {
    auto* init = need(library_.InitParCompo, "InitParCompo");
    const Entry& part = *parts_[c];
    ComponentRecord& record = (*components_)[c];
    record.ModelTag = kComponentModelTag;
    record.Kind = static_cast<std::uint16_t>(part.kind);
    record.AdjustedValue = part.adjust.value_or(0.0);
    set_designator(record, part.name, c);

    const std::uint16_t first = slot, counter_before = counter;
    std::uint8_t result = 0;
    const int reports = tracer_.reports_seen();
    tracer_.call(
        "InitParCompo",
        "ComponentIndex=" + std::to_string(c) + ", SlotIndex=" + std::to_string(slot) +
            ", ElementCounter=" + std::to_string(counter) +
            ", Language=" + std::to_string(language_) + ", GivenValues=null, ValuesGiven=0",
        {{"SlotIndex", &slot, 2, 1, u16_field(), false},
         {"ElementCounter", &counter, 2, 1, u16_field(), false},
         {"Elements", elements_->data(), sizeof(ElementRecord), elements_->size(),
          element_fields()},
         {"Components", components_->data(), sizeof(ComponentRecord), components_->size(),
          component_fields()}},
        [&] {
            result = init(0, static_cast<std::uint16_t>(c), &slot, components_->ref(),
                          elements_->ref(), 0, &counter, 0, language_, nullptr, 0);
        },
        [&] { return std::to_string(result); });
    if (result != 1 || tracer_.reports_seen() != reports)
        throw LibraryFailure(part.name + ": InitParCompo did not expand the part");
    const int written = slot - first + 1;
    if (written != kElementsOfKind[part.kind] || counter - counter_before != written)
        throw LibraryFailure(part.name + ": InitParCompo wrote " + std::to_string(written) +
                             " elements and counted " + std::to_string(counter - counter_before) +
                             " for kind " + std::to_string(part.kind));
    ComponentElements ce;
    ce.part = part.name;
    ce.component = static_cast<int>(c);
    for (const auto& n : part.nodes) ce.pin_nodes.push_back(circuit.node(n));
    ce.first_slot = first;
    ce.last_slot = slot;
    add_component_elements(circuit, ce, elements_->data(), kComponentModelTag);
    // The next component starts in the slot after this one's last.
    slot = static_cast<std::uint16_t>(slot + 1);
}

}  // namespace ref
