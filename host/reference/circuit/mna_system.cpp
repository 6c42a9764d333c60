#include "circuit/mna_system.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ref {

namespace {

// At most this many factorisations are kept, and together at most
// kKeptNonzeros values: a large circuit keeps one, so that its factors do
// not take several times their memory.
constexpr std::size_t kKept = 32;
constexpr std::size_t kKeptNonzeros = 400000;

// A conductance probed from the library differs from step to step only by
// rounding; that does not make a new matrix.
bool same_values(const std::vector<double>& a, const double* b) {
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::abs(a[k] - b[k]) > 1e-12 * std::max(std::abs(a[k]), std::abs(b[k]))) return false;
    return true;
}

}  // namespace

MnaSystem::MnaSystem(int unknowns, int nodes, int dense_up_to)
    : n_(unknowns),
      nodes_(nodes < 0 ? unknowns : nodes),
      rhs_(unknowns),
      x_(unknowns),
      dense_(unknowns <= dense_up_to) {}

void MnaSystem::begin() {
    count_ = 0;
    new_pattern_ = kept_.empty();
    held_.clear();
    rhs_.setZero();
}

void MnaSystem::add_beyond_pattern(int row, int col, double value) {
    new_pattern_ = true;
    pattern_.resize(count_);
    values_.resize(count_);
    pattern_.push_back({row, col});
    values_.push_back(value);
    ++count_;
}

void MnaSystem::apply_holds() {
    if (held_.empty()) return;
    const auto is_held = [&](int row) {
        return std::any_of(held_.begin(), held_.end(), [&](const Hold& h) { return h.row == row; });
    };
    std::vector<Position> pattern;
    std::vector<double> values;
    pattern.reserve(count_ + held_.size());
    values.reserve(count_ + held_.size());
    for (std::size_t i = 0; i < count_; ++i)
        if (!(pattern_[i].col < nodes_ && is_held(pattern_[i].row))) {
            pattern.push_back(pattern_[i]);
            values.push_back(values_[i]);
        }
    // SPICE's weight of a hold against the branch currents left in its row.
    constexpr double kHoldWeight = 1e10;
    for (const Hold& h : held_) {
        const bool branch = std::any_of(pattern.begin(), pattern.end(),
                                        [&](const Position& p) { return p.row == h.row; });
        const double weight = branch ? kHoldWeight : 1.0;
        pattern.push_back({h.row, h.row});
        values.push_back(weight);
        rhs_[h.row] = weight * h.value;
    }
    held_.clear();
    // The held solution keeps the analysed pattern when it has the same one.
    new_pattern_ = new_pattern_ || pattern.size() != pattern_.size() ||
                   !std::equal(pattern.begin(), pattern.end(), pattern_.begin());
    count_ = pattern.size();
    values_ = std::move(values);
    if (new_pattern_) pattern_ = std::move(pattern);
}

void MnaSystem::analyse() {
    // Column by column (a counting sort), then each column's rows in order,
    // repeated positions summed into one nonzero.
    const std::size_t m = pattern_.size();
    std::vector<int> start(n_ + 1, 0);
    for (const Position& p : pattern_) ++start[p.col + 1];
    for (int c = 0; c < n_; ++c) start[c + 1] += start[c];
    std::vector<int> by_column(m);
    {
        std::vector<int> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < m; ++i)
            by_column[next[pattern_[i].col]++] = static_cast<int>(i);
    }
    place_.assign(m, 0);
    matrix_ = Eigen::SparseMatrix<double>(n_, n_);
    matrix_.resizeNonZeros(static_cast<Eigen::Index>(m));
    int* outer = matrix_.outerIndexPtr();
    int* inner = matrix_.innerIndexPtr();
    int nonzeros = 0;
    for (int c = 0; c < n_; ++c) {
        outer[c] = nonzeros;
        const auto first = by_column.begin() + start[c], last = by_column.begin() + start[c + 1];
        std::sort(first, last, [&](int a, int b) {
            return pattern_[a].row != pattern_[b].row ? pattern_[a].row < pattern_[b].row : a < b;
        });
        for (auto it = first; it != last; ++it) {
            if (it == first || pattern_[*it].row != pattern_[*(it - 1)].row)
                inner[nonzeros++] = pattern_[*it].row;
            place_[*it] = nonzeros - 1;
        }
    }
    outer[n_] = nonzeros;
    matrix_.resizeNonZeros(nonzeros);
    std::fill_n(matrix_.valuePtr(), nonzeros, 0.0);
    sums_.assign(nonzeros, 0.0);
    kept_.clear();
    kept_.push_back(std::make_unique<Factors>());
    if (!dense()) kept_.front()->lu.analyzePattern(matrix_);
    ++analyses_;
    new_pattern_ = false;
}

