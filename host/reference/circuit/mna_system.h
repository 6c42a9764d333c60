// The linear system of modified nodal analysis, A x = b, with a sparse LU
// factorisation. The host assembles it anew at every step in the same
// order, so the pattern stays the same: the symbolic analysis runs once and
// the numeric factorisation only when a matrix value has changed.
//
// What a solution keeps of its entries is their values alone: their rows
// and columns are the pattern of the last analysis, held once, and each
// entry knows its place among the matrix's nonzeros. Whether the matrix
// changed is found by comparing the summed values with the factorised
// matrix's own, in place.
//
// The step control moves between a few step lengths, each its own matrix,
// so the last few factorisations (as many as a budget of nonzeros allows)
// are kept with the values they are of, and one of the same matrix is used
// again.
#pragma once

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <Eigen/SparseLU>
#include <cstddef>
#include <memory>
#include <vector>

namespace ref {

class MnaSystem {
public:
    // The first `nodes` unknowns are node voltages, the others branch
    // currents (all node voltages when nodes is -1).
    // A system of up to kDenseUpTo unknowns is factorised as a dense matrix
    // (partial pivoting), a larger one as a sparse one.
    static constexpr int kDenseUpTo = 40;
    explicit MnaSystem(int unknowns, int nodes = -1, int dense_up_to = kDenseUpTo);

    void begin();
    // Row or column -1 (the ground node) is left out. Inline: the host
    // adds every matrix entry at every step, nearly always in the order of
    // the pattern.
    void add(int row, int col, double value) {
        if (row < 0 || col < 0) return;
        if (!new_pattern_ && count_ < pattern_.size() && pattern_[count_].row == row &&
            pattern_[count_].col == col) {
            values_[count_++] = value;
            return;
        }
        add_beyond_pattern(row, col, value);
    }
    void add_rhs(int row, double value) {
        if (row >= 0) rhs_[row] += value;
    }

    // Replaces the row's equation by x[row] = value, for this solution. As
    // in SPICE, a branch current in the row stays in it (an inductor or a
    // source to the held node has no other row to appear in), and the
    // hold then weighs 1e10 against it.
    void hold(int row, double value) { held_.push_back({row, value}); }

    // Throws std::runtime_error on a singular matrix.
    const Eigen::VectorXd& solve();

    struct Entry {
        int row, col;
        double value;
    };
    // The matrix entries added since begin(), in their order.
    std::vector<Entry> entries() const {
        std::vector<Entry> out;
        out.reserve(count_);
        for (std::size_t i = 0; i < count_; ++i)
            out.push_back({pattern_[i].row, pattern_[i].col, values_[i]});
        return out;
    }

    int unknowns() const { return n_; }
    int factorisations() const { return factorisations_; }
    int analyses() const { return analyses_; }

private:
    struct Position {
        int row, col;
        bool operator==(const Position&) const = default;
    };
    struct Hold {
        int row;
        double value;
    };
    // An entry out of the pattern's order: from here on this solution's
    // entries make a new pattern.
    void add_beyond_pattern(int row, int col, double value);
    void apply_holds();
    // The matrix's nonzeros from the pattern, each entry's place among
    // them, and the symbolic analysis.
    void analyse();
    // The entries summed into `sums_` at their places.
    void sum_entries();
    // The factors of `sums_`: kept ones of the same matrix, or a new
    // factorisation in place of the least recently used.
    void factorise_or_reuse();
    int n_, nodes_;
    std::vector<Position> pattern_;  // of the last analysis, or this solution's once new
    std::vector<double> values_;     // this solution's entries, in pattern order
    std::vector<int> place_;         // each entry's index among the matrix's nonzeros
    std::vector<double> sums_;       // the nonzeros of this solution
    std::size_t count_ = 0;          // entries added in this solution
    bool new_pattern_ = true;
    std::vector<Hold> held_;
    Eigen::VectorXd rhs_, x_;
    Eigen::SparseMatrix<double> matrix_;  // the pattern's nonzeros
    // The factors, worked out one column at a time: a panel of columns
    // needs work arrays of its width times the unknowns (16 by default,
    // about 280 bytes an unknown at the first factorisation), which a
    // circuit's sparse matrix does not repay in speed.
    struct ColumnLu : Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::COLAMDOrdering<int>> {
        ColumnLu() { m_perfv.panel_size = 1; }
        // The symbolic analysis of another's factors of the same pattern
        // (the column ordering and its elimination tree): the pattern's
        // kept factorisations share one analysis.
        void adopt_analysis(const ColumnLu& other) {
            m_perm_c = other.m_perm_c;
            m_etree = other.m_etree;
            m_analysisIsOk = other.m_analysisIsOk;
        }
    };
    struct Factors {
        // The nonzeros they are the factors of; when only one is kept, the
        // matrix's own values.
        std::vector<double> values;
        ColumnLu lu;
        // A small circuit's factors: dense, with partial pivoting, which
        // costs a fraction of the sparse factorisation's bookkeeping.
        Eigen::PartialPivLU<Eigen::MatrixXd> dense;
        bool factorised = false;
    };
    bool dense() const { return dense_; }
    // Most recently used first; empty until the pattern's first factorisation.
    std::vector<std::unique_ptr<Factors>> kept_;
    int factorisations_ = 0, analyses_ = 0;
    bool dense_;
};

}  // namespace ref
