#include "waveform.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace ref {

void Waveform::complete(double step, double stop) {
    switch (shape) {
        case Shape::Dc:
            break;
        case Shape::Sin: {
            const double defaults[] = {0, 0, 1.0 / stop, 0, 0, 0};
            for (std::size_t i = p.size(); i < 6; ++i) p.push_back(defaults[i]);
            break;
        }
        case Shape::Pulse: {
            const double defaults[] = {0, 0, 0, step, step, stop, stop};
            for (std::size_t i = p.size(); i < 7; ++i) p.push_back(defaults[i]);
            // A zero edge is a step no shorter than the analysis can show.
            if (p[3] <= 0) p[3] = step;
            if (p[4] <= 0) p[4] = step;
            break;
        }
    }
}

double Waveform::value(double t) const {
    switch (shape) {
        case Shape::Dc:
            return p[0];
        case Shape::Sin: {
            const double phase = p[5] * std::numbers::pi / 180.0;
            if (t < p[3]) return p[0] + p[1] * std::sin(phase);
            const double local = t - p[3];
            return p[0] + p[1] * std::exp(-local * p[4]) *
                              std::sin(2.0 * std::numbers::pi * p[2] * local + phase);
        }
        case Shape::Pulse: {
            const double v1 = p[0], v2 = p[1], delay = p[2], rise = p[3], fall = p[4], width = p[5],
                         period = p[6];
            if (t < delay) return v1;
            double local = t - delay;
            if (period > 0) local = std::fmod(local, period);
            if (local < rise) return v1 + (v2 - v1) * local / rise;
            if (local < rise + width) return v2;
            if (local < rise + width + fall) return v2 + (v1 - v2) * (local - rise - width) / fall;
            return v1;
        }
    }
    return 0.0;
}

double Waveform::next_breakpoint(double t) const {
    constexpr double kNone = std::numeric_limits<double>::infinity();
    switch (shape) {
        case Shape::Dc:
            return kNone;
        case Shape::Sin:
            return p[3] > t ? p[3] : kNone;
        case Shape::Pulse: {
            const double delay = p[2], rise = p[3], fall = p[4], width = p[5], period = p[6];
            const double corners[] = {0, rise, rise + width, rise + width + fall};
            // The cycle that holds t, then the next: a corner past the
            // period is never reached, the next cycle's start comes first.
            double cycle = 0;
            if (period > 0 && t > delay) cycle = std::floor((t - delay) / period);
            for (int k = 0; k < 2; ++k, ++cycle) {
                const double start = delay + cycle * (period > 0 ? period : 0);
                for (double c : corners) {
                    if (period > 0 && c >= period) break;
                    if (start + c > t) return start + c;
                }
                if (period <= 0) break;
            }
            return kNone;
        }
    }
    return kNone;
}

}  // namespace ref
