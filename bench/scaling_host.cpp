// wexlon_scaling: the reference host's solver and its calls of the library,
// timed by themselves. It builds a netlist's circuit as wexlon_sim does
// (values checked by CtlValCompo, parts expanded by InitParCompo), then
// times the operating point and every step with QueryPerformanceCounter,
// each step's CalCompo calls included, streaming the .plot traces to a CSV.
// Start-up (Wine, the library, the netlist, the expansion) is left out.
//
//   wexlon_scaling [--library-share] NETLIST CSV
//
// Prints "key value" lines: points, loop_seconds, factorisations, analyses,
// calcompo_calls, devices, peak_working_set_bytes. With --library-share it
// also times, with the processor's time-stamp counter, every call that the
// solver makes to the host's library side (each one or two CalCompo calls and
// the host's own work around them): library_seconds. That timing costs a
// little itself, so the loop time of such a run is not the one to compare.
#include <windows.h>
// after windows.h, whose types it uses
#include <intrin.h>
#include <psapi.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "library_host.h"
#include "measure.h"
#include "netlist.h"
#include "output.h"
#include "transient.h"

namespace {

using bench::seconds_now;

// Seconds per time-stamp tick, from the performance counter over 50 ms.
double tick_seconds() {
    const double t0 = seconds_now();
    const unsigned long long c0 = __rdtsc();
    Sleep(50);
    return (seconds_now() - t0) / static_cast<double>(__rdtsc() - c0);
}

// Passes every call of the solver on to the library host and adds up the
// ticks spent there.
class TimedModels : public ref::LibraryModels {
public:
    explicit TimedModels(ref::LibraryModels& host) : host_(host) {}
    unsigned long long ticks = 0;

    void begin_solution(bool operating_point) override {
        const unsigned long long c = __rdtsc();
        host_.begin_solution(operating_point);
        ticks += __rdtsc() - c;
    }
    ref::Linear inductance(const ref::Device& d, int b, double t, double dt) override {
        const unsigned long long c = __rdtsc();
        const ref::Linear l = host_.inductance(d, b, t, dt);
        ticks += __rdtsc() - c;
        return l;
    }
    double source_voltage(const ref::Device& d, int b, double t, double dt) override {
        const unsigned long long c = __rdtsc();
        const double v = host_.source_voltage(d, b, t, dt);
        ticks += __rdtsc() - c;
        return v;
    }
    void accept(const ref::Device& d, int b, double t, double dt) override {
        const unsigned long long c = __rdtsc();
        host_.accept(d, b, t, dt);
        ticks += __rdtsc() - c;
    }

private:
    ref::LibraryModels& host_;
};

int run(const std::string& netlist_path, const std::string& csv_path, bool library_share) {
    std::ifstream in(netlist_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "wexlon_scaling: cannot read %s\n", netlist_path.c_str());
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const ref::Netlist netlist = ref::parse_netlist(text.str());

    ref::LibraryHost host(false, 9);
    host.connect();
    host.check_values(netlist);
    const ref::Circuit circuit = host.build_circuit(netlist);
    host.set_manager_switch(netlist.manager_switch);
    const std::vector<ref::Column> columns = ref::plot_columns(circuit, netlist);
    ref::BranchArrays branches(circuit.devices.size());
    host.attach(branches);
    TimedModels timed(host);
    ref::Transient sim(circuit, branches,
                       library_share ? static_cast<ref::LibraryModels*>(&timed) : &host);
    ref::CsvWriter csv(csv_path, columns);
    std::vector<double> values(columns.size());
    const auto write_row = [&](double t) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            values[i] = columns[i].current ? sim.device_current(columns[i].index)
                                           : sim.node_voltage(columns[i].index);
        csv.row(t, values);
    };

    const long long steps = std::llround(netlist.stop / netlist.step);
    const double start = seconds_now();
    sim.solve_operating_point();
    write_row(0.0);
    for (long long k = 1; k <= steps; ++k) {
        const double t = static_cast<double>(k) * netlist.step;
        sim.solve_step(t, netlist.step);
        write_row(t);
    }
    const double loop = seconds_now() - start;

    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("points %lld\n", steps + 1);
    std::printf("loop_seconds %.6f\n", loop);
    std::printf("factorisations %d\n", sim.system().factorisations());
    std::printf("analyses %d\n", sim.system().analyses());
    std::printf("calcompo_calls %d\n", host.calcompo_calls());
    std::printf("devices %zu\n", circuit.devices.size());
    if (library_share)
        std::printf("library_seconds %.6f\n", static_cast<double>(timed.ticks) * tick_seconds());
    std::printf("peak_working_set_bytes %zu\n",
                static_cast<std::size_t>(memory.PeakWorkingSetSize));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool library_share = argc == 4 && std::string(argv[1]) == "--library-share";
    if (argc != 3 && !library_share) {
        std::fprintf(stderr, "usage: wexlon_scaling [--library-share] NETLIST CSV\n");
        return 64;
    }
    try {
        return run(argv[argc - 2], argv[argc - 1], library_share);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "wexlon_scaling: %s\n", e.what());
        return 2;
    }
}
