// Fixed-step transient analysis with backward-Euler companion models, the
// integration rule of the library's own inductor: an inductance is a
// conductance dt/L beside its previous current, a capacitance a conductance
// C/dt beside a current from its previous voltage. The operating point at
// time 0 takes capacitors as open and inductances as 0.01 ohm, the
// resistance the library gives its inductors in that mode.
#pragma once

#include <Eigen/Core>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/newton.h"
#include "circuit/circuit.h"
#include "circuit/mna_system.h"
#include "counted_array.h"
#include "devices/nonlinear_device.h"

namespace ref {

// The host's branch arrays, indexed by branch number (the device's index):
// what CalCompo reads and writes, and what the host keeps for its own devices.
struct BranchArrays {
    explicit BranchArrays(std::size_t count);
    kit::CountedArray<double> currents, voltages, solution, previous;
};

// i = conductance * v + current, the current of an inductance through one step.
struct Linear {
    double conductance;
    double current;
};

// What the library computes for its own elements.
class LibraryModels {
public:
    virtual ~LibraryModels() = default;
    virtual void begin_solution(bool operating_point) = 0;
    virtual Linear inductance(const Device& device, int branch, double t, double dt) = 0;
    virtual double source_voltage(const Device& device, int branch, double t, double dt) = 0;
    // After an accepted step: the host has put the solved value into
    // Solution[branch]; the library checks the part and writes its current.
    virtual void accept(const Device& device, int branch, double t, double dt) = 0;
};

class Transient {
public:
    // models may be null for a circuit without library elements.
    Transient(const Circuit& circuit, BranchArrays& branches, LibraryModels* models);

    // Newton's tolerances and limits (SPICE's defaults until set).
    void set_newton(const NewtonSettings& settings) { newton_ = settings; }

    // Newton from the last solution; when it does not converge in itl1
    // iterations, gmin stepping, then source stepping. Throws
    // NonConvergence with where and what was tried when all fail.
    void solve_operating_point();
    // uic: no operating point; the nodes start at their .ic voltages (0
    // without), capacitors and inductors at their IC= values.
    void start_from_initial_conditions();
    // One step to t: the trial, then its acceptance. Throws
    // NonConvergence when Newton does not converge in itl4 iterations.
    void solve_step(double t, double dt);
    // A trial step to t: the system solved and the devices' values known,
    // but nothing kept; the host's branch arrays keep the last accepted point
    // (CalCompo writes its probes into Currents and Voltages), so that a
    // rejected trial costs only its calls. A trial that cannot be kept
    // whatever its error gives the step to retry it with: Newton did not
    // converge in itl4 iterations (an eighth of the step, as SPICE cuts
    // it), or a switch passed its threshold late in the step (the step
    // that lands just before the crossing). retry_reason() says why.
    std::optional<double> try_step(double t, double dt);
    const std::string& retry_reason() const { return retry_reason_; }
    // Accepts the trial: the library checks its parts (request 5), and the
    // branch arrays and the capacitor voltages move on to t.
    void accept_step(double t, double dt);

    // The states of the circuit: the voltage of every capacitor and the
    // current of every inductance, the library's own included, in device
    // order; after accept_step the library's currents are those it wrote
    // into Currents.
    const std::vector<int>& state_devices() const { return state_devices_; }
    void read_states(std::span<double> states) const;
    // Each state's absolute tolerance: vntol for a capacitor's voltage (or
    // its charge tolerance chgtol / C when that is larger), abstol for a current.
    std::vector<double> absolute_tolerances(double abstol, double vntol, double chgtol) const;

    double node_voltage(int node) const;
    // The step that reached the last accepted point, 0 at the operating point.
    double last_step() const { return last_step_; }
    double device_voltage(int device) const { return voltage_[device]; }
    double device_current(int device) const { return current_[device]; }
    const MnaSystem& system() const { return system_; }
    bool nonlinear() const { return !nonlinear_.empty(); }
    // Newton's iterations over the run, the operating point's included.
    long long newton_iterations() const { return iterations_; }

    static constexpr double kOperatingPointResistance = 0.01;
    static constexpr double kGmin = 1e-12;

private:
    // At most two terms: a device's current is in its own terminal
    // voltages, or a controlled source's in its control's.
    struct Term {
        int column;  // unknown index
        double factor;
    };
    struct Affine {
        std::array<Term, 2> terms{};
        int count = 0;
        double constant = 0;
        void add(int column, double factor) { terms[count++] = {column, factor}; }
        std::span<const Term> used() const { return {terms.data(), std::size_t(count)}; }
    };
    // False when Newton did not converge; failure_ then says where.
    bool solve(double t, double dt, bool operating_point, int limit);
    bool newton(double t, double dt, bool operating_point, int limit);
    bool stepped_operating_point(std::string& tried);
    std::string unknown_name(int column) const;
    void linearise_library(double t, double dt);
    void assemble(double t, double dt, bool operating_point);
    Affine current_of(int device, double t, double dt, bool operating_point) const;
    void add_voltage_terms(Affine& a, const Device& d, double factor) const;
    void evaluate(double t, double dt, bool operating_point);
    void accept(double t, double dt);

    const Circuit& circuit_;
    BranchArrays& branches_;
    LibraryModels* models_;
    MnaSystem system_;
    std::vector<int> unknown_;  // branch-current unknown of a voltage-imposing device
    std::vector<Linear> linear_;
    std::vector<double> source_;  // library source voltages of this step
    std::vector<double> voltage_, current_, capacitor_voltage_;
    std::vector<int> state_devices_;
    double last_step_ = 0;
    Eigen::VectorXd x_, accepted_x_;
    // The nonlinear devices, and each device's index among them (-1).
    std::vector<std::unique_ptr<NonlinearDevice>> nonlinear_;
    std::vector<int> nonlinear_of_;
    NewtonSettings newton_;
    double source_scale_ = 1;  // source stepping's share of every source
    double gshunt_ = 0;        // gmin stepping's conductance from every node to ground
    bool resume_ = false;      // the last time point did not converge
    long long iterations_ = 0;
    std::string failure_, retry_reason_;
};

}  // namespace ref
