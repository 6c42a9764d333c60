#include "netlist/expression.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <vector>

#include "netlist/expression_parser.h"

namespace ref {

namespace {

struct Function {
    const char* name;
    std::size_t least, most;  // argument counts
    double (*apply)(const std::vector<double>&);
};

double sign_of(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// ngspice reads x**y, x^y and pwr(x, y) alike as |x|^y; pow(x, y) is the
// real power, undefined for a negative x and a fractional y.
double power_of_magnitude(double x, double y) { return std::pow(std::fabs(x), y); }

const Function kFunctions[] = {
    {"sqrt", 1, 1, [](const auto& a) { return std::sqrt(a[0]); }},
    {"exp", 1, 1, [](const auto& a) { return std::exp(a[0]); }},
    {"ln", 1, 1, [](const auto& a) { return std::log(a[0]); }},
    {"log", 1, 1, [](const auto& a) { return std::log(a[0]); }},  // natural, as in ngspice
    {"log10", 1, 1, [](const auto& a) { return std::log10(a[0]); }},
    {"sin", 1, 1, [](const auto& a) { return std::sin(a[0]); }},
    {"cos", 1, 1, [](const auto& a) { return std::cos(a[0]); }},
    {"tan", 1, 1, [](const auto& a) { return std::tan(a[0]); }},
    {"asin", 1, 1, [](const auto& a) { return std::asin(a[0]); }},
    {"acos", 1, 1, [](const auto& a) { return std::acos(a[0]); }},
    {"atan", 1, 1, [](const auto& a) { return std::atan(a[0]); }},
    {"sinh", 1, 1, [](const auto& a) { return std::sinh(a[0]); }},
    {"cosh", 1, 1, [](const auto& a) { return std::cosh(a[0]); }},
    {"tanh", 1, 1, [](const auto& a) { return std::tanh(a[0]); }},
    {"abs", 1, 1, [](const auto& a) { return std::fabs(a[0]); }},
    {"sgn", 1, 1, [](const auto& a) { return sign_of(a[0]); }},
    {"floor", 1, 1, [](const auto& a) { return std::floor(a[0]); }},
    {"ceil", 1, 1, [](const auto& a) { return std::ceil(a[0]); }},
    {"int", 1, 1, [](const auto& a) { return std::trunc(a[0]); }},
    {"nint", 1, 1, [](const auto& a) { return std::nearbyint(a[0]); }},
    {"min", 2, 64, [](const auto& a) { return *std::min_element(a.begin(), a.end()); }},
    {"max", 2, 64, [](const auto& a) { return *std::max_element(a.begin(), a.end()); }},
    {"pow", 2, 2, [](const auto& a) { return std::pow(a[0], a[1]); }},
    {"pwr", 2, 2, [](const auto& a) { return power_of_magnitude(a[0], a[1]); }},
};

// The constant algebra: every operation computed as it is read, each
// step checked to be a finite number.
class Constant {
public:
    using Value = double;
    static constexpr bool kQuantities = false;
    explicit Constant(const ParameterLookup& lookup) : lookup_(lookup) {}

    double constant(double v, std::size_t) const { return v; }
    double name(const std::string& name, std::size_t at) const {
        if (const auto v = lookup_(name)) return *v;
        if (name == "pi") return std::numbers::pi;
        throw ExpressionError(at, "no parameter \"" + name + "\"");
    }
    const Function& function(const std::string& name, std::size_t at) const {
        const auto* f = std::find_if(std::begin(kFunctions), std::end(kFunctions),
                                     [&](const Function& fn) { return name == fn.name; });
        if (f == std::end(kFunctions))
            throw ExpressionError(at, "unknown function \"" + name + "\"");
        return *f;
    }
    double call(const Function& f, const std::string& name, const std::vector<double>& args,
                std::size_t at) const {
        const double v = f.apply(args);
        if (!std::isfinite(v))
            throw ExpressionError(at, name + "(...) is not a finite number here");
        return v;
    }
    double unary(expression::Op op, double a, std::size_t) const {
        return op == expression::Op::Neg ? -a : (a == 0 ? 1 : 0);
    }
    double choose(double c, double a, double b, std::size_t) const { return c != 0 ? a : b; }
    double binary(expression::Op op, double a, double b, std::size_t at) const {
        using expression::Op;
        switch (op) {
            case Op::Add:
                return finite(a + b, at, "the sum");
            case Op::Sub:
                return finite(a - b, at, "the difference");
            case Op::Mul:
                return finite(a * b, at, "the product");
            case Op::Div:
                if (b == 0) throw ExpressionError(at, "a division by zero");
                return finite(a / b, at, "the quotient");
            case Op::Power:
                return finite(power_of_magnitude(a, b), at, "the power");
            case Op::Eq:
                return a == b;
            case Op::Ne:
                return a != b;
            case Op::Le:
                return a <= b;
            case Op::Ge:
                return a >= b;
            case Op::Lt:
                return a < b;
            case Op::Gt:
                return a > b;
            case Op::And:
                return (a != 0 && b != 0) ? 1 : 0;
            default:
                return (a != 0 || b != 0) ? 1 : 0;
        }
    }

private:
    static double finite(double v, std::size_t at, const char* what) {
        if (!std::isfinite(v))
            throw ExpressionError(at, std::string(what) + " is not a finite number");
        return v;
    }
    const ParameterLookup& lookup_;
};

}  // namespace

double evaluate_expression(std::string_view text, const ParameterLookup& lookup) {
    Constant algebra(lookup);
    return expression::Parser<Constant>(text, algebra).whole();
}

}  // namespace ref
