// Expressions and .param as ngspice 39 computes them: each expected value
// below is what ngspice printed for the same expression in a netlist.
#include "netlist/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "netlist/netlist.h"
#include "netlist/parameters.h"

namespace {

double evaluate(const std::string& text) {
    const std::map<std::string, double> names = {{"a", 1.5}, {"big", 1e300}};
    return ref::evaluate_expression(text, [&](const std::string& n) -> std::optional<double> {
        const auto it = names.find(n);
        if (it == names.end()) return std::nullopt;
        return it->second;
    });
}

TEST(Expressions, ComputeAsNgspiceDoes) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"log(100)", std::log(100.0)},  // log is natural, as ln
        {"ln(100)", std::log(100.0)},
        {"log10(100)", 2},
        {"2**3", 8},
        {"2^3", 8},
        {"(-2)**3", 8},  // ** and ^ are |x|^y
        {"(-2)^3", 8},
        {"(-8)^(1/3)", 2},
        {"pwr(-2,3)", 8},
        {"pow(-2,3)", -8},
        {"-2**2", -4},  // unary minus below the power
        {"-2^2", -4},
        {"-2**0.5+3", 3 - std::sqrt(2.0)},
        {"2^3^2", 64},  // left to right
        {"2**-1+1", 1.5},
        {"2*3**2", 18},
        {"2*-3+10", 4},
        {"-(-3)", 3},
        {"!0+1", 2},
        {"int(-2.7)", -2},
        {"floor(-2.5)", -3},
        {"ceil(2.1)+abs(-1)*10", 13},
        {"nint(2.5)+1", 3},
        {"sgn(-3)", -1},
        {"min(3,4)+max(1,2)*10", 23},
        {"10m*1000", 10},  // scale suffixes as in a value, M is milli
        {"1M*1000", 1},
        {"1meg/1k", 1000},
        {"10mH*1000", 10},
        {"1.5k+0", 1500},
        {"10/4", 2.5},
        {"1/3*3", 1},
        {"5>3?7:9", 7},
        {"1 == 1 ? 3 : 4", 3},
        {"1 != 1 ? 3 : 4", 4},
        {"1 <> 1 ? 3 : 4", 4},
        {"1 < 2 && 2 < 3 ? 5 : 6", 5},
        {"1 || 0 ? 2 : 3", 2},
        {"1+2 > 2 ? 11 : 12", 11},
        {"0 ? 1 : 2 ? 3 : 4", 3},
        {"atan(1)*4", std::numbers::pi},
        {"PI", std::numbers::pi},
        {"A * 2", 3},  // names are case-insensitive
        {" ( a ) ", 1.5},
        {"sqrt(16)+exp(0)+sin(0)+cos(0)+tan(0)+asin(0)+acos(1)", 6},
        {"sinh(0)+cosh(0)+tanh(0)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(evaluate(c.text), c.value, 1e-12 * std::max(1.0, std::fabs(c.value)));
    }
}

