// Circuits built by hand for the solver's tests: a device of two nodes,
// and a transient run to its end or to the error that stops it.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/stepping.h"
#include "analysis/transient.h"
#include "circuit/circuit.h"

namespace hand {

// A device between n0 and n1: value is its resistance, capacitance,
// inductance or gain, and a source's constant value.
inline ref::Device device(ref::DeviceType type, const char* name, int n0, int n1, double value) {
    ref::Device d;
    d.type = type;
    d.name = name;
    d.node[0] = n0;
    d.node[1] = n1;
    d.value = value;
    d.wave.p = {value};
    return d;
}

// Steps from the solved operating point to run.stop; what stopped the run,
// or "" when it reached its end.
inline std::string run_until_stopped(ref::Transient& sim, const ref::Circuit& c,
                                     const ref::RunSettings& run) {
    const ref::Stepping stepping(run, c);
    try {
        stepping.run(
            sim, [](std::vector<double>&) {}, [](double, std::span<const double>) {},
            [](double, double, const ref::StepControl::Verdict&) {}, [](double) {});
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace hand
