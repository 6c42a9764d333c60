// The complex linear system of the small-signal analysis, Y(jω) x = b,
// assembled anew at every frequency in the same order, so that the sparse
// LU's symbolic analysis runs once for the whole sweep.
#pragma once

#include <Eigen/Sparse>
#include <Eigen/SparseLU>
#include <complex>
#include <unordered_map>
#include <vector>

#include "circuit/mna_system.h"

namespace ref {

using Complex = std::complex<double>;

class AcSystem {
public:
    explicit AcSystem(int unknowns);

    void begin();
    // Row or column -1 (the ground node) is left out.
    void add(int row, int col, Complex value) {
        if (row >= 0 && col >= 0) entries_.push_back({row, col, value});
    }
    void add_rhs(int row, Complex value) {
        if (row >= 0) rhs_[row] += value;
    }
    // An admittance y between two nodes' rows (node - 1, -1 for ground).
    void add_admittance(int a, int b, Complex y) {
        add(a, a, y);
        add(a, b, -y);
        add(b, a, -y);
        add(b, b, y);
    }

    // The real matrix entries that `stamp` adds to an empty MnaSystem (a
    // device's Newton linearisation at the operating point), worked out at
    // the first frequency for `owner` and added again at every other.
    template <class Stamp>
    void add_real(const void* owner, Stamp&& stamp) {
        auto [kept, fresh] = real_.try_emplace(owner);
        if (fresh) {
            scratch_.begin();
            stamp(scratch_);
            kept->second = scratch_.entries();
        }
        for (const MnaSystem::Entry& e : kept->second) add(e.row, e.col, e.value);
    }

    // Throws std::runtime_error on a singular matrix.
    const Eigen::VectorXcd& solve();

    int unknowns() const { return n_; }

private:
    struct Entry {
        int row, col;
        Complex value;
    };
    int n_;
    std::vector<Entry> entries_;
    Eigen::VectorXcd rhs_, x_;
    Eigen::SparseMatrix<Complex> matrix_;
    Eigen::SparseLU<Eigen::SparseMatrix<Complex>, Eigen::COLAMDOrdering<int>> lu_;
    MnaSystem scratch_;
    std::unordered_map<const void*, std::vector<MnaSystem::Entry>> real_;
    std::size_t analysed_entries_ = 0;  // the pattern analysed, by its entry count
    bool analysed_ = false;
};

}  // namespace ref
