// The expression of a behavioural source (B name n+ n- V=expr | I=expr):
// the operators and functions ngspice reads in one, over the run's own
// quantities v(node), v(a, b), i(vsource) and time. It is read once into
// a tree; every evaluation gives its value and, by forward-mode automatic
// differentiation over the tree, its exact derivative to each quantity,
// the entries of the source's Jacobian.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "netlist/expression.h"

namespace ref {

// A quantity of the run that an expression reads.
struct Quantity {
    enum class Kind { Voltage, Current, Time };
    Kind kind = Kind::Time;
    std::string name;  // a node (Voltage) or a voltage source (Current), lower case
};

class BehaviouralExpression {
public:
    // Reads `text`; ExpressionError, with the offset of the fault, for a
    // fault of form, an unknown function or a name that is not a quantity.
    explicit BehaviouralExpression(std::string_view text);

    const std::string& text() const { return text_; }
    // The quantities it reads, each once, in the order first written.
    const std::vector<Quantity>& quantities() const { return quantities_; }

    // The value at `values` (one for each quantity) and its derivative to
    // each in `derivatives`. Where a function has no derivative (abs at 0,
    // min and max at a tie, a comparison, floor) it takes ngspice's. The
    // value may be infinite or NaN: the caller decides what that stops.
    // `work` holds each operation's value and slopes on the way, so that
    // an evaluation allocates nothing once it has its room.
    double evaluate(std::span<const double> values, std::span<double> derivatives,
                    std::vector<double>& work) const;
    double evaluate(std::span<const double> values, std::span<double> derivatives) const {
        std::vector<double> work;
        return evaluate(values, derivatives, work);
    }

    // One operation of the tree, its operands earlier nodes.
    struct Node {
        enum class Kind { Constant, Quantity, Unary, Binary, Choose, Call };
        Kind kind = Kind::Constant;
        int op = 0;  // the operator or the function
        int a = -1, b = -1, c = -1;
        double constant = 0;  // Constant; Quantity: its index
    };

private:
    std::string text_;
    std::vector<Quantity> quantities_;
    std::vector<Node> nodes_;  // children before parents; the last is the whole
    friend class TreeBuilder;
};

// The expression as a flattened netlist reads it: .param names replaced by
// their values, the nodes of v(...) and the sources of i(...) named as
// outside a subcircuit instance, {...} and '...' read as parentheses. The
// result reads back into the same tree. ExpressionError on a fault.
std::string resolved_behavioural_text(std::string_view text, const ParameterLookup& parameters,
                                      const std::function<std::string(const std::string&)>& node,
                                      const std::function<std::string(const std::string&)>& source);

}  // namespace ref
