#include "netlist/parameters.h"

#include <algorithm>

#include "netlist/expression.h"

namespace ref {

Place moved(Place place, std::size_t offset) {
    place.column += static_cast<int>(offset);
    return place;
}

void ParameterScope::define(const std::string& name, std::string expression, const Place& place) {
    Definition& d = definitions_[name];
    d = {std::move(expression), place, std::nullopt, false, ++count_};
}

void ParameterScope::set(const std::string& name, double value) {
    Definition& d = definitions_[name];
    d = {"", {}, value, false, ++count_};
}

std::optional<double> ParameterScope::value(const std::string& name) const {
    const auto it = definitions_.find(name);
    if (it == definitions_.end()) return outer_ ? outer_->value(name) : std::nullopt;
    Definition& d = it->second;
    if (d.value) return d.value;
    if (d.evaluating) {
        const auto from = std::find(evaluating_.begin(), evaluating_.end(), name);
        std::string chain;
        for (auto at = from; at != evaluating_.end(); ++at) chain += *at + " -> ";
        const Definition& first = definitions_.at(*from);
        evaluating_.clear();
        throw NetlistError(first.place,
                           ".param " + *from + ": the definitions form a cycle, " + chain + name);
    }
    d.evaluating = true;
    evaluating_.push_back(name);
    const double v = evaluate(d.expression, d.place, ".param " + name);
    evaluating_.pop_back();
    d.evaluating = false;
    d.value = v;
    return v;
}

double ParameterScope::evaluate(std::string_view text, const Place& place,
                                const std::string& what) const {
    try {
        return evaluate_expression(text, [this](const std::string& name) { return value(name); });
    } catch (const ExpressionError& e) {
        throw NetlistError(moved(place, e.offset()), what + ": " + e.what());
    }
}

void ParameterScope::evaluate_all() const {
    std::vector<std::pair<int, std::string>> order;
    for (const auto& [name, d] : definitions_) order.emplace_back(d.order, name);
    std::sort(order.begin(), order.end());
    for (const auto& [at, name] : order) value(name);
}

}  // namespace ref