void MnaSystem::sum_entries() {
    std::fill(sums_.begin(), sums_.end(), 0.0);
    for (std::size_t i = 0; i < count_; ++i) sums_[place_[i]] += values_[i];
}

void MnaSystem::factorise_or_reuse() {
    for (std::size_t k = 0; k < kept_.size(); ++k) {
        if (!kept_[k]->factorised) continue;
        // One kept factorisation is of the matrix's own values, the last
        // factorised: no copy of them.
        const double* values =
            kept_[k]->values.empty() ? matrix_.valuePtr() : kept_[k]->values.data();
        if (!same_values(sums_, values)) continue;
        std::rotate(kept_.begin(), kept_.begin() + k, kept_.begin() + k + 1);
        return;
    }
    const std::size_t capacity =
        std::clamp<std::size_t>(kKeptNonzeros / std::max<std::size_t>(sums_.size(), 1), 1, kKept);
    while (kept_.size() > capacity) kept_.pop_back();
    if (kept_.size() < capacity && kept_.front()->factorised) {
        kept_.push_back(std::make_unique<Factors>());
        if (!dense()) kept_.back()->lu.adopt_analysis(kept_.front()->lu);
    }
    // The least recently used, or the pattern's first before its first
    // factorisation.
    if (kept_.front()->factorised) std::rotate(kept_.begin(), kept_.end() - 1, kept_.end());
    Factors& f = *kept_.front();
    std::copy(sums_.begin(), sums_.end(), matrix_.valuePtr());
    bool singular;
    if (dense()) {
        f.dense.compute(Eigen::MatrixXd(matrix_));
        // An exactly singular matrix leaves a zero pivot, as the sparse
        // factorisation reports it.
        singular = (f.dense.matrixLU().diagonal().array() == 0.0).any();
    } else {
        f.lu.factorize(matrix_);
        singular = f.lu.info() != Eigen::Success;
    }
    f.factorised = true;
    ++factorisations_;
    if (singular) {
        // The next solution analyses its pattern anew.
        kept_.clear();
        pattern_.clear();
        values_.clear();
        throw std::runtime_error(
            "the circuit matrix is singular: look for a node that no element connects "
            "(or only capacitors and current sources), or a loop of voltage sources");
    }
    if (capacity > 1) f.values = sums_;
}

const Eigen::VectorXd& MnaSystem::solve() {
    // Fewer entries than the pattern holds: a pattern of their own.
    if (!new_pattern_ && count_ != pattern_.size()) {
        new_pattern_ = true;
        pattern_.resize(count_);
        values_.resize(count_);
    }
    apply_holds();
    if (new_pattern_) analyse();
    sum_entries();
    factorise_or_reuse();
    x_ = dense() ? Eigen::VectorXd(kept_.front()->dense.solve(rhs_))
                 : Eigen::VectorXd(kept_.front()->lu.solve(rhs_));
    if (!x_.allFinite()) throw std::runtime_error("the solution is not finite");
    return x_;
}

}  // namespace ref
