/*
 * Times batches of calls and reduces the samples to a minimum and a median. A trial phase first
 * finds how many calls fill the wanted batch time; that count then stays fixed for all
 * repetitions, so the samples can be compared. Subject and floor get counts of their own, because
 * their costs per call may differ widely.
 */
#include "measure.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace bench {

namespace {

double ns_per_call(const Batch& batch, std::int64_t calls) {
    const double start = seconds_now();
    batch(calls);
    return (seconds_now() - start) * 1e9 / static_cast<double>(calls);
}

// Enough calls for one batch to last the batch time, found by doubling.
std::int64_t calls_per_batch(const Batch& batch, double batch_seconds) {
    std::int64_t calls = 1;
    for (;;) {
        const double start = seconds_now();
        batch(calls);
        const double took = seconds_now() - start;
        // A quarter of the batch time is enough to scale from. For 0.02 s, 1024 calls that took
        // 0.006 s give 3413 calls. The cap ends the doubling for a batch that takes almost no
        // time, and the 1e-12 keeps the division away from zero.
        if (took >= batch_seconds / 4 || calls >= (std::int64_t{1} << 30)) {
            const double per_call = took / static_cast<double>(calls);
            return std::max<std::int64_t>(
                1, static_cast<std::int64_t>(batch_seconds / std::max(per_call, 1e-12)));
        }
        calls *= 2;
    }
}

// Takes a copy because it sorts. Needs at least one sample; 15 samples give samples[7], an even
// number the mean of the middle two.
Timing summary(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {samples.front(), median};
}

}  // namespace

double seconds_now() {
    static const double period = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * period;
}

Timing time_alone(const Batch& subject, const Settings& settings) {
    const std::int64_t calls = calls_per_batch(subject, settings.batch_seconds);
    std::vector<double> samples;
    for (int r = 0; r < settings.repetitions; ++r) samples.push_back(ns_per_call(subject, calls));
    return summary(samples);
}

PairTiming time_with_floor(const Batch& subject, const Batch& floor, const Settings& settings) {
    const std::int64_t subject_calls = calls_per_batch(subject, settings.batch_seconds);
    const std::int64_t floor_calls = calls_per_batch(floor, settings.batch_seconds);
    std::vector<double> s, f;
    for (int r = 0; r < settings.repetitions; ++r) {
        s.push_back(ns_per_call(subject, subject_calls));
        f.push_back(ns_per_call(floor, floor_calls));
    }
    return {summary(s), summary(f)};
}

}  // namespace bench
