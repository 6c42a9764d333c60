// Nanoseconds per call from QueryPerformanceCounter: a batch of calls is
// timed as a whole, several batches make the repetitions, and the export
// and its floor take turns batch by batch so that both see the same
// machine.
#pragma once

#include <cstdint>
#include <functional>

namespace bench {

struct Timing {
    double min_ns;
    double median_ns;
};

struct Settings {
    int repetitions;
    // Each batch runs for at least this long, so that the counter's
    // resolution does not matter.
    double batch_seconds;
};

// A batch: `calls` calls of the thing measured.
using Batch = std::function<void(std::int64_t calls)>;

struct PairTiming {
    Timing subject;
    Timing floor;
};

// The performance counter, in seconds.
double seconds_now();

Timing time_alone(const Batch& subject, const Settings& settings);
PairTiming time_with_floor(const Batch& subject, const Batch& floor, const Settings& settings);

}  // namespace bench
