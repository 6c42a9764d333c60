// SPICE's switches: a resistance RON or ROFF between two nodes, on when
// the control (S: a voltage across its sense nodes, W: the current of a
// voltage source) rises above the threshold plus the hysteresis, off when
// it falls below the threshold minus the hysteresis, and otherwise as it
// was at the last accepted point.
#pragma once

#include "devices/circuit_device.h"

namespace ref {

class Switch : public CircuitDevice {
public:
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

    // The state that a control value gives after `was`.
    bool state_after(bool was, double control) const;
    bool on() const { return on_; }

private:
    double control(const Iterate& x) const { return x.unknown(plus_) - x.unknown(minus_); }
    double conductance() const { return on_ ? 1 / ron_ : 1 / roff_; }

    std::string name_;
    int a_, b_;
    int plus_, minus_;
    double threshold_, hysteresis_, ron_, roff_;
    const char* unit_;
    bool on_ = false, changed_ = false;
    bool accepted_on_ = false;
    double accepted_control_ = 0;
};

}  // namespace ref
