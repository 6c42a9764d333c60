// wexlon_scaling: the reference host's solver and its calls of the library,
// timed by themselves. It builds a netlist's circuit as wexlon_sim does
// (values checked by CtlValCompo, parts expanded by InitParCompo), then
// times the operating point and every step with QueryPerformanceCounter,
// each step's CalCompo calls included, under one guard for the run as
// wexlon_sim runs it, writing the netlist's saved traces to PREFIX.csv and
// PREFIX.raw as wexlon_sim does. Start-up (Wine, the library, the netlist,
// the expansion) is left out; set-up (the netlist read, the values checked,
// the parts expanded, the circuit built) is timed by itself.
//
//   wexlon_scaling [--library-share] [--fixed-step] [--stages] NETLIST PREFIX
//
// With --stages it prints after each stage of the set-up and after the run
// the working set, the peak working set so far and the time:
// stage_NAME_bytes, stage_NAME_peak_bytes, stage_NAME_seconds.
//
// The loop is wexlon_sim's: its step control, or with --fixed-step its fixed
// steps of the .tran step.
//
// Prints "key value" lines: points (the output points, the operating point
// and every accepted step), rejected, setup_seconds, loop_seconds,
// factorisations, analyses, calcompo_calls, devices, columns,
// peak_working_set_bytes. With --library-share it also times, with the
// processor's time-stamp counter, every call that the solver makes to the
// host's library side (each one or two CalCompo calls and the host's own
// work around them): library_side_seconds; the CalCompo calls alone:
// calcompo_seconds; the output rows: output_seconds; and what one timing
// costs itself (timing_pair_seconds, for model_calls + calcompo_calls +
// points timings), so the loop time of such a run is not the one to compare.
#include <windows.h>
// after windows.h, whose types it uses
#include <intrin.h>
#include <psapi.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "analysis/stepping.h"
#include "analysis/transient.h"
#include "devices/library/library_host.h"
#include "measure.h"
#include "netlist/netlist.h"
#include "output/output.h"

namespace {

using bench::seconds_now;

// Seconds per time-stamp tick, from the performance counter over 50 ms.
double tick_seconds() {
    const double t0 = seconds_now();
    const unsigned long long c0 = __rdtsc();
    Sleep(50);
    return (seconds_now() - t0) / static_cast<double>(__rdtsc() - c0);
}

// The cost of one timing itself: a pair of counter reads and the sum, as
// the timed calls take it, in ticks.
double timing_pair_ticks() {
    constexpr int kPairs = 1000000;
    volatile unsigned long long sink = 0;
    const unsigned long long start = __rdtsc();
    for (int i = 0; i < kPairs; ++i) {
        const unsigned long long c = __rdtsc();
        sink = sink + (__rdtsc() - c);
    }
    return static_cast<double>(__rdtsc() - start) / kPairs;
}

// Passes every call of the solver on to the library host and adds up the
// ticks spent there.
class TimedModels : public ref::LibraryModels {
public:
    explicit TimedModels(ref::LibraryModels& host) : host_(host) {}
    unsigned long long ticks = 0;
    long long calls = 0;

    void begin_solution(bool operating_point) override {
        ++calls;
        const unsigned long long c = __rdtsc();
        host_.begin_solution(operating_point);
        ticks += __rdtsc() - c;
    }
    ref::Linear inductance(const ref::Device& d, int b, double t, double dt) override {
        ++calls;
        const unsigned long long c = __rdtsc();
        const ref::Linear l = host_.inductance(d, b, t, dt);
        ticks += __rdtsc() - c;
        return l;
    }
    double source_voltage(const ref::Device& d, int b, double t, double dt) override {
        ++calls;
        const unsigned long long c = __rdtsc();
        const double v = host_.source_voltage(d, b, t, dt);
        ticks += __rdtsc() - c;
        return v;
    }
    void accept(const ref::Device& d, int b, double t, double dt) override {
        ++calls;
        const unsigned long long c = __rdtsc();
        host_.accept(d, b, t, dt);
        ticks += __rdtsc() - c;
    }

private:
    ref::LibraryModels& host_;
};

// The library's CalCompo with the time-stamp counter around each call.
template <class F>
struct TimedExport;
template <class R, class... A>
struct TimedExport<R (*)(A...)> {
    static inline R (*real)(A...) = nullptr;
    static inline unsigned long long ticks = 0;
    static R call(A... a) {
        const unsigned long long c = __rdtsc();
        const R r = real(a...);
        ticks += __rdtsc() - c;
        return r;
    }
};
using TimedCalCompo = TimedExport<ref::LibraryHost::CalCompoFunction>;

// The working set now, for --stages: what each stage of the set-up adds.
void print_stage(bool on, const char* stage) {
    if (!on) return;
    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("stage_%s_bytes %zu\n", stage, static_cast<std::size_t>(memory.WorkingSetSize));
    std::printf("stage_%s_peak_bytes %zu\n", stage,
                static_cast<std::size_t>(memory.PeakWorkingSetSize));
    std::printf("stage_%s_seconds %.4f\n", stage, seconds_now());
}

int run(const std::string& netlist_path, const std::string& prefix, bool library_share,
        bool fixed_step, bool stages) {
    print_stage(stages, "start");
    const double setup_start = seconds_now();
    std::ifstream in(netlist_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "wexlon_scaling: cannot read %s\n", netlist_path.c_str());
        return 1;
    }
    ref::Netlist netlist = [&] {
        std::ostringstream text;
        text << in.rdbuf();
        return ref::parse_netlist(text.view());
    }();
    print_stage(stages, "read");

