// The inductance matrix of every group of coupled inductors: windings can
// store no negative energy, so the matrix must be positive semi-definite
// (k = 1 exactly, a perfect coupling, is semi-definite and allowed).
#pragma once

#include "netlist/netlist.h"

namespace ref {

// Throws a NetlistError naming the couplings and the inductors of the first
// group whose matrix is not; a K line that names anything but inductors of
// the netlist is left out.
void check_coupling_matrices(const Netlist& netlist);

}  // namespace ref
