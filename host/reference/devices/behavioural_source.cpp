#include "devices/behavioural_source.h"

#include <cmath>
#include <stdexcept>

#include "analysis/newton.h"

namespace ref {

namespace {

constexpr int kTime = -2;
// SPICE's vntol: a V= source's value settles within it (beyond reltol).
constexpr double kVoltageTolerance = 1e-6;

}  // namespace

BehaviouralSource::BehaviouralSource(const Device& d, const Circuit& circuit, int column,
                                     const std::vector<int>& unknown_of)
    : name_(d.name),
      expression_(d.behaviour),
      row0_(d.node[0] - 1),
      row1_(d.node[1] - 1),
      column_(column),
      voltage_(d.type == DeviceType::BehaviouralVoltage) {
    for (const Quantity& q : expression_->quantities()) {
        switch (q.kind) {
            case Quantity::Kind::Time:
                columns_.push_back(kTime);
                break;
            case Quantity::Kind::Voltage: {
                const int node = circuit.find_node(q.name);
                if (node < 0) throw std::logic_error(name_ + ": no node " + q.name);
                columns_.push_back(node - 1);
                break;
            }
            case Quantity::Kind::Current: {
                const int source = circuit.find_device(q.name);
                if (source < 0 || unknown_of.at(source) < 0)
                    throw std::logic_error(name_ + ": i(" + q.name + ") is no branch current");
                columns_.push_back(unknown_of[source]);
                break;
            }
        }
    }
    values_.assign(columns_.size(), 0);
    slopes_.assign(columns_.size(), 0);
}

void BehaviouralSource::read(const Iterate& x, std::vector<double>& values) const {
    values.resize(columns_.size());
    for (std::size_t q = 0; q < columns_.size(); ++q)
        values[q] =
            columns_[q] == kTime ? (kind_.operating_point ? 0 : kind_.t) : x.unknown(columns_[q]);
}

std::string BehaviouralSource::not_finite(const std::vector<double>& values, double value) const {
    std::string at;
    const auto& quantities = expression_->quantities();
    for (std::size_t q = 0; q < quantities.size(); ++q) {
        const Quantity& k = quantities[q];
        at += (at.empty() ? "" : ", ") +
              (k.kind == Quantity::Kind::Time      ? std::string("time")
               : k.kind == Quantity::Kind::Voltage ? "v(" + k.name + ")"
                                                   : "i(" + k.name + ")") +
              " = " + shown(values[q]);
    }
    return name_ + ": " + expression_->text() +
           (std::isfinite(value) ? " has no finite slope" : " is not a finite number") + " " +
           (kind_.operating_point ? std::string("at the operating point")
                                  : "at t = " + shown(kind_.t) + " s") +
           (at.empty() ? "" : " (" + at + ")");
}

void BehaviouralSource::linearise_at(const Iterate& x) {
    read(x, next_);
    next_slopes_.resize(columns_.size());
    const double value = expression_->evaluate(next_, next_slopes_, work_);
    bool finite = std::isfinite(value);
    for (double s : next_slopes_) finite = finite && std::isfinite(s);
    if (finite) {
        std::swap(values_, next_);
        std::swap(slopes_, next_slopes_);
        value_ = value;
        stand_in_ = false;
        return;
    }
    // No tangent here: the last one stands in (none, a source of 0, before
    // the first), and the iterate is not settled, so that Newton moves on,
    // and the fallbacks and a shorter step get their turn; when none
    // finds a point where the value is finite, the non-convergence says so.
    trouble_ = not_finite(next_, value);
    stand_in_ = true;
}
void BehaviouralSource::stamp(const Iterate& at, MnaSystem& system) {
    linearise_at(at);
    // The expression's tangent: value + sum of slope * (x - x0).
    double rest = value_;
    for (std::size_t q = 0; q < columns_.size(); ++q)
        if (columns_[q] != kTime) rest -= slopes_[q] * values_[q];
    if (voltage_) {
        system.add(row0_, column_, 1.0);
        system.add(row1_, column_, -1.0);
        system.add(column_, row0_, 1.0);
        system.add(column_, row1_, -1.0);
        for (std::size_t q = 0; q < columns_.size(); ++q)
            if (columns_[q] != kTime) system.add(column_, columns_[q], -slopes_[q]);
        system.add_rhs(column_, rest);
        return;
    }
    for (std::size_t q = 0; q < columns_.size(); ++q) {
        if (columns_[q] == kTime) continue;
        system.add(row0_, columns_[q], slopes_[q]);
        system.add(row1_, columns_[q], -slopes_[q]);
    }
    system.add_rhs(row0_, -rest);
    system.add_rhs(row1_, rest);
}

bool BehaviouralSource::settled(const Iterate& next, std::string& why) const {
    if (stand_in_) {
        why = trouble_;
        return false;
    }
    // As SPICE tests a behavioural source: its value at the new iterate
    // against its value at the one it was linearised at.
    read(next, next_);
    next_slopes_.resize(columns_.size());
    const double now = expression_->evaluate(next_, next_slopes_, work_);
    if (!std::isfinite(now)) {
        why = not_finite(next_, now);
        return false;
    }
    const double tol = kind_.reltol * std::max(std::abs(now), std::abs(value_)) +
                       (voltage_ ? kVoltageTolerance : kind_.abstol);
    if (std::abs(now - value_) <= tol) return true;
    const char* unit = voltage_ ? " V" : " A";
    why = name_ + "'s value moved from " + shown(value_) + unit + " to " + shown(now) + unit +
          " in the last iteration";
    return false;
}

double BehaviouralSource::current(const Iterate& x) const {
    if (voltage_) return x.unknown(column_);
    double i = value_;
    for (std::size_t q = 0; q < columns_.size(); ++q)
        if (columns_[q] != kTime) i += slopes_[q] * (x.unknown(columns_[q]) - values_[q]);
    return i;
}

void BehaviouralSource::start(const Iterate& x, double&, double& current) {
    kind_ = SolutionKind{};
    linearise_at(x);
    if (stand_in_) throw std::runtime_error(trouble_);
    current = BehaviouralSource::current(x);
}

}  // namespace ref
