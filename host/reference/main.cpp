// wexlon_sim: the reference host. It simulates a netlist in the time domain
// and drives Wexlon.dll for the library's parts exactly as the host
// simulator does, then leaves the waveforms the netlist asks for (.save,
// .print tran, .plot) in a CSV and a SPICE raw file, and a gnuplot script
// for their plot.
//
//   wexlon_sim [options] [NETLIST]   (wexlon_sim --help lists the options)
//
// The steps are chosen to keep the error within the netlist's tolerances;
// --fixed-step makes every step the .tran step instead.
//
// Without NETLIST it runs the built-in example. It writes PREFIX.csv,
// PREFIX.raw (binary; ASCII with --ascii) and PREFIX.gp (PREFIX defaults to
// the netlist's name without its extension in the current folder, "default"
// for the built-in example), the three together when the run ends: a run
// that stops early (Ctrl-C, a library failure, a singular circuit) leaves
// them complete up to its last accepted point. --save-all (or .save all)
// writes every node voltage and every device current. Exit status: 0 done,
// 1 a bad netlist (or, with --strict, a value that the library replaced),
// 2 the run failed, 64 a bad command line, 130 interrupted.
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "analysis/stepping.h"
#include "analysis/transient.h"
#include "default_example.h"
#include "devices/library/element_circuit.h"
#include "devices/library/library_host.h"
#include "netlist/netlist.h"
#include "output/output.h"
#include "output/plot_script.h"
#include "output/run_files.h"
#include "output/warnings.h"

namespace {

struct Options {
    bool trace = false;
    bool save_all = false;
    bool save_step = false;  // the step as a trace
    ref::RawFormat raw = ref::RawFormat::Binary;
    bool strict = false;  // a value that the library replaced is an error
    bool fixed_step = false;
    std::uint16_t language = 9;
    std::string prefix;
    std::string netlist;  // empty: the built-in example
};

constexpr const char* kUsage =
    "usage: wexlon_sim [--trace] [--strict] [--fixed-step] [--language N] [--save-all]\n"
    "                  [--save-step] [--ascii] [-o PREFIX] [NETLIST]\n"
    "       wexlon_sim --print-default | --help\n"
    "Simulates NETLIST (the built-in example without one) in the time domain and\n"
    "writes PREFIX.csv, PREFIX.raw and PREFIX.gp (PREFIX: the netlist's name without\n"
    "its extension, in the current folder).\n"
    "  --trace          print every call into the library, its arguments and results\n"
    "  --strict         a part value that the library replaced is an error\n"
    "  --fixed-step     every step the .tran step, without error control\n"
    "  --language N     the host's primary language number (9 English, 12 French, ...)\n"
    "  --save-all       every node voltage and element current in the files\n"
    "  --save-step      the step that reached each point, as the trace \"step\"\n"
    "  --ascii          an ASCII raw file instead of a binary one\n"
    "  -o PREFIX        the files' path without extension\n"
    "  --print-default  print the built-in example's netlist\n"
    "  --help           print this text\n"
    "Exit status: 0 done, 1 a bad netlist, 2 the run failed, 64 a bad command line,\n"
    "130 interrupted (the files hold the run up to its last accepted point).\n";

int usage(const char* problem) {
    std::fprintf(stderr, "wexlon_sim: %s\n%s", problem, kUsage);
    return 64;
}

// The library's languages (its texts come in English for any other number).
bool library_language(std::uint16_t n) {
    static constexpr std::uint16_t kLanguages[] = {1, 4, 7, 9, 10, 12, 13, 16, 17, 22, 25, 33, 57};
    return std::find(std::begin(kLanguages), std::end(kLanguages), n) != std::end(kLanguages);
}

// Ctrl-C and Ctrl-Break (Wine passes SIGINT on as Ctrl-C) ask the run to
// stop at its next accepted point, so that its files are complete up to
// there; another one a second later ends the program at once. (One Ctrl-C
// at a terminal may arrive twice: from the terminal and from a wrapper
// script that passes it on.)
std::atomic<bool> interrupt_requested{false};
std::atomic<ULONGLONG> interrupt_time{0};

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    const ULONGLONG now = GetTickCount64();
    if (interrupt_requested.exchange(true) && now - interrupt_time.load() > 1000) ExitProcess(130);
    if (interrupt_time.load() == 0) interrupt_time.store(now);
    return TRUE;
}

