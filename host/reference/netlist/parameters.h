// .param definitions of one scope (the netlist's, or one subcircuit
// instance's over the netlist's): read in any order, each value an
// expression that may name the others, evaluated once when first needed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netlist/netlist.h"

namespace ref {

class ParameterScope {
public:
    explicit ParameterScope(const ParameterScope* outer = nullptr) : outer_(outer) {}

    // `expression` as written after "name=" (braces taken off), `place`
    // where its text starts. A later definition of the name replaces it.
    void define(const std::string& name, std::string expression, const Place& place);
    // A value already known (a subcircuit's parameter given on its X line).
    void set(const std::string& name, double value);

    // The value of a name here or outside; nothing when no scope defines it.
    // A cycle of definitions is a NetlistError naming it.
    std::optional<double> value(const std::string& name) const;

    // `text` evaluated here; a fault is a NetlistError at `place` moved to
    // the fault's offset, its message led by `what`.
    double evaluate(std::string_view text, const Place& place, const std::string& what) const;

    // Every definition of this scope evaluated, in the order written.
    void evaluate_all() const;

private:
    struct Definition {
        std::string expression;
        Place place;
        std::optional<double> value;
        bool evaluating = false;
        int order = 0;
    };
    const ParameterScope* outer_;
    mutable std::map<std::string, Definition> definitions_;
    mutable std::vector<std::string> evaluating_;  // the chain being evaluated
    int count_ = 0;
};

// `place` moved `offset` characters to the right on its line.
Place moved(Place place, std::size_t offset);

}  // namespace ref
