#include "circuit/mna_system.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ref {

MnaSystem::MnaSystem(int unknowns, int nodes)
    : n_(unknowns), nodes_(nodes < 0 ? unknowns : nodes), rhs_(unknowns), x_(unknowns) {}

void MnaSystem::begin() {
    entries_.clear();
    held_.clear();
    rhs_.setZero();
}

void MnaSystem::apply_holds() {
    if (held_.empty()) return;
    std::erase_if(entries_, [&](const Entry& e) {
        return e.col < nodes_ && std::any_of(held_.begin(), held_.end(),
                                             [&](const Entry& h) { return h.row == e.row; });
    });
    // SPICE's weight of a hold against the branch currents left in its row.
    constexpr double kHoldWeight = 1e10;
    for (const Entry& h : held_) {
        const bool branch = std::any_of(entries_.begin(), entries_.end(),
                                        [&](const Entry& e) { return e.row == h.row; });
        const double weight = branch ? kHoldWeight : 1.0;
        entries_.push_back({h.row, h.row, weight});
        rhs_[h.row] = weight * h.value;
    }
    held_.clear();
}

bool MnaSystem::same_matrix() const {
    if (entries_.size() != factored_.size()) return false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& a = entries_[i];
        const Entry& b = factored_[i];
        if (a.row != b.row || a.col != b.col) return false;
        // A conductance probed from the library differs from step to step
        // only by rounding; that does not make a new matrix.
        if (std::abs(a.value - b.value) > 1e-12 * std::max(std::abs(a.value), std::abs(b.value)))
            return false;
    }
    return true;
}

const Eigen::VectorXd& MnaSystem::solve() {
    apply_holds();
    if (!analysed_ || !same_matrix()) {
        bool same_pattern = analysed_ && entries_.size() == factored_.size();
        for (std::size_t i = 0; same_pattern && i < entries_.size(); ++i)
            same_pattern =
                entries_[i].row == factored_[i].row && entries_[i].col == factored_[i].col;
        std::vector<Eigen::Triplet<double>> triplets;
        triplets.reserve(entries_.size());
        for (const Entry& e : entries_) triplets.emplace_back(e.row, e.col, e.value);
        matrix_.resize(n_, n_);
        matrix_.setFromTriplets(triplets.begin(), triplets.end());
        if (!same_pattern) {
            lu_.analyzePattern(matrix_);
            ++analyses_;
            analysed_ = true;
        }
        lu_.factorize(matrix_);
        ++factorisations_;
        if (lu_.info() != Eigen::Success) {
            factored_.clear();
            analysed_ = false;
            throw std::runtime_error(
                "the circuit matrix is singular: look for a node that no element connects "
                "(or only capacitors and current sources), or a loop of voltage sources");
        }
        factored_ = entries_;
    }
    x_ = lu_.solve(rhs_);
    if (!x_.allFinite()) throw std::runtime_error("the solution is not finite");
    return x_;
}

}  // namespace ref
