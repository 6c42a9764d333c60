#include "analysis/ac.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace ref {

namespace {

// The branch arrays as the operating point left them.
class SavedBranches {
public:
    explicit SavedBranches(BranchArrays& b) : b_(b) {
        for (const auto* a : {&b.currents, &b.voltages, &b.solution, &b.previous})
            saved_.emplace_back(a->data(), a->data() + a->size());
    }
    ~SavedBranches() {
        int k = 0;
        for (auto* a : {&b_.currents, &b_.voltages, &b_.solution, &b_.previous}) {
            for (std::size_t i = 0; i < a->size(); ++i) (*a)[i] = saved_[k][i];
            ++k;
        }
    }
    SavedBranches(const SavedBranches&) = delete;
    SavedBranches& operator=(const SavedBranches&) = delete;

private:
    BranchArrays& b_;
    std::vector<std::vector<double>> saved_;
};

}  // namespace

double ac_frequency_count(const AcSweep& s) {
    if (s.stop == s.start) return 1;
    switch (s.spacing) {
        case AcSweep::Spacing::Decade:
            return 1 +
                   std::max(1.0, std::floor(std::log10(s.stop / s.start) * s.points * (1 + 1e-12) +
                                            1e-9));
        case AcSweep::Spacing::Octave:
            return 1 + std::floor(std::log2(s.stop / s.start) * s.points * (1 + 1e-12) + 1e-9);
        default:
            return s.points;
    }
}

std::vector<double> ac_frequencies(const AcSweep& s) {
    const int n = static_cast<int>(ac_frequency_count(s)) - 1;  // intervals
    std::vector<double> f{s.start};
    f.reserve(n + 1);
    const double decade_step = std::log(s.stop / s.start) / std::max(n, 1);
    for (int k = 1; k <= n; ++k) {
        if (s.spacing == AcSweep::Spacing::Decade)  // the last lands on fstop itself
            f.push_back(k == n ? s.stop : s.start * std::exp(k * decade_step));
        else if (s.spacing == AcSweep::Spacing::Octave)
            f.push_back(s.start * std::exp2(double(k) / s.points));
        else
            f.push_back(s.start + (s.stop - s.start) * k / n);
    }
    return f;
}

std::vector<AcVector> ac_vectors(const Circuit& circuit, const Netlist& netlist) {
    std::vector<AcVector> out;
    if (netlist.ac_traces.empty()) {
        for (int n = 1; n < static_cast<int>(circuit.nodes.size()); ++n)
            out.push_back({"v(" + circuit.nodes[n] + ")", false, n, 0, -1});
        for (int d = 0; d < static_cast<int>(circuit.devices.size()); ++d)
            if (imposes_voltage(circuit.devices[d].type))
                out.push_back({"i(" + circuit.devices[d].name + ")", true, 0, 0, d});
        return out;
    }
    for (const AcTrace& t : netlist.ac_traces) {
        AcVector v;
        v.current = t.current;
        if (t.current) {
            v.device = circuit.find_device(t.target);
            if (v.device < 0)
                throw NetlistError(t.place, t.written + ": no element \"" + t.target + "\"");
            if (!imposes_voltage(circuit.devices[v.device].type))
                throw NetlistError(t.place, t.written +
                                                ": the small-signal currents are those of "
                                                "voltage sources, E, H and inductors");
            v.title = "i(" + t.target + ")";
        } else {
            for (const auto& [node, at] :
                 {std::pair{&t.target, &v.plus}, {&t.reference, &v.minus}}) {
                if (node->empty()) continue;
                *at = circuit.find_node(*node);
                if (*at < 0) throw NetlistError(t.place, t.written + ": no node \"" + *node + "\"");
            }
            v.title = "v(" + t.target + (t.reference.empty() ? "" : "," + t.reference) + ")";
        }
        bool seen = false;
        for (const AcVector& o : out) seen = seen || o.title == v.title;
        if (!seen) out.push_back(v);
    }
    return out;
}

double ac_part(AcTrace::Part part, Complex value) {
    switch (part) {
        case AcTrace::Part::Magnitude:
            return std::abs(value);
        case AcTrace::Part::Phase:
            return std::arg(value) * 180 / std::numbers::pi;
        case AcTrace::Part::Decibels:
            return 20 * std::log10(std::abs(value));
        case AcTrace::Part::Imaginary:
            return value.imag();
        default:
            return value.real();
    }
}

std::size_t ac_vector_of(const AcTrace& t, const std::vector<AcVector>& vectors) {
    const std::string title = std::string(t.current ? "i(" : "v(") + t.target +
                              (t.reference.empty() ? "" : "," + t.reference) + ")";
    for (std::size_t k = 0; k < vectors.size(); ++k)
        if (vectors[k].title == title) return k;
    throw std::logic_error(t.written + ": no vector");
}

AcResult run_ac(const Circuit& circuit, const Transient& sim, BranchArrays& branches,
                const std::vector<AcVector>& vectors, const AcSweep& sweep) {
    const SavedBranches saved(branches);
    const CircuitDevices& devices = sim.devices();
    const Iterate op{sim.solution()};
    AcSystem system(sim.system().unknowns());
    const int nodes = static_cast<int>(circuit.nodes.size()) - 1;
    AcResult result;
    result.frequencies = ac_frequencies(sweep);
    for (const double f : result.frequencies) {
        const double omega = 2 * std::numbers::pi * f;
        system.begin();
        // The conductance the transient puts from every node to ground.
        for (int n = 0; n < nodes; ++n) system.add(n, n, Transient::kGmin);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            try {
                devices[i]->stamp_ac(op, omega, system);
            } catch (const NoSmallSignal& e) {
                throw std::runtime_error(
                    (i < circuit.devices.size() ? circuit.devices[i].name : "the couplings") +
                    ": no small-signal model: " + e.what());
            }
        }
        const Eigen::VectorXcd& x = system.solve();
        const auto voltage = [&](int node) { return node == 0 ? Complex(0) : x[node - 1]; };
        std::vector<Complex>& row = result.values.emplace_back();
        for (const AcVector& v : vectors) {
            if (!v.current) {
                row.push_back(voltage(v.plus) - voltage(v.minus));
                continue;
            }
            const Affine a = devices[v.device]->current_terms();
            Complex i = 0;
            for (const Affine::Term& t : a.used())
                if (t.column >= 0) i += t.factor * x[t.column];
            row.push_back(i);
        }
    }
    return result;
}

}  // namespace ref
