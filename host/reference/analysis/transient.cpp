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
      x_(Eigen::VectorXd::Zero(system_.unknowns())),
      accepted_x_(Eigen::VectorXd::Zero(system_.unknowns())),
      nonlinear_of_(circuit.devices.size(), -1) {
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
    for (std::size_t i = 0; i < circuit.devices.size(); ++i) {
        if (!is_nonlinear(circuit.devices[i].type)) continue;
        nonlinear_of_[i] = static_cast<int>(nonlinear_.size());
        nonlinear_.push_back(make_nonlinear_device(circuit, static_cast<int>(i), unknown_));
        if (nonlinear_.back()->has_charge()) state_devices_.push_back(static_cast<int>(i));
    }
}

void Transient::solve_operating_point() {
    if (!solve(0.0, 0.0, true, newton_.itl1)) {
        const std::string direct = failure_;
        std::string tried;
        if (!stepped_operating_point(tried))
            throw NonConvergence("the operating point did not converge: " + direct +
                                 "; tried Newton for itl1 = " + std::to_string(newton_.itl1) +
                                 " iterations, " + tried);
    }
    accept(0.0, 0.0);
}

// SPICE's fallbacks for a hard operating point: gmin stepping (a
// conductance from every node to ground, from 10 mS down a decade at a
// time, each solution the start of the next), then source stepping (every
// source raised from 0 to its value in shares that halve when a share
// does not converge).
bool Transient::stepped_operating_point(std::string& tried) {
    const Eigen::VectorXd start = x_;
    bool done = true;
    for (gshunt_ = 1e-2; done && gshunt_ >= newton_.gmin; gshunt_ /= 10)
        done = solve(0.0, 0.0, true, newton_.itl1);
    gshunt_ = 0;
    if (done && solve(0.0, 0.0, true, newton_.itl1)) return true;
    tried = "gmin stepping (" + failure_ + "), ";
    x_ = start;
    double reached = 0, share = 0.1;
    Eigen::VectorXd last_good = x_;
    for (source_scale_ = 0; reached < 1 && share > 1e-4;) {
        source_scale_ = std::min(1.0, reached + share);
        if (solve(0.0, 0.0, true, newton_.itl1)) {
            reached = source_scale_;
            last_good = x_;
            share *= 2;
        } else {
            x_ = last_good;
            share /= 2;
        }
    }
    source_scale_ = 1;
    if (reached >= 1) return true;
    tried +=
        "source stepping (up to " + shown(reached * 100) + " % of the sources: " + failure_ + ")";
    return false;
}

void Transient::start_from_initial_conditions() {
    const auto started = [&] {
        accepted_x_ = x_;
        for (auto& n : nonlinear_) n->start(Iterate{x_});
    };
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
    started();
    for (std::size_t i = 0; i < circuit_.devices.size(); ++i)
        if (nonlinear_of_[i] >= 0) current_[i] = nonlinear_[nonlinear_of_[i]]->current(Iterate{x_});
}

void Transient::solve_step(double t, double dt) {
    if (!solve(t, dt, false, newton_.itl4))
        throw NonConvergence("the step to t = " + shown(t) + " s did not converge: " + failure_ +
                             "; tried Newton for itl4 = " + std::to_string(newton_.itl4) +
                             " iterations at fixed steps");
    accept_step(t, dt);
}

std::optional<double> Transient::try_step(double t, double dt) {
    if (!solve(t, dt, false, newton_.itl4)) {
        retry_reason_ = "the step to t = " + shown(t) + " s did not converge: " + failure_ +
                        "; tried Newton for itl4 = " + std::to_string(newton_.itl4) +
                        " iterations at steps cut by 8 each time";
        return dt / 8;
    }
    std::optional<double> retry;
    for (const auto& n : nonlinear_) {
        const double step = n->event_step(Iterate{x_}, dt);
        if (step > 0 && step < dt && (!retry || step < *retry)) retry = step;
    }
    if (retry) retry_reason_ = "a switch's threshold at t = " + shown(t) + " s";
    return retry;
}

void Transient::accept_step(double t, double dt) { accept(t, dt); }

void Transient::read_states(std::span<double> states) const {
    for (std::size_t k = 0; k < state_devices_.size(); ++k) {
        const int i = state_devices_[k];
        states[k] = circuit_.devices[i].type == DeviceType::Capacitor ? voltage_[i]
                    : nonlinear_of_[i] >= 0 ? nonlinear_[nonlinear_of_[i]]->charge()
                                            : current_[i];
    }
}

