// Newton-Raphson's settings and tests: SPICE's convergence test on every
// unknown between two iterates, its iteration limits, and the message of
// a solution that did not converge.
#pragma once

#include <Eigen/Core>
#include <stdexcept>
#include <string>

#include "netlist/netlist.h"

namespace ref {

struct NewtonSettings {
    double reltol = 1e-3;
    double abstol = 1e-12;  // A, on branch currents and junction currents
    double vntol = 1e-6;    // V, on node voltages
    double gmin = 1e-12;    // S, across every junction
    int itl1 = 100;         // iterations for the operating point
    int itl4 = 10;          // iterations for a time point before its step is cut
};

// The netlist's .options reltol, abstol, vntol, gmin, itl1, itl4.
NewtonSettings newton_settings(const Netlist& netlist);

// The first unknown that moved beyond reltol * its larger magnitude plus
// vntol (the first `nodes` unknowns, node voltages) or abstol (branch
// currents) between two iterates; -1 when none did.
int unsettled_unknown(const Eigen::VectorXd& now, const Eigen::VectorXd& before, int nodes,
                      const NewtonSettings& settings);

// A number in a message: six significant digits, whatever its scale.
std::string shown(double value);

// A solution that did not converge, after everything that was tried.
class NonConvergence : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ref
