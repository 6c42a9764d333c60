#include "analysis/transient.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ref {

namespace {

int count_unknowns(const Circuit& c) {
    int n = static_cast<int>(c.nodes.size()) - 1;
    for (const Device& d : c.devices) n += imposes_voltage(d.type) ? 1 : 0;
    return n;
}

}  // namespace

BranchArrays::BranchArrays(std::size_t count)
    : currents(count, 0), voltages(count, 0), solution(count, 0), previous(count, 0) {}

Transient::Transient(const Circuit& circuit, BranchArrays& branches, LibraryModels* models)
    : circuit_(circuit),
      branches_(branches),
      models_(models),
      system_(count_unknowns(circuit)),
      unknown_(circuit.devices.size(), -1),
      linear_(circuit.devices.size(), Linear{0, 0}),
      source_(circuit.devices.size(), 0),
      voltage_(circuit.devices.size(), 0),
      current_(circuit.devices.size(), 0),
      capacitor_voltage_(circuit.devices.size(), 0),
      x_(Eigen::VectorXd::Zero(system_.unknowns())) {
    int next = static_cast<int>(circuit.nodes.size()) - 1;
    for (std::size_t i = 0; i < circuit.devices.size(); ++i) {
        const DeviceType t = circuit.devices[i].type;
        if (imposes_voltage(t)) unknown_[i] = next++;
        if ((t == DeviceType::LibraryInductance || t == DeviceType::LibrarySource) && !models)
            throw std::logic_error("a library element without the library");
        if (t == DeviceType::Capacitor || t == DeviceType::Inductance ||
            t == DeviceType::Inductor || t == DeviceType::LibraryInductance)
            state_devices_.push_back(static_cast<int>(i));
    }
}

void Transient::solve_operating_point() {
    solve(0.0, 0.0, true);
    accept(0.0, 0.0);
}

void Transient::start_from_initial_conditions() {
    x_.setZero();
    for (const auto& [node, value] : circuit_.initial_voltages) x_[node - 1] = value;
    for (std::size_t i = 0; i < circuit_.devices.size(); ++i) {
        const Device& d = circuit_.devices[i];
        if (d.type == DeviceType::Inductor && d.has_initial) x_[unknown_[i]] = d.initial;
    }
    for (std::size_t i = 0; i < circuit_.devices.size(); ++i) {
        const Device& d = circuit_.devices[i];
        voltage_[i] = node_voltage(d.node[0]) - node_voltage(d.node[1]);
        current_[i] = d.type == DeviceType::Inductor ? x_[unknown_[i]] : 0.0;
        if (d.type == DeviceType::Capacitor) {
            capacitor_voltage_[i] = d.has_initial ? d.initial : voltage_[i];
            voltage_[i] = capacitor_voltage_[i];
        }
        branches_.currents[i] = branches_.previous[i] = current_[i];
        branches_.voltages[i] = voltage_[i];
    }
}

void Transient::solve_step(double t, double dt) {
    try_step(t, dt);
    accept_step(t, dt);
}

void Transient::try_step(double t, double dt) { solve(t, dt, false); }

void Transient::accept_step(double t, double dt) { accept(t, dt); }

void Transient::read_states(std::span<double> states) const {
    for (std::size_t k = 0; k < state_devices_.size(); ++k) {
        const int i = state_devices_[k];
        states[k] = circuit_.devices[i].type == DeviceType::Capacitor ? voltage_[i] : current_[i];
    }
}

std::vector<double> Transient::absolute_tolerances(double abstol, double vntol,
                                                   double chgtol) const {
    std::vector<double> out;
    for (int i : state_devices_) {
        const Device& d = circuit_.devices[i];
        out.push_back(d.type == DeviceType::Capacitor ? std::max(vntol, chgtol / d.value) : abstol);
    }
    return out;
}

double Transient::node_voltage(int node) const { return node == 0 ? 0.0 : x_[node - 1]; }

void Transient::solve(double t, double dt, bool operating_point) {
    if (models_) models_->begin_solution(operating_point);
    linearise_library(t, dt);
    assemble(t, dt, operating_point);
    // .ic holds its nodes through the operating point.
    if (operating_point)
        for (const auto& [node, value] : circuit_.initial_voltages) system_.hold(node - 1, value);
    x_ = system_.solve();
    evaluate(t, dt, operating_point);
}

void Transient::linearise_library(double t, double dt) {
    for (std::size_t i = 0; i < circuit_.devices.size(); ++i) {
        const Device& d = circuit_.devices[i];
        const int b = static_cast<int>(i);
        if (d.type == DeviceType::LibraryInductance) linear_[i] = models_->inductance(d, b, t, dt);
        if (d.type == DeviceType::LibrarySource) source_[i] = models_->source_voltage(d, b, t, dt);
    }
}

void Transient::add_voltage_terms(Affine& a, const Device& d, double factor) const {
    a.add(d.node[0] - 1, factor);
    a.add(d.node[1] - 1, -factor);
}