std::vector<double> Transient::absolute_tolerances(double abstol, double vntol,
                                                   double chgtol) const {
    std::vector<double> out;
    for (int i : state_devices_) {
        const Device& d = circuit_.devices[i];
        // A junction's charge is held to chgtol.
        out.push_back(d.type == DeviceType::Capacitor ? std::max(vntol, chgtol / d.value)
                      : nonlinear_of_[i] >= 0         ? chgtol
                                                      : abstol);
    }
    return out;
}

double Transient::node_voltage(int node) const { return node == 0 ? 0.0 : x_[node - 1]; }

bool Transient::solve(double t, double dt, bool operating_point, int limit) {
    // The library's parts are affine within one solution: one linearisation
    // serves every iteration.
    if (models_) models_->begin_solution(operating_point);
    linearise_library(t, dt);
    if (!newton(t, dt, operating_point, limit)) return false;
    evaluate(t, dt, operating_point);
    return true;
}

std::string Transient::unknown_name(int column) const {
    const int nodes = static_cast<int>(circuit_.nodes.size()) - 1;
    if (column < nodes) return "v(" + circuit_.nodes[column + 1] + ")";
    for (std::size_t i = 0; i < unknown_.size(); ++i)
        if (unknown_[i] == column) return "i(" + circuit_.devices[i].name + ")";
    return "unknown " + std::to_string(column);
}

// Newton-Raphson: every nonlinear device linearised at the last iterate,
// the system solved, until two iterates agree within the tolerances on
// every unknown and every device is settled. A circuit without nonlinear
// devices is solved once.
bool Transient::newton(double t, double dt, bool op, int limit) {
    // A time point retried at a shorter step after Newton did not converge
    // goes on from the last iterate, as SPICE does: where the step hardly
    // matters (a junction without charge), starting over would repeat the
    // same iterations.
    const bool resume = !op && resume_;
    const SolutionKind kind{op, dt, newton_.gmin, newton_.reltol, newton_.abstol, resume};
    for (auto& n : nonlinear_) n->begin(kind);
    if (!op && !resume && !nonlinear_.empty()) x_ = accepted_x_;
    const int nodes = static_cast<int>(circuit_.nodes.size()) - 1;
    Eigen::VectorXd before;
    for (int iteration = 1;; ++iteration) {
        assemble(t, dt, op);
        // .ic holds its nodes through the operating point.
        if (op)
            for (const auto& [node, value] : circuit_.initial_voltages)
                system_.hold(node - 1, value);
        before = x_;
        x_ = system_.solve();
        ++iterations_;
        if (nonlinear_.empty()) return true;
        std::string why;
        const int moved = unsettled_unknown(x_, before, nodes, newton_);
        if (moved >= 0)
            why = unknown_name(moved) + " moved from " + shown(before[moved]) + " to " +
                  shown(x_[moved]) + " in the last iteration";
        for (const auto& n : nonlinear_)
            if (why.empty() && !n->settled(Iterate{x_}, why)) break;
        // As in SPICE, a solution takes two iterations at least: the first
        // only moves the devices off their starting point.
        if (why.empty() && iteration >= 2) {
            resume_ = false;
            return true;
        }
        if (iteration >= limit) {
            resume_ = !op;
            failure_ = (op ? std::string("at the operating point")
                           : "at t = " + shown(t) + " s (step " + shown(dt) + " s)") +
                       ", after " + std::to_string(iteration) +
                       (iteration == 1 ? " iteration " : " iterations ") +
                       (why.empty() ? std::string("the last iterates still moved") : why);
            return false;
        }
    }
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
            a.constant = source_scale_ * d.wave.value(t);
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
    for (int n = 0; n < nodes; ++n) system_.add(n, n, kGmin + gshunt_);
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
                    system_.add_rhs(j, source_scale_ * d.wave.value(t));
                    break;
                default:
                    system_.add_rhs(j, source_scale_ * source_[i]);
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
    for (auto& n : nonlinear_) n->stamp(Iterate{x_}, system_);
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
        } else if (nonlinear_of_[i] >= 0) {
            current_[i] = nonlinear_[nonlinear_of_[i]]->current(Iterate{x_});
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
    accepted_x_ = x_;
    for (auto& n : nonlinear_) n->accept(Iterate{x_});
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
