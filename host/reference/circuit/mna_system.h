// The linear system of modified nodal analysis, A x = b, with a sparse LU
// factorisation. The host assembles it anew at every step in the same
// order, so the pattern stays the same: the symbolic analysis runs once and
// the numeric factorisation only when a matrix value has changed.
#pragma once

#include <Eigen/Sparse>
#include <Eigen/SparseLU>
#include <vector>

namespace ref {

class MnaSystem {
public:
    // The first `nodes` unknowns are node voltages, the others branch
    // currents (all node voltages when nodes is -1).
    explicit MnaSystem(int unknowns, int nodes = -1);

    void begin();
    // Row or column -1 (the ground node) is left out. Inline: the host
    // adds every matrix entry at every step.
    void add(int row, int col, double value) {
        if (row >= 0 && col >= 0) entries_.push_back({row, col, value});
    }
    void add_rhs(int row, double value) {
        if (row >= 0) rhs_[row] += value;
    }

    // Replaces the row's equation by x[row] = value, for this solution. As
    // in SPICE, a branch current in the row stays in it (an inductor or a
    // source to the held node has no other row to appear in), and the
    // hold then weighs 1e10 against it.
    void hold(int row, double value) { held_.push_back({row, row, value}); }

    // Throws std::runtime_error on a singular matrix.
    const Eigen::VectorXd& solve();

    int unknowns() const { return n_; }
    int factorisations() const { return factorisations_; }
    int analyses() const { return analyses_; }

    struct Entry {
        int row, col;
        double value;
    };
    // The matrix entries added since begin(), in their order.
    const std::vector<Entry>& entries() const { return entries_; }

private:
    bool same_matrix() const;
    void apply_holds();

    int n_, nodes_;
    std::vector<Entry> entries_, factored_, held_;
    Eigen::VectorXd rhs_, x_;
    Eigen::SparseMatrix<double> matrix_;
    Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::COLAMDOrdering<int>> lu_;
    bool analysed_ = false;
    int factorisations_ = 0, analyses_ = 0;
};

}  // namespace ref
