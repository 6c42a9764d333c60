// The grammar of an expression, once for every reader of one: a constant
// {...} or .param value computes as it reads, a behavioural source's
// expression builds a tree of the run's quantities. The grammar calls its
// algebra for every operation it reads; the algebra says what a name, a
// function and each operator come to.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "netlist/expression.h"
#include "netlist/letters.h"
#include "netlist/numbers.h"

namespace ref::expression {

enum class Op { Add, Sub, Mul, Div, Power, Eq, Ne, Le, Ge, Lt, Gt, And, Or, Neg, Not };

inline bool digit(char c) { return c >= '0' && c <= '9'; }
inline bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
inline bool name_char(char c) { return name_start(c) || digit(c); }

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
//            | ("v" | "i") "(" word {"," word} ")"   where the algebra reads them
// so -2**2 is -4 and 2^3^2 is 64, as ngspice computes them.
//
// The algebra gives: Value; constant(v, at); name(name, at);
// function(name, at) -> a handle with least and most argument counts;
// call(handle, name, args, at); unary(op, a, at); binary(op, a, b, at);
// choose(c, a, b, at); quantity(name, words, at) when kQuantities is true.
template <class Algebra>
class Parser {
public:
    using Value = typename Algebra::Value;

    Parser(std::string_view text, Algebra& algebra) : s_(text), alg_(algebra) {}

    Value whole() {
        skip();
        if (at_ == s_.size()) fail(at_, "an empty expression");
        Value v = ternary();
        skip();
        if (at_ < s_.size()) fail(at_, "\"" + std::string(s_.substr(at_)) + "\" is not read here");
        return v;
    }

    [[noreturn]] void fail(std::size_t at, const std::string& what) const {
        throw ExpressionError(at, what);
    }

private:
    void skip() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
    }
    bool take(std::string_view op) {
        skip();
        if (s_.substr(at_, op.size()) != op) return false;
        at_ += op.size();
        return true;
    }

    Value ternary() {
        Value c = logical_or();
        skip();
        const std::size_t at = at_;
        if (!take("?")) return c;
        Value a = ternary();
        if (!take(":")) fail(at, "\"?\" without its \":\"");
        Value b = ternary();
        return alg_.choose(std::move(c), std::move(a), std::move(b), at);
    }
    Value logical_or() {
        Value v = logical_and();
        for (;;) {
            skip();
            const std::size_t at = at_;
            if (!take("||")) return v;
            v = alg_.binary(Op::Or, std::move(v), logical_and(), at);
        }
    }
    Value logical_and() {
        Value v = compare();
        for (;;) {
            skip();
            const std::size_t at = at_;
            if (!take("&&")) return v;
            v = alg_.binary(Op::And, std::move(v), compare(), at);
        }
    }
    Value compare() {
        Value v = sum();
        for (;;) {
            skip();
            const std::size_t at = at_;
            Op op;
            if (take("=="))
                op = Op::Eq;
            else if (take("!=") || take("<>"))
                op = Op::Ne;
            else if (take("<="))
                op = Op::Le;
            else if (take(">="))
                op = Op::Ge;
            else if (take("<"))
                op = Op::Lt;
            else if (take(">"))
                op = Op::Gt;
            else
                return v;
            v = alg_.binary(op, std::move(v), sum(), at);
        }
    }
    Value sum() {
        Value v = product();
        for (;;) {
            skip();
            const std::size_t at = at_;
            if (take("+"))
                v = alg_.binary(Op::Add, std::move(v), product(), at);
            else if (take("-"))
                v = alg_.binary(Op::Sub, std::move(v), product(), at);
            else
                return v;
        }
    }
    Value product() {
        Value v = unary();
        for (;;) {
            skip();
            const std::size_t at = at_;
            if (take("*"))
                v = alg_.binary(Op::Mul, std::move(v), unary(), at);
            else if (take("/"))
                v = alg_.binary(Op::Div, std::move(v), unary(), at);
            else
                return v;
        }
    }
    Value unary() {
        // Each level of nesting passes here: deep nesting is refused
        // before it can exhaust the stack.
        skip();
        Nesting nesting(*this);
        const std::size_t at = at_;
        if (take("-")) return alg_.unary(Op::Neg, unary(), at);
        if (take("+")) return unary();
        if (take("!")) return alg_.unary(Op::Not, unary(), at);
        return power();
    }
    Value power() {
        Value v = primary();
        for (;;) {
            skip();
            const std::size_t at = at_;
            if (!take("**") && !take("^")) return v;
            v = alg_.binary(Op::Power, std::move(v), exponent(), at);
        }
    }
    Value exponent() {
        Nesting nesting(*this);
        skip();
        const std::size_t at = at_;
        if (take("-")) return alg_.unary(Op::Neg, exponent(), at);
        if (take("+")) return exponent();
        return primary();
    }

    Value primary() {
        skip();
        const std::size_t at = at_;
        if (at_ == s_.size()) fail(at_, "a value is missing at the end");
        const char c = s_[at_];
        if (c == '(') {
            ++at_;
            Value v = ternary();
            if (!take(")")) fail(at, "\"(\" without its \")\"");
            return v;
        }
        if (digit(c) || c == '.') return number();
        if (!name_start(c)) fail(at, "\"" + std::string(1, c) + "\" is not read here");
        while (at_ < s_.size() && name_char(s_[at_])) ++at_;
        std::string name(s_.substr(at, at_ - at));
        for (char& ch : name) ch = lower_ascii(ch);
        skip();
        if (at_ < s_.size() && s_[at_] == '(') return call(name, at);
        return alg_.name(name, at);
    }

    Value number() {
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
        return alg_.constant(*v, at);
    }

    // v(node), v(a, b) and i(source): the words inside, as written.
    Value quantity(const std::string& name, std::size_t at) {
        take("(");
        std::vector<std::string> words;
        for (;;) {
            skip();
            const std::size_t from = at_;
            while (at_ < s_.size() && s_[at_] != ',' && s_[at_] != ')' && s_[at_] != ' ' &&
                   s_[at_] != '\t' && s_[at_] != '(')
                ++at_;
            if (at_ == from) fail(at, name + "(: a name is missing");
            words.emplace_back(s_.substr(from, at_ - from));
            if (take(")")) break;
            if (!take(",")) fail(at, name + "(: the closing \")\" is missing");
        }
        return alg_.quantity(name, words, at);
    }

    Value call(const std::string& name, std::size_t at) {
        if (name == "v" || name == "i") {
            if constexpr (Algebra::kQuantities) {
                return quantity(name, at);
            } else {
                fail(at, name +
                             "(...) is a circuit quantity: an expression of the run's own values "
                             "is not read (only numbers and .param names)");
            }
        }
        if (name == "schedule")
            fail(at, "schedule(...) changes the time steps during the run: it is not read");
        const auto f = alg_.function(name, at);
        take("(");
        std::vector<Value> args;
        if (!take(")")) {
            do {
                args.push_back(ternary());
            } while (take(","));
            if (!take(")")) fail(at, name + "(: the closing \")\" is missing");
        }
        if (args.size() < f.least || args.size() > f.most)
            fail(at, name + " takes " + std::to_string(f.least) +
                         (f.least == f.most ? "" : " or more") + " argument" +
                         (f.least == 1 && f.most == 1 ? "" : "s") + ", got " +
                         std::to_string(args.size()));
        return alg_.call(f, name, std::move(args), at);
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
    Algebra& alg_;
    std::size_t at_ = 0;
    int depth_ = 0;
};

}  // namespace ref::expression
