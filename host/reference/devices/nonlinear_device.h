// The devices whose current is not affine in their voltages: each
// linearises itself at the Newton iterate it is given and stamps the
// conductances and currents of that linearisation, and says whether the
// next iterate leaves it within its tolerance. The analysis knows nothing
// of their kinds.
#pragma once

#include <Eigen/Core>
#include <memory>
#include <string>
#include <vector>

#include "circuit/circuit.h"
#include "circuit/mna_system.h"

namespace ref {

// One iterate of the unknowns: node n's voltage is x[n - 1], a branch
// current x[column].
struct Iterate {
    const Eigen::VectorXd& x;
    double voltage(int node) const { return node == 0 ? 0.0 : x[node - 1]; }
    double unknown(int column) const { return column < 0 ? 0.0 : x[column]; }
};

// What one solution is: the operating point (charges play no part) or a
// backward-Euler step of dt.
struct SolutionKind {
    bool operating_point = true;
    double dt = 0;
    double gmin = 1e-12;  // across every junction, as SPICE puts it
    double reltol = 1e-3, abstol = 1e-12;
    // The solution before this one, at another step to the same point, did
    // not converge: the iterations go on from its last iterate.
    bool resume = false;
};

class NonlinearDevice {
public:
    virtual ~NonlinearDevice() = default;

    // A solution begins: its iterations start from the accepted point.
    virtual void begin(const SolutionKind& kind) = 0;
    // Linearises at the iterate and stamps the linearisation. The entries
    // are the same at every call, so the matrix keeps its pattern.
    virtual void stamp(const Iterate& at, MnaSystem& system) = 0;
    // Whether the solution `next` of the stamped system leaves the device
    // within its tolerance (no voltage limited, no state changed); `why`
    // says what did not settle when it did not.
    virtual bool settled(const Iterate& next, std::string& why) const = 0;
    // The current from terminal 0 through the device to terminal 1 at x,
    // by the last linearisation.
    virtual double current(const Iterate& x) const = 0;
    // The solution at x is kept.
    virtual void accept(const Iterate& x) = 0;
    // The run starts at x without an operating point (uic).
    virtual void start(const Iterate& x) = 0;

    // A charge the step control integrates like a capacitor's.
    virtual bool has_charge() const { return false; }
    virtual double charge() const { return 0; }
    // After a trial step of dt: a shorter step that lands just before an
    // event the trial passed late in its step (a switch's threshold), or 0
    // to keep the trial.
    virtual double event_step(const Iterate& /*trial*/, double /*dt*/) const { return 0; }
};

// The nonlinear device of a circuit's device; unknown_of gives the branch
// current column of a voltage-imposing device (a W's controlling source).
std::unique_ptr<NonlinearDevice> make_nonlinear_device(const Circuit& circuit, int device,
                                                       const std::vector<int>& unknown_of);

}  // namespace ref
