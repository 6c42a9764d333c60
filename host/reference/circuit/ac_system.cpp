#include "circuit/ac_system.h"

#include <stdexcept>

namespace ref {

AcSystem::AcSystem(int unknowns) : n_(unknowns), rhs_(unknowns), x_(unknowns), scratch_(unknowns) {}

void AcSystem::begin() {
    entries_.clear();
    rhs_.setZero();
}

const Eigen::VectorXcd& AcSystem::solve() {
    std::vector<Eigen::Triplet<Complex>> triplets;
    triplets.reserve(entries_.size());
    for (const Entry& e : entries_) triplets.emplace_back(e.row, e.col, e.value);
    matrix_.resize(n_, n_);
    matrix_.setFromTriplets(triplets.begin(), triplets.end());
    // Every frequency stamps the same entries; an entry that is 0 at one
    // frequency (a capacitor at 0 Hz) stays in the pattern.
    if (!analysed_ || analysed_entries_ != entries_.size()) {
        lu_.analyzePattern(matrix_);
        analysed_ = true;
        analysed_entries_ = entries_.size();
    }
    lu_.factorize(matrix_);
    if (lu_.info() != Eigen::Success) {
        analysed_ = false;
        throw std::runtime_error(
            "the small-signal matrix is singular: look for a node that no element connects, "
            "or a loop of voltage sources and inductors");
    }
    x_ = lu_.solve(rhs_);
    if (!x_.allFinite()) throw std::runtime_error("the small-signal solution is not finite");
    return x_;
}

}  // namespace ref