// The current of a current-defined device as an affine function of the
// unknowns. The terms are the same at every step (only their factors
// change), which keeps the matrix pattern fixed.
Transient::Affine Transient::current_of(int index, double t, double dt, bool op) const {
    const Device& d = circuit_.devices[index];
    Affine a;
    switch (d.type) {
        case DeviceType::Resistor:
            add_voltage_terms(a, d, 1.0 / d.value);
            break;
        case DeviceType::Capacitor: {
            const double g = op ? 0.0 : d.value / dt;
            add_voltage_terms(a, d, g);
            a.constant = -g * capacitor_voltage_[index];
            break;
        }
        case DeviceType::CurrentSource:
            a.constant = d.wave.value(t);
            break;
        case DeviceType::Inductance:
            add_voltage_terms(a, d, op ? 1.0 / kOperatingPointResistance : dt / d.value);
            a.constant = op ? 0.0 : branches_.previous[index];
            break;
        case DeviceType::VoltageControlledCurrent:
            a.add(d.sense[0] - 1, d.value);
            a.add(d.sense[1] - 1, -d.value);
            break;
        case DeviceType::LibraryInductance:
            add_voltage_terms(a, d, linear_[index].conductance);
            a.constant = linear_[index].current;
            break;
        case DeviceType::CurrentControlledCurrent: {
            // Code 1: the source carries minus gain times the controlling
            // current, in its own terminal-0-to-1 direction.
            const Device& c = circuit_.devices[d.control];
            Affine control;
            if (imposes_voltage(c.type))
                control.add(unknown_[d.control], 1.0);
            else
                control = current_of(d.control, t, dt, op);
            for (const Term& c : control.used()) a.add(c.column, -d.value * c.factor);
            a.constant = -d.value * control.constant;
            break;
        }
        default:
            break;
    }
    return a;
}

void Transient::assemble(double t, double dt, bool op) {
    system_.begin();
    const int nodes = static_cast<int>(circuit_.nodes.size()) - 1;
    for (int n = 0; n < nodes; ++n) system_.add(n, n, kGmin);
    for (std::size_t i = 0; i < circuit_.devices.size(); ++i) {
        const Device& d = circuit_.devices[i];
        const int r0 = d.node[0] - 1, r1 = d.node[1] - 1;
        if (imposes_voltage(d.type)) {
            const int j = unknown_[i];
            system_.add(r0, j, 1.0);
            system_.add(r1, j, -1.0);
            system_.add(j, r0, 1.0);
            system_.add(j, r1, -1.0);
            switch (d.type) {
                case DeviceType::VoltageControlledVoltage:
                    // Code 6 and E: V(0) - V(1) = gain * the controlling voltage.
                    system_.add(j, d.sense[0] - 1, -d.value);
                    system_.add(j, d.sense[1] - 1, d.value);
                    break;
                case DeviceType::CurrentControlledVoltage:
                    system_.add(j, unknown_[d.control], -d.value);
                    break;
                case DeviceType::Inductor:
                    // A short circuit at the operating point; then backward Euler,
                    // V = (L (i - i') + sum of M (i_k - i_k')) / dt.
                    if (!op) {
                        system_.add(j, j, -d.value / dt);
                        system_.add_rhs(j, -d.value / dt * branches_.previous[i]);
                    }
                    break;
                case DeviceType::VoltageSource:
                    system_.add_rhs(j, d.wave.value(t));
                    break;
                default:
                    system_.add_rhs(j, source_[i]);
            }
            continue;
        }
        const Affine a = current_of(static_cast<int>(i), t, dt, op);
        for (const Term& term : a.used()) {
            system_.add(r0, term.column, term.factor);
            system_.add(r1, term.column, -term.factor);
        }
        system_.add_rhs(r0, -a.constant);
        system_.add_rhs(r1, a.constant);
    }
    if (op) return;
    for (const Coupling& k : circuit_.couplings)
        for (const auto& [self, other] :
             {std::pair{k.first, k.second}, std::pair{k.second, k.first}}) {
            system_.add(unknown_[self], unknown_[other], -k.mutual / dt);
            system_.add_rhs(unknown_[self], -k.mutual / dt * branches_.previous[other]);
        }
}

void Transient::evaluate(double t, double dt, bool op) {
    for (std::size_t i = 0; i < circuit_.devices.size(); ++i) {
        const Device& d = circuit_.devices[i];
        voltage_[i] = node_voltage(d.node[0]) - node_voltage(d.node[1]);
        if (imposes_voltage(d.type)) {
            current_[i] = x_[unknown_[i]];
        } else {
            const Affine a = current_of(static_cast<int>(i), t, dt, op);
            double sum = a.constant;
            for (const Term& term : a.used())
                sum += term.column >= 0 ? term.factor * x_[term.column] : 0.0;
            current_[i] = sum;
        }
    }
}

void Transient::accept(double t, double dt) {
    last_step_ = dt;
    for (std::size_t i = 0; i < circuit_.devices.size(); ++i) {
        const Device& d = circuit_.devices[i];
        const int b = static_cast<int>(i);
        if (d.type == DeviceType::LibraryInductance || d.type == DeviceType::LibrarySource) {
            const bool inductance = d.type == DeviceType::LibraryInductance;
            branches_.solution[b] = inductance ? voltage_[i] : current_[i];
            models_->accept(d, b, t, dt);
            if (inductance) {
                const double reported = branches_.currents[b];
                if (std::abs(reported - current_[i]) > 1e-9 * std::max(1.0, std::abs(reported)))
                    throw std::runtime_error(
                        d.name + ": the library's current " + std::to_string(reported) +
                        " A differs from its linearisation " + std::to_string(current_[i]) +
                        " A: the current is not affine in the branch voltage");
                current_[i] = reported;
                branches_.voltages[b] = voltage_[i];
            } else {
                branches_.currents[b] = current_[i];
            }
        } else {
            branches_.currents[b] = current_[i];
            branches_.voltages[b] = voltage_[i];
        }
        if (d.type == DeviceType::Capacitor) capacitor_voltage_[i] = voltage_[i];
    }
    for (std::size_t b = 0; b < circuit_.devices.size(); ++b)
        branches_.previous[b] = branches_.currents[b];
}

}  // namespace ref
