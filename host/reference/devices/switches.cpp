#include "devices/switches.h"

#include <algorithm>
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
      phase_(d.initially_on ? Phase::HeldOn : Phase::HeldOff),
      accepted_(phase_) {
    const ModelType& t = *find_model_type(by_current ? "csw" : "sw");
    threshold_ = model_value(d.model, t, by_current ? "it" : "vt");
    hysteresis_ = model_value(d.model, t, by_current ? "ih" : "vh");
    ron_ = model_value(d.model, t, "ron");
    roff_ = model_value(d.model, t, "roff");
}

Switch::Phase Switch::phase_after(Phase was, Phase accepted, double c) const {
    const double h = hysteresis_;
    if (h >= 0) {
        if (c > threshold_ + h) return Phase::On;
        if (c < threshold_ - h) return Phase::Off;
        return was;
    }
    if (c > threshold_ - h) return Phase::On;
    if (c < threshold_ + h) return Phase::Off;
    // In the band: held where it was held, or turned the other way from
    // the side it came in from.
    switch (accepted) {
        case Phase::On:
            return Phase::HeldOff;
        case Phase::Off:
            return Phase::HeldOn;
        default:
            return accepted;
    }
}

void Switch::begin(const SolutionKind& kind) {
    kind_ = kind;
    if (!kind.resume) phase_ = accepted_;
    changed_ = false;
}

void Switch::stamp(const Iterate& at, MnaSystem& system) {
    // Each iterate decides the state from the one before it; a change
    // asks for another iteration.
    const Phase next = phase_after(phase_, accepted_, control(at));
    changed_ = is_on(next) != is_on(phase_);
    phase_ = next;
    const double g = conductance();
    const int a = a_ - 1, b = b_ - 1;
    system.add(a, a, g);
    system.add(a, b, -g);
    system.add(b, a, -g);
    system.add(b, b, g);
}

bool Switch::settled(const Iterate& next, std::string& why) const {
    if (!changed_ && is_on(phase_after(phase_, accepted_, control(next))) == is_on(phase_))
        return true;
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
    accepted_ = phase_;
    accepted_control_ = control(x);
    landed_ = retried_;
    retried_ = false;
}

void Switch::start(const Iterate& x, double&, double& current) {
    phase_ = accepted_;
    accepted_control_ = control(x);
    current = Switch::current(x);
}

double Switch::event_step(const Iterate& trial, double dt) const {
    if (is_on(phase_) == is_on(accepted_)) return 0;
    const double c = control(trial);
    if (c == accepted_control_) return 0;
    // The first edge of the band that the control crossed: the state
    // changes there or, past the whole band, at the next one, which the
    // step after reaches.
    double share = 2;
    for (const double edge : {threshold_ + hysteresis_, threshold_ - hysteresis_}) {
        const double s = (edge - accepted_control_) / (c - accepted_control_);
        if (s >= 0 && s <= 1) share = std::min(share, s);
    }
    if (share > 1 || share <= kEarlyCrossing || retried_ || landed_ || kind_.t == retried_for_)
        return 0;
    retried_ = true;
    retried_for_ = kind_.t;
    return share * kBeforeCrossing * dt;
}

}  // namespace ref
