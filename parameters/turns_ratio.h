// The iron-core transformers' turns ratio must fit their windings: with the
// mutual inductance M = K * sqrt(L1 * L2), the ratio n2/n1 lies strictly
// between M / L1 and L2 / M.
#pragma once

#include <optional>

namespace wx {

struct Windings {
    double l1;        // primary inductance, H
    double l2;        // secondary inductance, H
    double ratio;     // n2/n1
    double coupling;  // K
};

// M = K * sqrt(L1 * L2): the product of the windings' inductances, its
// root, then the coupling. Where the product leaves the double's range
// (inductances far beyond 1e150 H or below 1e-150 H) the root of each
// winding is taken on its own, which never does.
double mutual_inductance(double l1, double l2, double coupling);

// The largest ratio whose text (6 significant digits) is still a number:
// "1.79769E+308".
inline constexpr double kLargestWrittenRatio = 1.79769e308;

// Nothing when the ratio fits; otherwise the midpoint of the two bounds,
// L2 * (K^2 + 1) / (2 * M). The inductances and K are positive and finite.
// A midpoint beyond the double's range (windings far apart, loose coupling)
// gives kLargestWrittenRatio, which lies above the lower bound M / L1
// whenever any finite ratio fits.
std::optional<double> ratio_replacement(const Windings& windings);

}  // namespace wx
