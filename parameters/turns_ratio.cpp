/*
 * Checks a turns ratio against the bounds its windings allow and computes a replacement when it
 * falls on or outside them: with L1 = L2 = 1 and K = 0.5 the bounds are 0.5 and 2, so 3 becomes
 * 1.25.
 */
#include "parameters/turns_ratio.h"

#include <algorithm>
#include <cmath>

namespace wx {

double mutual_inductance(double l1, double l2, double coupling) {
    const double product = l1 * l2;
    return std::isnormal(product) ? coupling * std::sqrt(product)
                                  : coupling * std::sqrt(l1) * std::sqrt(l2);
}

std::optional<double> ratio_replacement(const Windings& w) {
    const double mutual = mutual_inductance(w.l1, w.l2, w.coupling);
    if (mutual / w.l1 < w.ratio && w.ratio < w.l2 / mutual) return std::nullopt;
    const double midpoint = w.l2 * (w.coupling * w.coupling + 1.0) / (2.0 * mutual);
    if (std::isfinite(midpoint)) return midpoint;
    // The same midpoint with M cancelled out, so a large L2 is reduced to its root before it can
    // overflow.
    const double rebalanced =
        (w.coupling * w.coupling + 1.0) / (2.0 * w.coupling) * std::sqrt(w.l2) / std::sqrt(w.l1);
    return std::isfinite(rebalanced) ? std::min(rebalanced, kLargestWrittenRatio)
                                     : kLargestWrittenRatio;
}

}  // namespace wx
