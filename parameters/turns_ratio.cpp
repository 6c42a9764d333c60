#include "parameters/turns_ratio.h"

#include <algorithm>
#include <cmath>

namespace wx {

std::optional<double> ratio_replacement(const Windings& w) {
    // L1 * L2 leaves the double's range for inductances far beyond 1e150 H
    // or below 1e-150 H; the root of each winding alone never does.
    const double product = w.l1 * w.l2;
    const double mutual = std::isnormal(product) ? w.coupling * std::sqrt(product)
                                                 : w.coupling * std::sqrt(w.l1) * std::sqrt(w.l2);
    if (mutual / w.l1 < w.ratio && w.ratio < w.l2 / mutual) return std::nullopt;
    const double midpoint = w.l2 * (w.coupling * w.coupling + 1.0) / (2.0 * mutual);
    if (std::isfinite(midpoint)) return midpoint;
    const double rebalanced =
        (w.coupling * w.coupling + 1.0) / (2.0 * w.coupling) * std::sqrt(w.l2) / std::sqrt(w.l1);
    return std::isfinite(rebalanced) ? std::min(rebalanced, kLargestWrittenRatio)
                                     : kLargestWrittenRatio;
}

}  // namespace wx
