// SPICE's switches: a resistance RON or ROFF between two nodes, decided by
// the control (S: a voltage across its sense nodes, W: the current of a
// voltage source). With a hysteresis VH of 0 or more the switch turns on
// above VT + VH, off below VT - VH, and between them stays as it was. With
// a negative hysteresis, as in ngspice, it is on above VT - VH and off
// below VT + VH, and a control that enters the band between them turns it
// the other way from where it came: on when it rises into the band, off
// when it falls into it, until it leaves the band again.
#pragma once

#include "devices/circuit_device.h"

namespace ref {

class Switch : public CircuitDevice {
public:
    // ngspice's four states: out of the band, or in it after entering.
    enum class Phase { Off, On, HeldOff, HeldOn };

    // S: control columns are the sense nodes' (node - 1); W: the
    // controlling source's current column and -1.
    Switch(const Device& device, bool by_current, int control_plus, int control_minus);

    bool nonlinear() const override { return true; }
    void begin(const SolutionKind& kind) override;
    void stamp(const Iterate& at, MnaSystem& system) override;
    bool settled(const Iterate& next, std::string& why) const override;
    double current(const Iterate& x) const override;
    void accept(const Iterate& x, double voltage, double& current, BranchArrays& branches,
                int branch) override;
    void start(const Iterate& x, double& voltage, double& current) override;
    double event_step(const Iterate& trial, double dt) const override;

    // The phase that a control value gives, after the iterate's phase
    // `was` and the last accepted point's phase `accepted`.
    Phase phase_after(Phase was, Phase accepted, double control) const;
    static bool is_on(Phase p) { return p == Phase::On || p == Phase::HeldOn; }

private:
    double control(const Iterate& x) const { return x.unknown(plus_) - x.unknown(minus_); }
    double conductance() const { return is_on(phase_) ? 1 / ron_ : 1 / roff_; }

    std::string name_;
    int a_, b_;
    int plus_, minus_;
    double threshold_, hysteresis_, ron_, roff_;
    const char* unit_;
    Phase phase_, accepted_;
    bool changed_ = false;
    double accepted_control_ = 0;
    // A control that jumps (a source's edge) crosses in every trial, however
    // short: a trial that still crosses after a retry from the same
    // accepted point, or to the same time as the last retry (a breakpoint
    // landed on again from nearer), is kept.
    mutable bool retried_ = false;
    mutable double retried_for_ = -1;
    // The accepted point is the one a retry landed on, just before the
    // crossing: the trials from it cross at once, whatever their length,
    // and are kept (the step control shortens them if their error asks).
    bool landed_ = false;
};

}  // namespace ref