    ref::LibraryHost host(false, 9);
    host.connect();
    print_stage(stages, "connected");
    host.check_values(netlist);
    print_stage(stages, "checked");
    const ref::Circuit circuit = host.build_circuit(netlist);
    print_stage(stages, "expanded");
    host.set_manager_switch(netlist.manager_switch);
    std::vector<ref::Column> saved = ref::saved_columns(circuit, netlist, false);
    const std::size_t columns = saved.size();
    ref::BranchArrays branches(circuit.devices.size());
    host.attach(branches);
    TimedModels timed(host);
    if (library_share) {
        TimedCalCompo::real = host.calcompo();
        host.use_calcompo(&TimedCalCompo::call);
    }
    ref::Transient sim(circuit, branches,
                       library_share ? static_cast<ref::LibraryModels*>(&timed) : &host);
    ref::WaveWriter waves(prefix, std::move(saved), ref::RawFormat::Binary, netlist_path);
    // As wexlon_sim, once the solver's devices are made (the heap's space
    // given back by the entries would scatter them): the run needs nothing
    // more of the netlist's elements.
    std::vector<ref::Entry>().swap(netlist.entries);
    print_stage(stages, "solver");
    const double setup = seconds_now() - setup_start;

    // The time loop of wexlon_sim: its step control (or its fixed steps),
    // output at the accepted points.
    const ref::RunSettings settings = ref::run_settings(netlist, fixed_step);
    const ref::Stepping stepping(settings, circuit);
    unsigned long long output_ticks = 0;
    const auto sample = [&](std::vector<double>& values) { waves.sample(sim, values); };
    const auto write = [&](double t, std::span<const double> values) {
        if (!library_share) return waves.row(t, values);
        const unsigned long long c = __rdtsc();
        waves.row(t, values);
        output_ticks += __rdtsc() - c;
    };
    const auto ignore_rejected = [](double, double, const ref::StepControl::Verdict&) {};
    const auto ignore_progress = [](double) {};
    ref::RunCounts counts;
    const double start = seconds_now();
    host.run_guarded([&] {
        sim.solve_operating_point();
        counts = stepping.run(sim, sample, write, ignore_rejected, ignore_progress);
    });
    waves.finish();
    const double loop = seconds_now() - start;
    print_stage(stages, "run");

    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("points %lld\n", counts.written);
    std::printf("rejected %lld\n", counts.rejected);
    std::printf("setup_seconds %.6f\n", setup);
    std::printf("loop_seconds %.6f\n", loop);
    std::printf("columns %zu\n", columns);
    std::printf("factorisations %d\n", sim.system().factorisations());
    std::printf("analyses %d\n", sim.system().analyses());
    std::printf("calcompo_calls %d\n", host.calcompo_calls());
    std::printf("devices %zu\n", circuit.devices.size());
    if (library_share) {
        const double tick = tick_seconds();
        std::printf("library_side_seconds %.6f\n", static_cast<double>(timed.ticks) * tick);
        std::printf("calcompo_seconds %.6f\n", static_cast<double>(TimedCalCompo::ticks) * tick);
        std::printf("output_seconds %.6f\n", static_cast<double>(output_ticks) * tick);
        std::printf("model_calls %lld\n", timed.calls);
        std::printf("timing_pair_seconds %.6g\n", timing_pair_ticks() * tick);
    }
    std::printf("peak_working_set_bytes %zu\n",
                static_cast<std::size_t>(memory.PeakWorkingSetSize));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool library_share = false, fixed_step = false, stages = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; ++first) {
        const std::string a = argv[first];
        if (a == "--library-share")
            library_share = true;
        else if (a == "--fixed-step")
            fixed_step = true;
        else if (a == "--stages")
            stages = true;
        else
            break;
    }
    if (argc - first != 2) {
        std::fprintf(
            stderr,
            "usage: wexlon_scaling [--library-share] [--fixed-step] [--stages] NETLIST PREFIX\n");
        return 64;
    }
    try {
        return run(argv[first], argv[first + 1], library_share, fixed_step, stages);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "wexlon_scaling: %s\n", e.what());
        return 2;
    }
}
