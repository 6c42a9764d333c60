#include "netlist/expression.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <vector>

#include "netlist/numbers.h"

namespace ref {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool name_char(char c) { return name_start(c) || digit(c); }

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

// Recursive descent, lowest precedence first:
//   ternary  = or ["?" ternary ":" ternary]
//   or       = and {"||" and}        and = compare {"&&" compare}
//   compare  = sum {("==" | "!=" | "<>" | "<=" | ">=" | "<" | ">") sum}
//   sum      = product {("+" | "-") product}
//   product  = unary {("*" | "/") unary}
//   unary    = ("-" | "+" | "!") unary | power
//   power    = primary {("**" | "^") exponent}, left to right as ngspice
//   exponent = ("-" | "+") exponent | primary
//   primary  = number | name | name "(" ternary {"," ternary} ")" | "(" ternary ")"
// so -2**2 is -4 and 2^3^2 is 64, as ngspice computes them.
class Parser {
public:
    Parser(std::string_view text, const ParameterLookup& lookup) : s_(text), lookup_(lookup) {}

    double whole() {
        skip();
        if (at_ == s_.size()) fail(at_, "an empty expression");
        const double v = ternary();
        skip();
        if (at_ < s_.size()) fail(at_, "\"" + std::string(s_.substr(at_)) + "\" is not read here");
        return v;
    }

private:
    [[noreturn]] void fail(std::size_t at, const std::string& what) const {
        throw ExpressionError(at, what);
    }
    void skip() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
    }
    bool take(std::string_view op) {
        skip();
        if (s_.substr(at_, op.size()) != op) return false;
        at_ += op.size();
        return true;
    }
    double finite(double v, std::size_t at, const char* what) const {
        if (!std::isfinite(v)) fail(at, std::string(what) + " is not a finite number");
        return v;
    }

    double ternary() {
        const double c = logical_or();
        skip();
        const std::size_t at = at_;
        if (!take("?")) return c;
        const double a = ternary();
        if (!take(":")) fail(at, "\"?\" without its \":\"");
        const double b = ternary();
        return c != 0 ? a : b;
    }
    double logical_or() {
        double v = logical_and();
        while (take("||")) {
            const double w = logical_and();
            v = (v != 0 || w != 0) ? 1 : 0;
        }
        return v;
    }
    double logical_and() {
        double v = compare();
        while (take("&&")) {
            const double w = compare();
            v = (v != 0 && w != 0) ? 1 : 0;
        }
        return v;
    }
    double compare() {
        double v = sum();
        for (;;) {
            if (take("=="))
                v = v == sum();
            else if (take("!=") || take("<>"))
                v = v != sum();
            else if (take("<="))
                v = v <= sum();
            else if (take(">="))
                v = v >= sum();
            else if (take("<"))
                v = v < sum();
            else if (take(">"))
                v = v > sum();
            else
                return v;
        }
    }
    double sum() {
        double v = product();
        for (;;) {
            skip();
            const std::size_t at = at_;
            if (take("+"))
                v = finite(v + product(), at, "the sum");
            else if (take("-"))
                v = finite(v - product(), at, "the difference");
            else
                return v;
        }
    }
    double product() {
        double v = unary();
        for (;;) {
            skip();
            const std::size_t at = at_;
            if (take("*")) {
                v = finite(v * unary(), at, "the product");
            } else if (take("/")) {
                const double d = unary();
                if (d == 0) fail(at, "a division by zero");
                v = finite(v / d, at, "the quotient");
            } else {
                return v;
            }
        }
    }
    double unary() {
        // Each level of nesting passes here: deep nesting is refused
        // before it can exhaust the stack.
        skip();
        Nesting nesting(*this);
        if (take("-")) return -unary();
        if (take("+")) return unary();
        if (take("!")) return unary() == 0 ? 1 : 0;
        return power();
    }
    double power() {
        double v = primary();
        for (;;) {
            skip();
            const std::size_t at = at_;
            if (!take("**") && !take("^")) return v;
            v = finite(power_of_magnitude(v, exponent()), at, "the power");
        }
    }
    double exponent() {
        Nesting nesting(*this);
        if (take("-")) return -exponent();
        if (take("+")) return exponent();
        return primary();
    }