TEST(Expressions, RefuseFaultsAtTheirOffset) {
    const struct {
        std::string text;
        std::size_t offset;
        const char* fragment;
    } cases[] = {
        {"", 0, "an empty expression"},
        {"1 +", 3, "a value is missing"},
        {"2 * b", 4, "no parameter \"b\""},
        {"foo(1)", 0, "unknown function \"foo\""},
        {"sqrt(1, 2)", 0, "sqrt takes 1 argument, got 2"},
        {"max(1)", 0, "max takes 2 or more arguments, got 1"},
        {"(1 + 2", 0, "without its \")\""},
        {"1 ? 2", 2, "without its \":\""},
        {"1 / 0", 2, "a division by zero"},
        {"ln(0)", 0, "not a finite number"},
        {"sqrt(-1)", 0, "not a finite number"},
        {"pow(-8, 1/3)", 0, "not a finite number"},  // ngspice stops on it too
        {"big * big", 4, "the product is not a finite number"},
        {"1 2", 2, "\"2\" is not read here"},
        {"1k5", 0, "\"1k5\" is not a number"},
        {"2 # 3", 2, "\"# 3\" is not read here"},
        {"v(2) + 0.2", 0, "a circuit quantity"},
        {"i(v1)", 0, "a circuit quantity"},
        {"schedule(0, 1u, 1m, 10u)", 0, "changes the time steps"},
        {std::string(300, '('), 200, "levels of nesting"},
        {"2**" + std::string(300, '-') + "1", 202, "levels of nesting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            evaluate(c.text);
            ADD_FAILURE() << "no error";
        } catch (const ref::ExpressionError& e) {
            EXPECT_EQ(e.offset(), c.offset) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
    }
}

TEST(Expressions, StandForANumberWhereverOneGoes) {
    const ref::Netlist n = ref::parse_netlist(
        "t\n"
        ".param k=2 tiny={1u/k}\n"
        "V1 a 0 PULSE(0 {k*5} {tiny} {tiny} {tiny} {k*1m})\n"
        "R1 a b {k}k\n"
        "C1 b 0 {tiny} IC={-k}\n"
        "Lv b 0 kind=1 values=\"{k*5}m;{k};{0};{k*25}\" adjust={k*3m}\n"
        ".tran {tiny} {k*5m} {0} {tiny/2} uic\n"
        ".options reltol={k*1e-4} chgtol={1e-14}\n"
        ".ic v(b)={k/4}\n");
    ASSERT_EQ(n.entries.size(), 4u);
    ASSERT_GE(n.entries[0].wave.p.size(), 6u);  // then the defaults of the rest
    EXPECT_EQ(std::vector<double>(n.entries[0].wave.p.begin(), n.entries[0].wave.p.begin() + 6),
              (std::vector<double>{0, 10, 0.5e-6, 0.5e-6, 0.5e-6, 2e-3}));
    EXPECT_EQ(n.entries[1].value, 2e3);  // "{k}k" reads as "2k"
    EXPECT_EQ(n.entries[2].value, 0.5e-6);
    EXPECT_EQ(n.entries[2].ic, -2);
    EXPECT_EQ(n.entries[3].values, "10m;2;0;50");  // each field of a part's values
    EXPECT_EQ(n.entries[3].adjust, 6e-3);
    EXPECT_EQ(n.step, 0.5e-6);
    EXPECT_EQ(n.stop, 10e-3);
    EXPECT_EQ(n.max_step, 0.25e-6);
    EXPECT_EQ(n.options.at("reltol"), 2e-4);
    ASSERT_EQ(n.initial_voltages.size(), 1u);
    EXPECT_EQ(n.initial_voltages[0].value, 0.5);
}

TEST(Parameters, ReadInAnyOrderOnceAndCycleNamed) {
    ref::ParameterScope netlist;
    netlist.define("b", "a * 2", ref::Place("n.cir", 2, 10));
    netlist.define("a", "1.5", ref::Place("n.cir", 3, 10));
    ref::ParameterScope instance(&netlist);
    instance.define("c", "b + a", ref::Place("n.cir", 5, 10));
    EXPECT_EQ(instance.value("c"), 4.5);
    EXPECT_EQ(netlist.value("c"), std::nullopt);  // an instance's name is its own
    instance.set("a", 10);  // an X line's value hides the netlist's in the instance only
    EXPECT_EQ(instance.value("a"), 10);
    EXPECT_EQ(netlist.value("a"), 1.5);

    ref::ParameterScope cycle;
    cycle.define("p", "q + 1", ref::Place("n.cir", 2, 10));
    cycle.define("q", "r + 1", ref::Place("n.cir", 3, 10));
    cycle.define("r", "2 * q", ref::Place("n.cir", 4, 10));
    try {
        cycle.value("p");
        FAIL() << "no error";
    } catch (const ref::NetlistError& e) {
        EXPECT_EQ(e.place().line, 3);
        EXPECT_NE(std::string(e.what()).find("a cycle, q -> r -> q"), std::string::npos)
            << e.what();
    }
}

}  // namespace
