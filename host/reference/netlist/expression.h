// Expressions as a SPICE netlist writes them in {...} and in .param values:
// numbers (with scale suffixes and unit letters, "10mH"), parameter names,
// + - * / and ** or ^ (both |x|^y, as pwr), unary - + !, comparisons,
// && ||, c ? a : b, parentheses and the usual functions. Names and
// functions are case-insensitive.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ref {

// A fault in an expression, with the offset of the text it concerns.
class ExpressionError : public std::runtime_error {
public:
    ExpressionError(std::size_t offset, const std::string& what)
        : std::runtime_error(what), offset_(offset) {}
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

// The value of a parameter name (lower case), or nothing when there is no
// such parameter. It may throw to report a fault of its own.
using ParameterLookup = std::function<std::optional<double>(const std::string& name)>;

// The value of `text`; ExpressionError on a fault, also when the value (or
// any step on the way) is not a finite number.
double evaluate_expression(std::string_view text, const ParameterLookup& lookup);

}  // namespace ref
