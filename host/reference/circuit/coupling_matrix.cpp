#include "circuit/coupling_matrix.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace ref {

namespace {

// Inductors joined by the K lines that couple them.
struct Groups {
    std::unordered_map<std::string, int> index;
    std::vector<int> parent;
    int of(const std::string& name) {
        const auto [it, added] = index.emplace(name, static_cast<int>(parent.size()));
        if (added) parent.push_back(it->second);
        return it->second;
    }
    int root(int x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
};

}  // namespace

void check_coupling_matrices(const Netlist& netlist) {
    std::unordered_map<std::string, const Entry*> inductors;
    for (const Entry& e : netlist.entries)
        if (e.type == Entry::Type::Inductor) inductors[e.name] = &e;
    Groups groups;
    std::vector<const Entry*> couplings;
    for (const Entry& e : netlist.entries) {
        if (e.type != Entry::Type::Coupling) continue;
        // A K line that names anything else is the references' fault (or,
        // with lines that could not be read, theirs): no matrix of it.
        if (!std::all_of(e.coupled.begin(), e.coupled.end(),
                         [&](const std::string& name) { return inductors.count(name) > 0; }))
            continue;
        couplings.push_back(&e);
        const int first = groups.of(e.coupled[0]);
        for (const auto& name : e.coupled)
            groups.parent[groups.root(groups.of(name))] = groups.root(first);
    }
    // root -> its inductors and its K lines, each in line order.
    std::map<int, std::vector<std::string>> members;
    for (const auto& [name, i] : groups.index) members[groups.root(i)].push_back(name);
    std::map<int, std::vector<const Entry*>> lines;
    for (const Entry* k : couplings) lines[groups.root(groups.of(k->coupled[0]))].push_back(k);
    for (auto& [root, names] : members) {
        std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
            return inductors.at(a)->line < inductors.at(b)->line;
        });
        std::map<std::string, int> at;
        for (std::size_t i = 0; i < names.size(); ++i) at[names[i]] = static_cast<int>(i);
        // Normalised to a unit diagonal: the entries are the coupling
        // factors, summed where two K lines couple the same pair.
        const auto n = static_cast<Eigen::Index>(names.size());
        Eigen::MatrixXd m = Eigen::MatrixXd::Identity(n, n);
        for (const Entry* k : lines[root])
            for (std::size_t a = 0; a < k->coupled.size(); ++a)
                for (std::size_t b = a + 1; b < k->coupled.size(); ++b) {
                    const int i = at[k->coupled[a]], j = at[k->coupled[b]];
                    m(i, j) += k->value;
                    m(j, i) += k->value;
                }
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(m, Eigen::EigenvaluesOnly);
        // Rounding leaves a perfect coupling's zero a little either side.
        if (eigen.eigenvalues().minCoeff() >= -1e-9) continue;
        std::string ks, ls;
        for (const Entry* k : lines[root])
            ks += (ks.empty() ? "" : ", ") + k->name + " (line " + std::to_string(k->line) + ")";
        for (const auto& name : names) ls += (ls.empty() ? "" : ", ") + name;
        throw NetlistError(lines[root].back()->place,
                           ks + ": the inductance matrix of " + ls +
                               " is not positive definite: no windings can be coupled that "
                               "way (their energy could go below zero)");
    }
}

}  // namespace ref
