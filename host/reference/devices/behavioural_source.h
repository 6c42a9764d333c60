// A behavioural source: V=expr imposes the expression's value between its
// nodes (its current a branch unknown, readable as i(Bname)), I=expr drives
// it from n+ through the source to n-. At each Newton iterate it stamps the
// expression's tangent, the exact derivatives to every quantity it reads,
// at fixed places of the matrix: the quantities are known once it is read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/circuit_device.h"

namespace ref {

class BehaviouralSource : public CircuitDevice {
public:
    // column: the branch unknown of V=, -1 for I=.
    BehaviouralSource(const Device& device, const Circuit& circuit, int column,
                      const std::vector<int>& unknown_of);

    bool nonlinear() const override { return true; }
    void stamp(const Iterate& at, MnaSystem& system) override;
    bool settled(const Iterate& next, std::string& why) const override;
    double current(const Iterate& x) const override;
    void start(const Iterate& x, double& voltage, double& current) override;

private:
    // The quantities at x, into `values`.
    void read(const Iterate& x, std::vector<double>& values) const;
    // The value and slopes at x; where they are not finite, the last
    // finite ones stand in, and the source is not settled.
    void linearise_at(const Iterate& x);
    // What is not finite at `values`, for a message.
    std::string not_finite(const std::vector<double>& values, double value) const;

    std::string name_;
    std::shared_ptr<const BehaviouralExpression> expression_;
    int row0_, row1_;  // the nodes' rows, -1 for ground
    int column_;
    bool voltage_;
    // Each quantity's unknown (-1 for ground), or kTime.
    std::vector<int> columns_;
    std::vector<double> values_, slopes_;  // at the last linearisation
    double value_ = 0;
    bool stand_in_ = false;
    std::string trouble_;  // what was not finite where it stood in
    // The quantities and slopes at the next iterate, and the expression's
    // room: kept so that an iterate allocates nothing.
    mutable std::vector<double> next_, next_slopes_, work_;
};

}  // namespace ref
