#include "devices/library/element_circuit.h"

#include <cmath>
#include <map>
#include <numeric>

namespace ref {

namespace {

struct Terminal {
    std::int16_t pin;
    std::uint32_t link_tag;
    std::uint16_t link_number;
    std::uint8_t link_terminal;
};

Terminal terminal(const ElementRecord& e, int t) {
    return t == 0 ? Terminal{e.Term0Pin, e.Term0LinkTag, e.Term0LinkNumber, e.Term0LinkTerminal}
                  : Terminal{e.Term1Pin, e.Term1LinkTag, e.Term1LinkNumber, e.Term1LinkTerminal};
}

std::string where(const ComponentElements& c, int local) {
    return c.part + " element #" + std::to_string(local);
}

DeviceType device_type(const ElementRecord& e, std::uint32_t library_tag,
                       const ComponentElements& c, int local) {
    // The element's name for a message, made only for a fault.
    const auto at = [&] { return where(c, local); };
    if (e.ModelTag == WX_PRIMITIVE_TAG) {
        switch (e.ElementType) {
            case WX_PRIM_CURRENT_CONTROLLED_CURRENT:
                return DeviceType::CurrentControlledCurrent;
            case WX_PRIM_RESISTANCE:
                return DeviceType::Resistor;
            case WX_PRIM_INDUCTANCE:
                return DeviceType::Inductance;
            case WX_PRIM_VOLTAGE_CONTROLLED_VOLTAGE:
                return DeviceType::VoltageControlledVoltage;
        }
        throw ElementError(at() + ": primitive code " + std::to_string(e.ElementType) +
                           " is none the host computes (1, 2, 3, 6)");
    }
    if (e.ModelTag == library_tag) {
        if (e.ElementType <= 1) return DeviceType::LibraryInductance;
        if (e.ElementType == 2) return DeviceType::LibrarySource;
        throw ElementError(at() + ": the library's element type " + std::to_string(e.ElementType) +
                           " is unknown");
    }
    throw ElementError(at() + ": ModelTag " + std::to_string(e.ModelTag) +
                       " is neither the component's nor the primitive tag");
}

}  // namespace

void add_component_elements(Circuit& circuit, const ComponentElements& c,
                            const ElementRecord* elements, std::uint32_t library_tag) {
    const int count = c.last_slot - c.first_slot + 1;
    std::map<std::uint16_t, int> local_of_number;
    for (int k = 0; k < count; ++k) {
        const ElementRecord& e = elements[c.first_slot + k];
        if (e.TerminalCount != 2)
            throw ElementError(where(c, k) + ": TerminalCount " + std::to_string(e.TerminalCount) +
                               ", not 2");
        if (!local_of_number.emplace(e.ElementNumber, k).second)
            throw ElementError(where(c, k) + ": ElementNumber " + std::to_string(e.ElementNumber) +
                               " is used twice");
    }

    // Terminals on inner nodes, joined through their links.
    std::vector<int> parent(2 * count);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (int k = 0; k < count; ++k) {
        const ElementRecord& e = elements[c.first_slot + k];
        for (int t = 0; t < 2; ++t) {
            const Terminal term = terminal(e, t);
            const auto at = [&] { return where(c, k) + " terminal " + std::to_string(t); };
            if (term.link_tag != e.ModelTag)
                throw ElementError(at() + ": its link names another model family");
            const auto linked = local_of_number.find(term.link_number);
            if (linked == local_of_number.end() || term.link_terminal > 1)
                throw ElementError(at() + ": its link names no terminal of the component");
            if (term.pin >= 0) {
                if (term.pin >= static_cast<int>(c.pin_nodes.size()))
                    throw ElementError(at() + ": pin " + std::to_string(term.pin) +
                                       " is beyond the part's pins");
                continue;
            }
            if (term.pin != -1)
                throw ElementError(at() + ": pin " + std::to_string(term.pin) + " is not -1 to 3");
            const ElementRecord& other = elements[c.first_slot + linked->second];
            if (terminal(other, term.link_terminal).pin != -1)
                throw ElementError(at() + ": an inner terminal links to a pin");
            parent[root(2 * k + t)] = root(2 * linked->second + term.link_terminal);
        }
    }

    std::map<int, int> inner_node;
    for (int k = 0; k < count; ++k) {
        const ElementRecord& e = elements[c.first_slot + k];
        Device d;
        d.type = device_type(e, library_tag, c, k);
        d.name = count == 1 ? c.part : c.part + "#" + std::to_string(k);
        d.value = e.Values[0];
        d.slot = c.first_slot + k;
        d.component = c.component;
        d.element_number = e.ElementNumber;
        for (int t = 0; t < 2; ++t) {
            const Terminal term = terminal(e, t);
            if (term.pin >= 0) {
                d.node[t] = c.pin_nodes[term.pin];
                continue;
            }
            const int r = root(2 * k + t);
            auto it = inner_node.find(r);
            if (it == inner_node.end())
                it = inner_node
                         .emplace(
                             r, circuit.node(c.part + "." + std::to_string(inner_node.size() + 1)))
                         .first;
            d.node[t] = it->second;
        }
        if (d.node[0] == d.node[1])
            throw ElementError(where(c, k) + ": both terminals on one node");
        circuit.devices.push_back(std::move(d));
    }
}

void resolve_controls(Circuit& circuit, const ElementRecord* elements) {
    std::map<std::uint16_t, int> device_of_number;
    for (int i = 0; i < static_cast<int>(circuit.devices.size()); ++i)
        if (circuit.devices[i].slot >= 0) device_of_number[circuit.devices[i].element_number] = i;
    for (Device& d : circuit.devices) {
        // The netlist's own controlled sources were resolved by name.
        if (d.slot < 0 || (d.type != DeviceType::CurrentControlledCurrent &&
                           d.type != DeviceType::VoltageControlledVoltage))
            continue;
        const ElementRecord& e = elements[d.slot];
        const double number = e.Values[1];
        const long long by_offset = static_cast<long long>(e.ElementNumber) + e.ControlOffset;
        if (number != std::floor(number) || static_cast<long long>(number) != by_offset)
            throw ElementError(d.name + ": the controlling element is " + std::to_string(number) +
                               " by its Values[1] but " + std::to_string(by_offset) +
                               " by its ControlOffset");
        const auto it = device_of_number.find(static_cast<std::uint16_t>(by_offset));
        if (by_offset < 0 || by_offset > 65535 || it == device_of_number.end())
            throw ElementError(d.name + ": no element has the controlling number " +
                               std::to_string(by_offset));
        d.control = it->second;
        const Device& c = circuit.devices[d.control];
        d.sense[0] = c.node[0];
        d.sense[1] = c.node[1];
    }
}

}  // namespace ref
