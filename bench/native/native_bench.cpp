// wexlon_native_bench: the library's core built natively, its exports timed
// with Google Benchmark against the same floors as the Wine benchmark. The
// floors' lock is the native seam's own lock, entered while the library is
// not in a call.
//
//   wexlon_native_bench [--short] [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cases.h"
#include "frame/host_views.h"
#include "model/manager_switch.h"
#include "platform/seam.h"

namespace bench {

void floor_enter() { wx::platform::lock_enter(); }
void floor_leave() { wx::platform::lock_leave(); }
void floor_broken() {
    floor_leave();
    wx::platform::raise_failure();
}

}  // namespace bench

namespace {

// Calls per benchmark iteration, so that the cost of reaching a case stays
// small beside a call of a few nanoseconds.
constexpr std::int64_t kBatch = 16;
// Added to a case's name to register its floor and again to look it up, so both places must use
// this constant.
constexpr const char* kFloor = " | floor";

// Keeps the median and the minimum of the repetitions of every benchmark.
class Collecting : public benchmark::ConsoleReporter {
public:
    // Without colours: the output usually goes to a file or a pipe.
    Collecting() : ConsoleReporter(OO_None) {}
    // Keyed by benchmark name, in nanoseconds per call.
    std::map<std::string, double> median, minimum;

    // Single repetitions are skipped and only the aggregates are kept. A reported time covers one
    // iteration, which is kBatch calls, so 800 ns becomes 50 ns per call. The runs are then passed
    // on to the console reporter, whose own table still shows the time of a whole iteration.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate) continue;
            const double ns = r.GetAdjustedRealTime() / kBatch;
            if (r.aggregate_name == "median") median[r.run_name.function_name] = ns;
            if (r.aggregate_name == "min") minimum[r.run_name.function_name] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The batch is captured by value because the benchmark runs long after this call returns. The
// minimum is added as a statistic since the library computes the median by itself but not the
// minimum; its name must match the one ReportRuns looks for. The time unit has to stay nanoseconds
// for the same reason.
benchmark::internal::Benchmark* add(const std::string& name, bench::Batch batch, int repetitions) {
    return benchmark::RegisterBenchmark(name.c_str(),
                                        [batch](benchmark::State& state) {
                                            for (auto _ : state) batch(kBatch);
                                        })
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", smallest)
        ->Unit(benchmark::kNanosecond);
}

// Storing the result in a volatile keeps the compiler from dropping the walk as unused work.
volatile bool sink;

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    const auto short_flag = std::find_if(args.begin() + 1, args.end(),
                                         [](char* a) { return std::strcmp(a, "--short") == 0; });
    // Worked out before the erase, which makes the iterator invalid. The flag is removed because
    // it is this program's own and not one of Google Benchmark's.
    const bool short_run = short_flag != args.end();
    if (short_run) args.erase(short_flag);
    // A writable array, since args holds plain char pointers; static, so it outlives any use of
    // them.
    static char min_time[] = "--benchmark_min_time=0.002";
    if (short_run) args.push_back(min_time);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    // Two is the least that works: Google Benchmark computes no aggregates for a single
    // repetition, and the reporter reads nothing else.
    const int repetitions = short_run ? 2 : 10;

    bench::Host host;
    const std::vector<bench::Case> cases = bench::all_cases(host);
    bool sound = true;
    std::vector<std::string> timed;
    for (const bench::Case& c : cases) {
        // An absent export has a null pointer behind its subject, so it must be skipped before
        // agrees would call it.
        if (c.absent) continue;
        if (!bench::agrees(c)) {
            sound = false;
            continue;
        }
        // Only registers the pair; nothing is timed until RunSpecifiedBenchmarks below.
        add(c.name, c.subject, repetitions);
        add(c.name + kFloor, c.floor, repetitions);
        timed.push_back(c.name);
    }
    // Timed without a floor and left out of the soundness check. The lambda holds host by
    // reference, so host must outlive the run.
    const std::string walk = "module-list walk and switch, manager at entry 3";
    add(
        walk,
        [&host](std::int64_t n) {
            for (std::int64_t i = 0; i < n; ++i)
                sink = wx::switched_element(wx::HostArray<HostModuleEntry>(host.modules.ref()),
                                            wx::HostArray<double>(host.blocks.ref()),
                                            wx::HostArray<ElementRecord>(host.elements.ref()),
                                            bench::kInductor,
                                            wx::HostArray<ComponentRecord>(host.components.ref()),
                                            wx::kStepAdjustedBounds)
                           .switch_on;
        },
        repetitions);

    Collecting reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-42s %10s %10s %10s %10s %8s %8s\n", "native, ns per call", "min", "median",
                "floor min", "floor med", "ratio", "ratio");
    for (const std::string& name : timed) {
        const std::string floor = name + kFloor;
        // A filter given on the command line can leave out a case or its floor. Without this test
        // the map look-ups would insert zeros and the ratios would divide by them.
        if (!reporter.median.count(name) || !reporter.median.count(floor)) continue;
        std::printf("%-42s %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f\n", name.c_str(),
                    reporter.minimum[name], reporter.median[name], reporter.minimum[floor],
                    reporter.median[floor], reporter.median[name] / reporter.median[floor],
                    reporter.minimum[name] / reporter.minimum[floor]);
    }
    if (reporter.median.count(walk))
        std::printf("%-42s %10.1f %10.1f\n", walk.c_str(), reporter.minimum[walk],
                    reporter.median[walk]);
    benchmark::Shutdown();
    std::printf("\n%s\n", sound ? "benchmark sound" : "benchmark FAILED");
    // Only a disagreement between an export and its floor makes the status 1; the times themselves
    // are not judged.
    return sound ? 0 : 1;
}