    double primary() {
        skip();
        const std::size_t at = at_;
        if (at_ == s_.size()) fail(at_, "a value is missing at the end");
        const char c = s_[at_];
        if (c == '(') {
            ++at_;
            const double v = ternary();
            if (!take(")")) fail(at, "\"(\" without its \")\"");
            return v;
        }
        if (digit(c) || c == '.') return number();
        if (!name_start(c)) fail(at, "\"" + std::string(1, c) + "\" is not read here");
        while (at_ < s_.size() && name_char(s_[at_])) ++at_;
        std::string name(s_.substr(at, at_ - at));
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        skip();
        if (at_ < s_.size() && s_[at_] == '(') return call(name, at);
        if (const auto v = lookup_(name)) return *v;
        if (name == "pi") return std::numbers::pi;
        fail(at, "no parameter \"" + name + "\"");
    }

    double number() {
        const std::size_t at = at_;
        while (at_ < s_.size() && (digit(s_[at_]) || s_[at_] == '.')) ++at_;
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            std::size_t e = at_ + 1;
            if (e < s_.size() && (s_[e] == '+' || s_[e] == '-')) ++e;
            if (e < s_.size() && digit(s_[e])) {
                at_ = e;
                while (at_ < s_.size() && digit(s_[at_])) ++at_;
            }
        }
        // Scale suffix and unit letters, as in a value: "10mH".
        while (at_ < s_.size() && name_char(s_[at_])) ++at_;
        const std::string_view text = s_.substr(at, at_ - at);
        const auto v = parse_spice_number(text);
        if (!v) fail(at, "\"" + std::string(text) + "\" is not a number");
        return *v;
    }

    double call(const std::string& name, std::size_t at) {
        if (name == "v" || name == "i")
            fail(at, name +
                         "(...) is a circuit quantity: an expression of the run's own values "
                         "is not read (only numbers and .param names)");
        if (name == "schedule")
            fail(at, "schedule(...) changes the time steps during the run: it is not read");
        const auto* f = std::find_if(std::begin(kFunctions), std::end(kFunctions),
                                     [&](const Function& fn) { return name == fn.name; });
        if (f == std::end(kFunctions)) fail(at, "unknown function \"" + name + "\"");
        take("(");
        std::vector<double> args;
        if (!take(")")) {
            do {
                args.push_back(ternary());
            } while (take(","));
            if (!take(")")) fail(at, name + "(: the closing \")\" is missing");
        }
        if (args.size() < f->least || args.size() > f->most)
            fail(at, name + " takes " + std::to_string(f->least) +
                         (f->least == f->most ? "" : " or more") + " argument" +
                         (f->least == 1 && f->most == 1 ? "" : "s") + ", got " +
                         std::to_string(args.size()));
        const double v = f->apply(args);
        if (!std::isfinite(v)) fail(at, name + "(...) is not a finite number here");
        return v;
    }

    struct Nesting {
        explicit Nesting(Parser& p) : p_(p) {
            if (++p_.depth_ > kMostNesting)
                p_.fail(p_.at_, "more than " + std::to_string(kMostNesting) + " levels of nesting");
        }
        ~Nesting() { --p_.depth_; }
        Parser& p_;
    };
    static constexpr int kMostNesting = 200;

    std::string_view s_;
    const ParameterLookup& lookup_;
    std::size_t at_ = 0;
    int depth_ = 0;
};

}  // namespace

double evaluate_expression(std::string_view text, const ParameterLookup& lookup) {
    return Parser(text, lookup).whole();
}

}  // namespace ref