struct Interrupted {};

void warn(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "wexlon_sim: warning: %s\n", text.c_str());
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

// Why a netlist cannot be read, in the system's words.
std::string unreadable(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::strerror(errno);
    std::fclose(f);
    return "a read error";
}

std::string seconds(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g s", t);
    return text;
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
    for (const std::string& w : ref::single_connection_warnings(netlist, options.netlist)) {
        std::fflush(stdout);
        std::fprintf(stderr, "warning: %s\n", w.c_str());
    }
    ref::LibraryHost host(options.trace, options.language);
    host.connect();
    const int replaced = host.check_values(netlist, [&](const std::string& file) {
        return file.empty() ? std::optional<std::string>(text) : read_file(file);
    });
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
        if (options.save_step) saved.push_back(ref::step_column());
    } catch (const ref::NetlistError& e) {
        return netlist_error(options, e);
    }
    const std::string title = !netlist.title.empty()    ? netlist.title
                              : options.netlist.empty() ? "Wexlon built-in example"
                                                        : stem(options.netlist);
    ref::BranchArrays branches(circuit.devices.size());
    host.attach(branches);
    ref::Transient sim(circuit, branches, &host);
    sim.set_newton(ref::newton_settings(netlist));
    // The files of an earlier run of another netlist under the same names.
    const std::string source = options.netlist.empty() ? "" : ref::full_path(options.netlist);
    const std::optional<std::string> owner = ref::files_owner(options.prefix);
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
        if (v.probe) {
            ref::print_line("step probe: t = " + ref::Tracer::number(t) +
                            " s, the states' rates at time 0; nothing of it is kept");
            return;
        }
        if (v.worst < 0) {
            ref::print_line("step retried: t = " + ref::Tracer::number(t) +
                            " s, step = " + ref::Tracer::number(dt) + " s, " + sim.retry_reason() +
                            "; nothing of it is kept");
            return;
        }
        const ref::Device& d = circuit.devices[sim.state_devices()[v.worst]];
        ref::print_line("step rejected: t = " + ref::Tracer::number(t) +
                        " s, step = " + ref::Tracer::number(dt) + " s, " +
                        (d.type == ref::DeviceType::Capacitor ? "v("
                         : d.type == ref::DeviceType::Diode   ? "q("
                                                              : "i(") +
                        d.name + ") error " + ref::Tracer::number(v.ratio) +
                        " times its tolerance; nothing of it is kept");
    };
    // Long runs show how far they are; every accepted point may be the last
    // of an interrupted run.
    int shown = 0;
    double last_accepted = 0;
    const bool long_run = settings.stop / stepping.max_step() >= 20000;
    const auto progress = [&](double t) {
        last_accepted = t;
        if (interrupt_requested.load(std::memory_order_relaxed)) throw Interrupted{};
        if (long_run && t * 10 / settings.stop >= shown + 1) {
            shown = static_cast<int>(t * 10 / settings.stop);
            std::fprintf(stderr, "progress: %d%% (t = %g s)\n", shown * 10, t);
        }
    };
    ref::RunCounts counts;
    std::chrono::duration<double> took{};
    int status = 0;
    std::string stopped;  // why the run ended early
    try {
        host.run_guarded([&] {
            if (netlist.uic)
                sim.start_from_initial_conditions();
            else
                sim.solve_operating_point();
            const auto began = std::chrono::steady_clock::now();
            counts = stepping.run(sim, sample, write, rejected, progress);
            took = std::chrono::steady_clock::now() - began;
        });
    } catch (const Interrupted&) {
        status = 130;
    } catch (const std::exception& e) {
        status = 2;
        stopped = e.what();
    }
    std::fflush(stdout);
    if (status == 130)
        std::fprintf(stderr, "wexlon_sim: interrupted at t = %s (the last accepted point)\n",
                     seconds(last_accepted).c_str());
    else if (status != 0)
        std::fprintf(stderr, "wexlon_sim: %s\nwexlon_sim: the run stopped %s\n", stopped.c_str(),
                     waves.points() ? ("after t = " + seconds(waves.last_time())).c_str()
                                    : "before its first point");
    if (status == 0) {
        std::printf("points: %lld accepted, %lld rejected, %lld written in %.4f s\n",
                    counts.accepted, counts.rejected, counts.written, took.count());
        std::printf("done: %d factorisations of the circuit matrix, %d CalCompo calls\n",
                    sim.system().factorisations(), host.calcompo_calls());
        if (sim.nonlinear())
            std::printf("newton: %lld iterations, %.2f per accepted point\n",
                        sim.newton_iterations(),
                        static_cast<double>(sim.newton_iterations()) /
                            static_cast<double>(counts.accepted + 1));
    }
    if (host.destructions().empty()) {
        std::puts("destroyed parts: none");
    } else {
        std::puts("destroyed parts:");
        for (const auto& d : host.destructions())
            std::printf("  %s: first at t = %.6g s (%s), over its rating at %d checks\n",
                        d.part.c_str(), d.first_time, d.first_message.c_str(), d.checks);
    }
    const std::vector<std::string> stale = {".png"};
    std::vector<std::string> kinds = waves.extensions();
    kinds.push_back(".gp");
    if (waves.points() == 0) {
        // Nothing of this run to show, and the files of an earlier one
        // would pass for its results.
        waves.discard();
        kinds.insert(kinds.end(), stale.begin(), stale.end());
        std::string removed;
        for (const std::string& path : ref::remove_run_files(options.prefix, kinds))
            removed += (removed.empty() ? "" : ", ") + path;
        std::fprintf(stderr, "wexlon_sim: no output files%s\n",
                     removed.empty() ? "" : ("; removed the earlier run's " + removed).c_str());
        return status;
    }
    waves.close();
    ref::PlotSettings plot{options.prefix, source, title, settings.start, settings.stop, {}};
    for (const auto& d : host.destructions())
        plot.markers.push_back({d.first_time, d.part + " destroyed"});
    if (status != 0)
        plot.markers.push_back({waves.last_time(), status == 130 ? "interrupted" : "stopped"});
    ref::write_plot_script(ref::partial_path(options.prefix + ".gp"), plot, waves.columns(),
                           plotted);
    ref::publish_run_files(options.prefix, kinds, stale);
    if (owner && *owner != (source.empty() ? "(built-in example)" : source))
        warn("replaced " + options.prefix + ".csv, .raw and .gp, the results of " + *owner);
    std::printf("wrote %s.csv, %s.raw and %s.gp%s\n", options.prefix.c_str(),
                options.prefix.c_str(), options.prefix.c_str(),
                status ? (", complete up to t = " + seconds(waves.last_time())).c_str() : "");
    return status;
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
        } else if (a == "--save-step") {
            options.save_step = true;
        } else if (a == "--ascii") {
            options.raw = ref::RawFormat::Ascii;
        } else if (a == "--strict") {
            options.strict = true;
        } else if (a == "--fixed-step") {
            options.fixed_step = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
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
                if (!library_language(options.language))
                    warn("--language " + v +
                         ": the library has no texts in that language and uses English (9)");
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
            std::fprintf(stderr, "wexlon_sim: cannot read %s: %s\n", options.netlist.c_str(),
                         unreadable(options.netlist).c_str());
            return 1;
        }
        text = *read;
    }
    if (options.prefix.empty())
        options.prefix = options.netlist.empty() ? "default" : stem(options.netlist);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    try {
        return run(options, text);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "wexlon_sim: %s\n", e.what());
        return 2;
    }
}
