// The equivalent circuits of the four transformer kinds, made of primitive
// elements that the host computes: the coupled-inductor T circuit of kinds 3
// and 4, and the leakage, magnetising and ideal-transformer circuit of kinds
// 5 and 6.
#pragma once

#include "model/expansion_elements.h"
#include "model/expansion_values.h"

namespace wx::model {

inline bool is_transformer_kind(int kind) { return kind >= 3 && kind <= 6; }

// Writes the circuit of a kind 3 to 6, element after element, its first
// element into the slot that the writer starts next.
void write_transformer_circuit(int kind, const ParameterValues& p, ElementWriter& writer);

}  // namespace wx::model
