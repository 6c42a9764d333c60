// wexlon_sim: the reference host. It simulates a netlist in the time domain
// and drives Wexlon.dll for the library's parts exactly as the host
// simulator does, then leaves the waveforms the netlist asks for (.save,
// .print tran, .plot) in a CSV and a SPICE raw file, and a gnuplot script
// for their plot.
//
//   wexlon_sim [--trace] [--strict] [--fixed-step] [--language N] [--save-all] [--ascii]
//              [-o PREFIX] [NETLIST]
//   wexlon_sim --print-default
//
// The steps are chosen to keep the error within the netlist's tolerances;
// --fixed-step makes every step the .tran step instead.
//
// Without NETLIST it runs the built-in example. It writes PREFIX.csv,
// PREFIX.raw (binary; ASCII with --ascii) and PREFIX.gp (PREFIX defaults to
// the netlist's name without its extension, "default" for the built-in
// example). --save-all (or .save all) writes every node voltage and every
// device current. Exit status: 0 done, 1 a bad netlist (or, with --strict, a
// value that the library replaced), 2 the run failed, 64 a bad command line.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "default_example.h"
#include "devices/library/element_circuit.h"
#include "devices/library/library_host.h"
#include "netlist/netlist.h"
#include "output/output.h"
#include "analysis/stepping.h"
#include "analysis/transient.h"

namespace {

struct Options {
    bool trace = false;
    bool save_all = false;
    ref::RawFormat raw = ref::RawFormat::Binary;
    bool strict = false;  // a value that the library replaced is an error
    bool fixed_step = false;
    std::uint16_t language = 9;
    std::string prefix;
    std::string netlist;  // empty: the built-in example
};

int usage(const char* problem) {
    std::fprintf(stderr,
                 "wexlon_sim: %s\n"
                 "usage: wexlon_sim [--trace] [--strict] [--fixed-step] [--language N] [--save-all]\n"
                 "                  [--ascii] [-o PREFIX] [NETLIST]\n"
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
    for (const ref::Notice& n : netlist.notices) {
        const std::string& file = n.place.file.empty() ? options.netlist : n.place.file;
        std::fprintf(
            stderr, "wexlon_sim: %s: %s%s\n", file.empty() ? "built-in example" : file.c_str(),
            n.place.line > 0 ? ("line " + std::to_string(n.place.line) + ": ").c_str() : "",
            n.text.c_str());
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
    const ref::RunSettings settings = ref::run_settings(netlist, options.fixed_step);
    const ref::Stepping stepping(settings, circuit);
    const char* start = netlist.uic ? ", from the initial conditions (uic)" : "";
    if (settings.fixed)
        std::printf("transient: fixed steps of %g s to %g s, %zu nodes, %zu elements%s\n",
                    stepping.fixed_step(), stepping.fixed_steps() * stepping.fixed_step(),
                    circuit.nodes.size() - 1, circuit.devices.size(), start);
    else
        std::printf(
            "transient: to %g s, steps up to %g s within reltol %g, %zu nodes, %zu "
            "elements%s\n",
            settings.stop, stepping.max_step(), settings.tolerances.reltol,
            circuit.nodes.size() - 1, circuit.devices.size(), start);
    std::fflush(stdout);
    const auto sample = [&](std::vector<double>& values) { waves.sample(sim, values); };
    const auto write = [&](double t, std::span<const double> values) { waves.row(t, values); };
    const auto rejected = [&](double t, double dt, const ref::StepControl::Verdict& v) {
        if (!options.trace) return;
        const ref::Device& d = circuit.devices[sim.state_devices()[v.worst]];
        ref::print_line("step rejected: t = " + ref::Tracer::number(t) +
                        " s, step = " + ref::Tracer::number(dt) + " s, " +
                        (d.type == ref::DeviceType::Capacitor ? "v(" : "i(") + d.name + ") error " +
                        ref::Tracer::number(v.ratio) +
                        " times its tolerance; nothing of it is kept");
    };
    // Long runs show how far they are.
    int shown = 0;
    const bool long_run = settings.stop / stepping.max_step() >= 20000;
    const auto progress = [&](double t) {
        if (long_run && t * 10 / settings.stop >= shown + 1) {
            shown = static_cast<int>(t * 10 / settings.stop);
            std::fprintf(stderr, "progress: %d%% (t = %g s)\n", shown * 10, t);
        }
    };
    ref::RunCounts counts;
    std::chrono::duration<double> took{};
    host.run_guarded([&] {
        if (netlist.uic)
            sim.start_from_initial_conditions();
        else
            sim.solve_operating_point();
        const auto began = std::chrono::steady_clock::now();
        counts = stepping.run(sim, sample, write, rejected, progress);
        took = std::chrono::steady_clock::now() - began;
    });
    waves.finish();
    std::printf("points: %lld accepted, %lld rejected, %lld written in %.4f s\n", counts.accepted,
                counts.rejected, counts.written, took.count());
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
        } else if (a == "--fixed-step") {
            options.fixed_step = true;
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
