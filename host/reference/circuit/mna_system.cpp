#include "circuit/mna_system.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ref {

namespace {

// At most this many factorisations are kept, and together at most
// kKeptEntries matrix entries: a large circuit keeps one, so that its
// factors do not take several times their memory.
constexpr std::size_t kKept = 32;
constexpr std::size_t kKeptEntries = 400000;

}  // namespace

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

bool MnaSystem::same_pattern(const std::vector<Entry>& factored) const {
    if (entries_.size() != factored.size()) return false;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].row != factored[i].row || entries_[i].col != factored[i].col) return false;
    return true;
}

bool MnaSystem::same_matrix(const std::vector<Entry>& factored) const {
    if (!same_pattern(factored)) return false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const double a = entries_[i].value, b = factored[i].value;
        // A conductance probed from the library differs from step to step
        // only by rounding; that does not make a new matrix.
        if (std::abs(a - b) > 1e-12 * std::max(std::abs(a), std::abs(b))) return false;
    }
    return true;
}

MnaSystem::Factored& MnaSystem::factors() {
    for (std::size_t k = 0; k < kept_.size(); ++k) {
        if (!same_matrix(kept_[k]->entries)) continue;
        std::rotate(kept_.begin(), kept_.begin() + k, kept_.begin() + k + 1);
        return *kept_.front();
    }
    const std::size_t capacity =
        std::clamp<std::size_t>(kKeptEntries / std::max<std::size_t>(entries_.size(), 1), 1, kKept);
    while (kept_.size() > capacity) kept_.pop_back();
    if (kept_.size() < capacity) kept_.push_back(std::make_unique<Factored>());
    std::rotate(kept_.begin(), kept_.end() - 1, kept_.end());
    Factored& f = *kept_.front();
    std::vector<Eigen::Triplet<double>> triplets;
    triplets.reserve(entries_.size());
    for (const Entry& e : entries_) triplets.emplace_back(e.row, e.col, e.value);
    matrix_.resize(n_, n_);
    matrix_.setFromTriplets(triplets.begin(), triplets.end());
    // Each kept factorisation has its own symbolic analysis (the ordering),
    // made when it is first used.
    if (!f.analysed || !same_pattern(f.entries)) {
        f.lu.analyzePattern(matrix_);
        ++analyses_;
        f.analysed = true;
    }
    f.lu.factorize(matrix_);
    ++factorisations_;
    if (f.lu.info() != Eigen::Success) {
        kept_.erase(kept_.begin());
        throw std::runtime_error(
            "the circuit matrix is singular: look for a node that no element connects "
            "(or only capacitors and current sources), or a loop of voltage sources");
    }
    f.entries = entries_;
    return f;
}

const Eigen::VectorXd& MnaSystem::solve() {
    apply_holds();
    x_ = factors().lu.solve(rhs_);
    if (!x_.allFinite()) throw std::runtime_error("the solution is not finite");
    return x_;
}

}  // namespace ref
