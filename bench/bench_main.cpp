// wexlon_bench: the library's cost per call against its floors, and the
// heap allocations of the step calls that append no message.
//
//   wexlon_bench.exe            the full run (about 15 seconds)
//   wexlon_bench.exe --short    a few calls of everything, to prove that the
//                               benchmark still works; no time is judged
//
// Exit status 1 when an export and its floor disagree on their outputs,
// when the import counter sees nothing where it must, or when a step call
// that appends no message allocates.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cases.h"
#include "import_calls.h"

namespace bench {

namespace {

struct Row {
    std::string name;
    PairTiming t;
};

void print_cases(const std::vector<Row>& rows) {
    std::printf("\n%-42s %10s %10s %10s %10s %8s %8s\n", "ns per call", "min", "median",
                "floor min", "floor med", "ratio", "ratio");
    std::printf("%-42s %10s %10s %10s %10s %8s %8s\n", "", "", "", "", "", "(median)", "(min)");
    for (const Row& r : rows) {
        if (r.t.subject.median_ns < 0) {
            std::printf("%-42s %10s\n", r.name.c_str(), "absent");
            continue;
        }
        std::printf("%-42s %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f\n", r.name.c_str(),
                    r.t.subject.min_ns, r.t.subject.median_ns, r.t.floor.min_ns,
                    r.t.floor.median_ns, r.t.subject.median_ns / r.t.floor.median_ns,
                    r.t.subject.min_ns / r.t.floor.min_ns);
    }
}

double median_of(const std::vector<Row>& rows, const std::string& name) {
    for (const Row& r : rows)
        if (r.name == name) return r.t.subject.median_ns;
    return -1;
}

// Counts the library's imports over 1000 calls of each counted step call,
// and over one printed listing, which allocates, to show that the count sees
// the library's operator new.
bool count_allocations(Host& h) {
    kit::ImportCalls counter(h.library.module());
    std::string allocators;
    for (const std::string& a : counter.allocators()) allocators.append(" ").append(a);
    std::printf(
        "\nImports of Wexlon.dll redirected to counters: %zu; heap allocators among "
        "them:%s\n",
        counter.slots(), allocators.c_str());
    constexpr int kCalls = 1000;
    bool sound = true;
    std::printf("%-56s %12s  %s\n", "1000 calls of", "allocations", "imports called");
    for (const CountedCall& c : counted_calls(h)) {
        counter.reset();
        for (int i = 0; i < kCalls; ++i) c.call();
        std::string imports;
        for (const kit::ImportCalls::Count& n : counter.called())
            imports.append(" ").append(n.name).append(" ").append(std::to_string(n.calls));
        const std::uint64_t allocations = counter.heap_allocations();
        std::printf("%-56s %12llu  %s\n", c.name.c_str(),
                    static_cast<unsigned long long>(allocations), imports.c_str());
        // Every call takes the lock, so a counter that sees no lock sees
        // nothing at all.
        if (counter.calls_of("EnterCriticalSection") < kCalls) {
            std::printf("  the counter missed the library's lock\n");
            sound = false;
        }
        if (!c.appends_message && allocations != 0) {
            std::printf("  a step that appends no message allocated\n");
            sound = false;
        }
    }
    if (h.library.PrintCompo != nullptr) {
        counter.reset();
        std::vector<WxChar> line(256);
        double heading = 0, second = 0;
        std::uint8_t end = 0;
        for (std::int32_t i = 0; i < 10; ++i)
            h.library.PrintCompo(0, line.data(), 256, i, kEnglish, 0, &heading, &second, &end);
        const std::uint64_t allocations = counter.heap_allocations();
        std::printf("%-56s %12llu  (%llu through malloc)\n",
                    "one printed listing, 10 calls (control)",
                    static_cast<unsigned long long>(allocations),
                    static_cast<unsigned long long>(counter.calls_of("malloc")));
        if (allocations == 0) {
            std::printf("  the counter missed the listing's scratch buffers\n");
            sound = false;
        }
    }
    return sound;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    const bool short_run = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const Settings settings = short_run ? Settings{3, 0.0005} : Settings{15, 0.02};

    Host host;
    bool sound = true;
    const std::vector<Case> cases = all_cases(host);

    std::vector<Row> rows;
    for (const Case& c : cases) {
        if (c.absent) {
            rows.push_back({c.name, {{-1, -1}, {-1, -1}}});
            continue;
        }
        if (!agrees(c)) {
            sound = false;
            continue;
        }
        rows.push_back({c.name, time_with_floor(c.subject, c.floor, settings)});
    }
    std::printf("Wexlon.dll under Wine, %s run: %d repetitions of batches of about %.1f ms\n",
                short_run ? "short" : "full", settings.repetitions, settings.batch_seconds * 1000);
    print_cases(rows);

    std::printf("\n%-56s %10s %10s %8s  %s\n", "Shares, ns per call", "min", "median", "part",
                "of");
    for (const Share& s : shares(host)) {
        const Timing t = time_alone(s.subject, settings);
        const double whole = median_of(rows, s.part_of);
        std::printf("%-56s %10.1f %10.1f ", s.name.c_str(), t.min_ns, t.median_ns);
        if (whole > 0)
            std::printf("%7.0f%%  %s\n", 100 * t.median_ns / whole, s.part_of.c_str());
        else
            std::printf("%8s  %s\n", "-", s.part_of.c_str());
    }

    if (!count_allocations(host)) sound = false;
    std::printf("\n%s\n", sound ? "benchmark sound" : "benchmark FAILED");
    return sound ? 0 : 1;
}
