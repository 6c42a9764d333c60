// Turns the elements that InitParCompo wrote for one component into devices:
// a terminal on a pin goes to the netlist node of that pin, the terminals of
// an inner node (joined through their links) to a node of their own, and a
// controlled source finds its controlling element by its ElementNumber.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "circuit/circuit.h"
#include "wexlon.h"

namespace ref {

// A fault in what the library wrote: the host cannot build a circuit from it.
class ElementError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ComponentElements {
    std::string part;            // the part's name in the netlist
    int component = 0;           // index in the component array
    std::vector<int> pin_nodes;  // circuit node of pin 0, 1, ...
    int first_slot = 0, last_slot = 0;
};

// Adds the devices of one component; `library_tag` is the components'
// ModelTag, the family the library computes itself.
void add_component_elements(Circuit& circuit, const ComponentElements& component,
                            const ElementRecord* elements, std::uint32_t library_tag);

// Resolves every controlled source's controlling device, once all
// components are in.
void resolve_controls(Circuit& circuit, const ElementRecord* elements);

}  // namespace ref
