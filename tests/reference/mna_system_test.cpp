// The linear system's reuse of its analysis and factorisation: a matrix
// assembled again in the same order with the same values (up to rounding)
// is solved with the factors it has, a changed value is factorised again on
// the same analysis, and entries in another pattern are analysed anew;
// every solution is the exact one either way.
#include "circuit/mna_system.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every case runs on the sparse factorisation (no dense system) and on the
// dense one that small circuits take.
class MnaSystemBoth : public testing::TestWithParam<int> {
protected:
    const int dense_up_to = GetParam();
};

struct Stamp {
    int row, col;
    double value;
};

// A divider: 1 A into node 0, 1 ohm from 0 to 1, 2 ohm from 1 to ground.
const std::vector<Stamp> kDivider = {{0, 0, 1}, {0, 1, -1}, {1, 0, -1}, {1, 1, 1}, {1, 1, 0.5}};

void assemble(ref::MnaSystem& s, const std::vector<Stamp>& stamps) {
    s.begin();
    for (const Stamp& st : stamps) s.add(st.row, st.col, st.value);
    s.add(-1, 0, 7.0);  // ground is left out
    s.add_rhs(0, 1.0);
}

struct Case {
    const char* what;
    std::vector<Stamp> second;  // the second solution's entries
    int factorisations, analyses;
    double v0, v1;  // its solution
};

TEST_P(MnaSystemBoth, ReusesItsFactorsWhileTheMatrixStaysTheSame) {
    const std::vector<Case> cases = {
        {"the same entries", kDivider, 1, 1, 3, 2},
        {"a value changed by rounding only",
         {{0, 0, 1}, {0, 1, -1}, {1, 0, -1}, {1, 1, 1 + 1e-15}, {1, 1, 0.5}},
         1,
         1,
         3,
         2},
        // 1 ohm to ground in place of 2 ohm: 1 A through 1 ohm + 1 ohm.
        {"a value changed", {{0, 0, 1}, {0, 1, -1}, {1, 0, -1}, {1, 1, 1}, {1, 1, 1}}, 2, 1, 2, 1},
        // 2 S from node 0 to ground now: [2 -1; -1 1.5] x = [1 0].
        {"an entry more (a new position)",
         {{0, 0, 1}, {0, 1, -1}, {1, 0, -1}, {1, 1, 1}, {1, 1, 0.5}, {0, 0, 1}},
         2,
         2,
         0.75,
         0.5},
        {"an entry fewer", {{0, 0, 1}, {0, 1, -1}, {1, 0, -1}, {1, 1, 1.5}}, 2, 2, 3, 2},
        {"the same matrix in another order",
         {{1, 1, 1}, {1, 1, 0.5}, {0, 0, 1}, {0, 1, -1}, {1, 0, -1}},
         2,
         2,
         3,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ref::MnaSystem s(2, -1, dense_up_to);
        assemble(s, kDivider);
        const Eigen::VectorXd first = s.solve();
        EXPECT_NEAR(first[0], 3, 1e-12);
        EXPECT_NEAR(first[1], 2, 1e-12);
        assemble(s, c.second);
        const Eigen::VectorXd x = s.solve();
        EXPECT_NEAR(x[0], c.v0, 1e-12);
        EXPECT_NEAR(x[1], c.v1, 1e-12);
        EXPECT_EQ(s.factorisations(), c.factorisations);
        EXPECT_EQ(s.analyses(), c.analyses);
        // A third solution like the second needs nothing new.
        assemble(s, c.second);
        EXPECT_NEAR(s.solve()[1], c.v1, 1e-12);
        EXPECT_EQ(s.factorisations(), c.factorisations);
        EXPECT_EQ(s.analyses(), c.analyses);
    }
}

// Two matrices in turn, as two step lengths are: each keeps its factors,
// and going back to one needs no new factorisation.
TEST_P(MnaSystemBoth, KeepsTheFactorsOfMatricesItGoesBackTo) {
    const std::vector<Stamp> other = {{0, 0, 1}, {0, 1, -1}, {1, 0, -1}, {1, 1, 1}, {1, 1, 1}};
    ref::MnaSystem s(2, -1, dense_up_to);
    for (int round = 0; round < 3; ++round) {
        assemble(s, kDivider);
        EXPECT_NEAR(s.solve()[1], 2, 1e-12);
        assemble(s, other);
        EXPECT_NEAR(s.solve()[1], 1, 1e-12);
    }
    EXPECT_EQ(s.factorisations(), 2);
    EXPECT_EQ(s.analyses(), 1);
}

TEST_P(MnaSystemBoth, HoldsANodeForOneSolution) {
    // Node 0 held at 5 V; node 1 through 1 ohm from it and 2 ohm to ground.
    ref::MnaSystem s(2, -1, dense_up_to);
    assemble(s, kDivider);
    s.hold(0, 5.0);
    Eigen::VectorXd x = s.solve();
    EXPECT_NEAR(x[0], 5, 1e-12);
    EXPECT_NEAR(x[1], 5 * 2.0 / 3, 1e-12);
    // The next solution without the hold is the divider again.
    assemble(s, kDivider);
    x = s.solve();
    EXPECT_NEAR(x[0], 3, 1e-12);
    EXPECT_NEAR(x[1], 2, 1e-12);
    // Held again: the held pattern's analysis is made anew, the matrix the same.
    assemble(s, kDivider);
    s.hold(0, 4.0);
    EXPECT_NEAR(s.solve()[0], 4, 1e-12);

    // A branch current (unknown 2: 1 ohm from node 0 to node 1) in the
    // held row stays there, weighed against the hold of 1e10: the node is
    // still held, and node 1 divides its 5 V by 1 ohm and 2 ohm.
    ref::MnaSystem b(3, 2);
    b.begin();
    for (const Stamp& st :
         std::vector<Stamp>{{1, 1, 0.5}, {0, 2, 1}, {1, 2, -1}, {2, 0, 1}, {2, 1, -1}, {2, 2, -1}})
        b.add(st.row, st.col, st.value);
    b.hold(0, 5.0);
    x = b.solve();
    EXPECT_NEAR(x[0], 5, 1e-9);
    EXPECT_NEAR(x[1], 10.0 / 3, 1e-9);
    EXPECT_NEAR(x[2], 5.0 / 3, 1e-9);
}

TEST_P(MnaSystemBoth, ASingularMatrixIsRefusedAndTheNextSolvedAnew) {
    ref::MnaSystem s(2, -1, dense_up_to);
    // Node 1 connected to nothing.
    s.begin();
    s.add(0, 0, 1);
    s.add_rhs(0, 1);
    try {
        s.solve();
        ADD_FAILURE() << "a singular matrix was solved";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("singular"), std::string::npos) << e.what();
    }
    assemble(s, kDivider);
    const Eigen::VectorXd x = s.solve();
    EXPECT_NEAR(x[0], 3, 1e-12);
    EXPECT_NEAR(x[1], 2, 1e-12);
    EXPECT_EQ(s.analyses(), 2);
}

INSTANTIATE_TEST_SUITE_P(Factorisations, MnaSystemBoth, testing::Values(0, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? "Sparse" : "Dense";
                         });

}  // namespace
