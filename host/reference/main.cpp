// wexlon_sim: the reference host. It simulates a netlist in the time domain
// and drives Wexlon.dll for the library's parts exactly as the host
// simulator does, then leaves the waveforms the netlist asks for (.save,
// .print tran, .plot) in a CSV and a SPICE raw file, and a gnuplot script
// for their plot.
//
//   wexlon_sim [--trace] [--strict] [--language N] [--save-all] [--ascii] [-o PREFIX]
//              [NETLIST]
//   wexlon_sim --print-default
//
// Without NETLIST it runs the built-in example. It writes PREFIX.csv,
// PREFIX.raw (binary; ASCII with --ascii) and PREFIX.gp (PREFIX defaults to
// the netlist's name without its extension, "default" for the built-in
// example). --save-all (or .save all) writes every node voltage and every
// device current. Exit status: 0 done, 1 a bad netlist (or, with --strict, a
// value that the library replaced), 2 the run failed, 64 a bad command line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "default_example.h"
#include "element_circuit.h"
#include "library_host.h"
#include "netlist.h"
#include "output.h"
#include "transient.h"

namespace {

struct Options {
    bool trace = false;
    bool save_all = false;
    ref::RawFormat raw = ref::RawFormat::Binary;
    bool strict = false;  // a value that the library replaced is an error
    std::uint16_t language = 9;
    std::string prefix;
    std::string netlist;  // empty: the built-in example
};

int usage(const char* problem) {
    std::fprintf(stderr,
                 "wexlon_sim: %s\n"
                 "usage: wexlon_sim [--trace] [--strict] [--language N] [--save-all] [--ascii]\n"
                 "                  [-o PREFIX] [NETLIST]\n"
                 "       wexlon_sim --print-default\n",
                 problem);
    return 64;
}

std::string stem(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void describe_parts(const ref::Circuit& circuit) {
    static const char* kWhat[] = {"resistance",
                                  "capacitance",
                                  "voltage source",
                                  "current source",
                                  "inductance (code 3)",
                                  "current-controlled current source (code 1)",
                                  "voltage-controlled voltage source (code 6)",
                                  "library inductance",
                                  "library source",
                                  "inductor",
                                  "voltage-controlled current source",
                                  "current-controlled voltage source"};
    for (const ref::Device& d : circuit.devices) {
        if (d.slot < 0) continue;
        std::string line = "  " + d.name + ": " + kWhat[static_cast<int>(d.type)] + " " +
                           circuit.nodes[d.node[0]] + " -> " + circuit.nodes[d.node[1]];
        if (d.type != ref::DeviceType::LibraryInductance &&
            d.type != ref::DeviceType::LibrarySource)
            line += ", " + ref::Tracer::number(d.value);
        if (d.control >= 0) line += ", controlled by " + circuit.devices[d.control].name;
        std::puts(line.c_str());
    }
}

int netlist_error(const Options& options, const ref::NetlistError& e) {
    const std::string& file = e.place().file.empty() ? options.netlist : e.place().file;
    std::fprintf(stderr, "wexlon_sim: %s: %s\n", file.empty() ? "built-in example" : file.c_str(),
                 e.what());
    return 1;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int run(const Options& options, const std::string& text) {
    ref::Netlist netlist;
    try {
        netlist = ref::parse_netlist(text, options.netlist, read_file);
    } catch (const ref::NetlistError& e) {
        return netlist_error(options, e);
    }
    ref::LibraryHost host(options.trace, options.language);
    host.connect();
    const int replaced = host.check_values(netlist);
    if (options.strict && replaced > 0) {
        std::fprintf(stderr, "wexlon_sim: %d value%s replaced; --strict stops here\n", replaced,
                     replaced == 1 ? " was" : "s were");
        return 1;
    }
    const ref::Circuit circuit = host.build_circuit(netlist);
    host.set_manager_switch(netlist.manager_switch);
    describe_parts(circuit);

    std::vector<ref::Column> plotted, saved;
    try {
        plotted = ref::plot_columns(circuit, netlist);
        saved = ref::saved_columns(circuit, netlist, options.save_all || netlist.save_all);
    } catch (const ref::NetlistError& e) {
        return netlist_error(options, e);
    }
    const std::string title = !netlist.title.empty()    ? netlist.title
                              : options.netlist.empty() ? "Wexlon built-in example"
                                                        : stem(options.netlist);
    ref::BranchArrays branches(circuit.devices.size());
    host.attach(branches);
    ref::Transient sim(circuit, branches, &host);
    ref::WaveWriter waves(options.prefix, std::move(saved), options.raw, title);

    // The solver's step divides tstep; a row is written every tstep from tstart.
    const double h = netlist.solver_step();
    const long long steps = std::llround(netlist.stop / h);
    const long long per_row = std::max(1LL, std::llround(netlist.step / h));
    std::printf("transient: %lld steps of %g s to %g s, %zu nodes, %zu elements%s\n", steps, h,
                static_cast<double>(steps) * h, circuit.nodes.size() - 1, circuit.devices.size(),
                netlist.uic ? ", from the initial conditions (uic)" : "");
    std::fflush(stdout);
    host.run_guarded([&] {
        if (netlist.uic)
            sim.start_from_initial_conditions();
        else
            sim.solve_operating_point();
        if (netlist.start <= 0) waves.row(0.0, sim);
        const bool long_run = steps >= 20000;
        int shown = 0;
        for (long long k = 1; k <= steps; ++k) {
            const double t = static_cast<double>(k) * h;
            sim.solve_step(t, h);
            if ((k % per_row == 0 || k == steps) && t >= netlist.start - 1e-9 * h)
                waves.row(t, sim);
            if (long_run && k * 10 / steps > shown) {
                shown = static_cast<int>(k * 10 / steps);
                std::fprintf(stderr, "progress: %d%% (t = %g s)\n", shown * 10, t);
            }
        }
    });
    waves.finish();

    std::printf("done: %d factorisations of the circuit matrix, %d CalCompo calls\n",
                sim.system().factorisations(), host.calcompo_calls());
    if (host.destructions().empty()) {
        std::puts("destroyed parts: none");
    } else {
        std::puts("destroyed parts:");
        for (const auto& d : host.destructions())
            std::printf("  %s: first at t = %.6g s (%s), over its rating at %d checks\n",
                        d.part.c_str(), d.first_time, d.first_message.c_str(), d.checks);
    }
    ref::write_plot_script(options.prefix, waves.columns(), plotted, title);
    std::printf("wrote %s.csv, %s.raw and %s.gp\n", options.prefix.c_str(), options.prefix.c_str(),
                options.prefix.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--trace") {
            options.trace = true;
        } else if (a == "--save-all") {
            options.save_all = true;
        } else if (a == "--ascii") {
            options.raw = ref::RawFormat::Ascii;
        } else if (a == "--strict") {
            options.strict = true;
        } else if (a == "--print-default") {
            std::fputs(ref::kDefaultExample, stdout);
            return 0;
        } else if (a == "--language" || a == "-o") {
            if (i + 1 >= argc) return usage((a + " needs a value").c_str());
            const std::string v = argv[++i];
            if (a == "-o") {
                options.prefix = v;
            } else {
                char* end = nullptr;
                const long n = std::strtol(v.c_str(), &end, 10);
                if (*end != 0 || n < 0 || n > 65535) return usage("--language takes 0 to 65535");
                options.language = static_cast<std::uint16_t>(n);
            }
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else if (options.netlist.empty()) {
            options.netlist = a;
        } else {
            return usage("one netlist at most");
        }
    }
    std::string text = ref::kDefaultExample;
    if (!options.netlist.empty()) {
        const auto read = read_file(options.netlist);
        if (!read) {
            std::fprintf(stderr, "wexlon_sim: cannot read %s\n", options.netlist.c_str());
            return 1;
        }
        text = *read;
    }
    if (options.prefix.empty())
        options.prefix = options.netlist.empty() ? "default" : stem(options.netlist);
    try {
        return run(options, text);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "wexlon_sim: %s\n", e.what());
        return 2;
    }
}
