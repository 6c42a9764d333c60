#include "devices/switches.h"

#include <cmath>
#include <cstdio>

#include "devices/model_parameters.h"

namespace ref {

namespace {

// Backward Euler gives a whole step the state at its end: a trial whose
// switch changes state at its threshold gives the new state to the time
// from the step's start to the crossing too. A trial is kept when the
// crossing lies within this first share of its step; otherwise it is
// retried with the step that lands just before the crossing, and the step
// after it crosses at once.
constexpr double kEarlyCrossing = 0.01;
constexpr double kBeforeCrossing = 0.999;

}  // namespace

Switch::Switch(const Device& d, bool by_current, int control_plus, int control_minus)
    : name_(d.name),
      a_(d.node[0]),
      b_(d.node[1]),
      plus_(control_plus),
      minus_(control_minus),
      unit_(by_current ? " A" : " V"),
      on_(d.initially_on),
      accepted_on_(d.initially_on) {
    const ModelType& t = *find_model_type(by_current ? "csw" : "sw");
    threshold_ = model_value(d.model, t, by_current ? "it" : "vt");
    hysteresis_ = model_value(d.model, t, by_current ? "ih" : "vh");
    ron_ = model_value(d.model, t, "ron");
    roff_ = model_value(d.model, t, "roff");
}

bool Switch::state_after(bool was, double c) const {
    if (c > threshold_ + hysteresis_) return true;
    if (c < threshold_ - hysteresis_) return false;
    return was;
}

void Switch::begin(const SolutionKind& kind) {
    kind_ = kind;
    if (!kind.resume) on_ = accepted_on_;
    changed_ = false;
}

void Switch::stamp(const Iterate& at, MnaSystem& system) {
    // Each iterate decides the state from the one before it; a change
    // asks for another iteration.
    const bool next = state_after(on_, control(at));
    changed_ = next != on_;
    on_ = next;
    const double g = conductance();
    const int a = a_ - 1, b = b_ - 1;
    system.add(a, a, g);
    system.add(a, b, -g);
    system.add(b, a, -g);
    system.add(b, b, g);
}

bool Switch::settled(const Iterate& next, std::string& why) const {
    if (!changed_ && state_after(on_, control(next)) == on_) return true;
    char text[64];
    std::snprintf(text, sizeof text, " changed its state (control %.6g%s)", control(next), unit_);
    why = name_ + text;
    return false;
}

double Switch::current(const Iterate& x) const {
    return conductance() * (x.voltage(a_) - x.voltage(b_));
}

void Switch::accept(const Iterate& x, double voltage, double& current, BranchArrays& branches,
                    int branch) {
    CircuitDevice::accept(x, voltage, current, branches, branch);
    accepted_on_ = on_;
    accepted_control_ = control(x);
}

void Switch::start(const Iterate& x, double&, double& current) {
    on_ = accepted_on_;
    accepted_control_ = control(x);
    current = Switch::current(x);
}

double Switch::event_step(const Iterate& trial, double dt) const {
    if (on_ == accepted_on_) return 0;
    const double c = control(trial);
    const double edge = on_ ? threshold_ + hysteresis_ : threshold_ - hysteresis_;
    if (c == accepted_control_) return 0;
    const double share = (edge - accepted_control_) / (c - accepted_control_);
    if (!(share >= 0 && share <= 1) || share <= kEarlyCrossing) return 0;
    return share * kBeforeCrossing * dt;
}

}  // namespace ref
