// CalCompo through the real export: what each request writes for each
// element type, the effective value behind the component manager's switch,
// the host's resistive mode, and every broken limit raised as the library
// failure with what was written before it left in place.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "step_host.h"

namespace {

using steptest::StepHost;
using steptest::Writes;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// u = 1.5 V across the branch, 0.25 A before, a step of 0.25 s.
double integrated(double inductance) { return 1.5 * 0.25 / inductance + 0.25; }

void expect_writes(const Writes& actual, const Writes& expected) {
    for (const auto& [place, value] : expected) {
        const auto found = actual.find(place);
        if (found == actual.end()) {
            ADD_FAILURE() << place << " was not written";
            continue;
        }
        EXPECT_DOUBLE_EQ(found->second, value) << place;
    }
    for (const auto& [place, value] : actual)
        if (expected.count(place) == 0) ADD_FAILURE() << place << " was written: " << value;
}

using Arrange = std::function<void(StepHost&)>;

const Arrange kSimple = [](StepHost& h) { h.simple_inductor(0.5, 10); };
const Arrange kVariable = [](StepHost& h) { h.variable_inductor(0.5, 10, 25); };
const Arrange kTransformer = [](StepHost& h) { h.mains_transformer(12, 20, 50); };
const Arrange kResistive = [](StepHost& h) {
    h.simple_inductor(0.5, 10);
    h.blocks[steptest::kModeIndex] = 2.0;
};
const Arrange kResistiveTransformer = [](StepHost& h) {
    h.mains_transformer(12, 20, 50);
    h.blocks[steptest::kModeIndex] = 2.0;
};
Arrange element_of_type(std::uint16_t type) {
    return [type](StepHost& h) {
        h.simple_inductor(0.5, 10);
        h.element().ElementType = type;
    };
}

struct RequestCase {
    const char* what;
    Arrange setup;
    std::uint16_t request;
    Writes writes;
};

TEST(CalCompo, EachRequestWritesExactlyWhatItDefinesForEachElementType) {
    const double i = integrated(0.5);     // simple inductor, 0.5 H
    const double iv = integrated(0.125);  // variable inductor, 0.5 H at 25 %
    const double v = 12 * std::sin(50 * 6.283185307179586 * 0.005);  // peak at 5 ms
    // clang-format off
    const std::vector<RequestCase> cases = {
        {"inductor, voltage",      kSimple, 1, {{"Voltages[2]", 1.5}, {"Currents[2]", i}, {"Result", 1.5}}},
        {"inductor, current",      kSimple, 2, {{"Voltages[2]", 1.5}, {"Currents[2]", i}, {"Result", i}}},
        {"inductor, request 3",    kSimple, 3, {{"Result", 0}}},
        {"inductor, request 4",    kSimple, 4, {{"Result", 0}}},
        {"inductor, check",        kSimple, 5, {{"Result", i}, {"Currents[2]", i}, {"Behaviour", 2}}},
        {"inductor, behaviour",    kSimple, 6, {{"Behaviour", 4}}},
        {"inductor, request 0",    kSimple, 0, {}},
        {"inductor, request 7",    kSimple, 7, {}},
        {"inductor, request 65535", kSimple, 65535, {}},
        {"variable, voltage",      kVariable, 1, {{"Voltages[2]", 1.5}, {"Currents[2]", iv}, {"Result", 1.5}}},
        {"variable, current",      kVariable, 2, {{"Voltages[2]", 1.5}, {"Currents[2]", iv}, {"Result", iv}}},
        {"variable, check",        kVariable, 5, {{"Result", iv}, {"Currents[2]", iv}, {"Behaviour", 2}}},
        {"variable, behaviour",    kVariable, 6, {{"Behaviour", 4}}},
        {"resistive, voltage",     kResistive, 1, {{"Voltages[2]", 1.5}, {"Currents[2]", 150}, {"Result", 1.5}}},
        {"resistive, current",     kResistive, 2, {{"Voltages[2]", 1.5}, {"Currents[2]", 150}, {"Result", 150}}},
        {"resistive, request 3",   kResistive, 3, {{"Result", 0}}},
        // 225 W through 0.01 ohm against a 10 W rating: no test in this mode.
        {"resistive, check",       kResistive, 5, {{"Result", 150}, {"Currents[2]", 150}, {"Behaviour", 4}}},
        {"resistive, behaviour",   kResistive, 6, {{"Behaviour", 4}}},
        {"transformer, voltage",   kTransformer, 1, {{"Currents[2]", 1.5}, {"Voltages[2]", v}, {"Result", v}}},
        {"transformer, current",   kTransformer, 2, {{"Currents[2]", 1.5}, {"Voltages[2]", v}, {"Result", 1.5}}},
        {"transformer, request 3", kTransformer, 3, {{"Result", 0}}},
        {"transformer, request 4", kTransformer, 4, {{"Result", 0}}},
        {"transformer, check",     kTransformer, 5, {{"Result", v}, {"Behaviour", 1}}},
        {"transformer, behaviour", kTransformer, 6, {{"Behaviour", 4}}},
        {"transformer, request 0", kTransformer, 0, {}},
        {"transformer, request 9", kTransformer, 9, {}},
        {"transformer ignores the mode", kResistiveTransformer, 1, {{"Currents[2]", 1.5}, {"Voltages[2]", v}, {"Result", v}}},
        {"transformer check ignores the mode", kResistiveTransformer, 5, {{"Result", v}, {"Behaviour", 1}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StepHost host;
        c.setup(host);
        std::uint8_t returned = 0xFF;
        expect_writes(host.writes_of([&] {
            EXPECT_TRUE(kit::returns_normally([&] { returned = host.calc(c.request); }));
        }),
                      c.writes);
        EXPECT_EQ(returned, 0);
    }
}

TEST(CalCompo, ElementsOfOtherTypesWriteNothingForAnyRequest) {
    for (std::uint16_t type : {3, 6, 0x2E, 65535}) {
        for (std::uint16_t request = 0; request <= 7; ++request) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", request " << request);
            StepHost host;
            element_of_type(type)(host);
            expect_writes(host.writes_of([&] { host.calc(request); }), {});
        }
    }
}

TEST(CalCompo, TransformerSourceIsTheSecondaryVoltageAsPeakValue) {
    StepHost host;
    host.mains_transformer(12, 0, 50);
    host.time = 0.005;  // a quarter period at 50 Hz
    host.calc(1);
    EXPECT_DOUBLE_EQ(host.result, 12.0);
    host.time = 0.015;
    host.calc(1);
    EXPECT_DOUBLE_EQ(host.result, -12.0);
    host.time = 0;
    host.calc(1);
    EXPECT_EQ(host.result, 0.0);
}

struct EffectiveCase {
    const char* what;
    Arrange setup;
    double expected;  // the inductance used, or the amplitude of the source
};

TEST(CalCompo, EffectiveValueFollowsTheSwitchAndTheAdjustedValueBounds) {
    const auto variable = [](double adjusted, bool on) {
        return [=](StepHost& h) {
            h.variable_inductor(0.2, 10, 50);
            h.component().AdjustedValue = adjusted;
            if (on) h.blocks[steptest::kSwitchIndex] = 1;
        };
    };
    const auto transformer = [](double adjusted, bool on) {
        return [=](StepHost& h) {
            h.mains_transformer(12, 20, 50);
            h.component().AdjustedValue = adjusted;
            if (on) h.blocks[steptest::kSwitchIndex] = 1;
        };
    };
    const std::vector<EffectiveCase> cases = {
        {"switch off: inductance times medium", variable(0.3, false), 0.2 * 50 / 100},
        {"switch on: adjusted value", variable(0.3, true), 0.3},
        {"adjusted 0 is ignored", variable(0, true), 0.1},
        {"adjusted 2e20 is ignored", variable(2e20, true), 0.1},
        {"adjusted 1e20 is used", variable(1e20, true), 1e20},
        {"adjusted 1e-20 is used", variable(1e-20, true), 1e-20},
        {"adjusted 9.9e-21 is ignored", variable(9.9e-21, true), 0.1},
        {"adjusted -1 is ignored", variable(-1, true), 0.1},
        {"simple inductor ignores the switch",
         [](StepHost& h) {
             h.simple_inductor(0.5, 10);
             h.switch_on(0.3);
         },
         0.5},
        {"transformer, switch off", transformer(9, false), 12},
        {"transformer, switch on", transformer(9, true), 9},
        {"transformer, adjusted 0 ignored", transformer(0, true), 12},
        {"transformer, adjusted 2e20 ignored", transformer(2e20, true), 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StepHost host;
        c.setup(host);
        ASSERT_TRUE(
            kit::returns_normally([&] { host.calc(host.element().ElementType == 2 ? 1 : 2); }));
        if (host.element().ElementType == 2)
            EXPECT_DOUBLE_EQ(host.result, c.expected);  // sin is 1 at 5 ms
        else
            EXPECT_DOUBLE_EQ(host.result, integrated(c.expected));
    }
}

struct WalkCase {
    const char* what;
    std::vector<steptest::Module> modules;
    std::size_t block;  // the block whose first value is the switch; 0: off
};

TEST(CalCompo, SwitchIsTheFirstValueOfTheBlockOfTheManagerInTheModuleList) {
    // clang-format off
    const std::vector<WalkCase> cases = {
        {"host and manager own blocks", {{u"host.exe", 1, 8}, {u"partmgr.dll", 2, 8}, {u"", 0, 0}}, 2},
        {"manager first", {{u"partmgr.dll", 2, 8}, {u"", 0, 0}}, 1},
        {"host owns no block", {{u"host.exe", 1, 0}, {u"partmgr.dll", 2, 8}, {u"", 0, 0}}, 1},
        {"manager without a flag counts the others", {{u"host.exe", 1, 8}, {u"a.dll", 3, 8}, {u"partmgr.dll", 2, 0}, {u"", 0, 0}}, 2},
        {"only bit 3 counts", {{u"host.exe", 1, 0xFFF7}, {u"partmgr.dll", 2, 8}, {u"", 0, 0}}, 1},
        {"entries after the manager are not counted", {{u"partmgr.dll", 2, 8}, {u"a.dll", 3, 8}, {u"", 0, 0}}, 1},
        {"the name's capitals match", {{u"host.exe", 1, 8}, {u"PartMgr.DLL", 2, 8}, {u"", 0, 0}}, 2},
        {"the walk needs no end after the manager", {{u"host.exe", 1, 8}, {u"partmgr.dll", 2, 8}}, 2},
        {"no flagged entry up to the manager", {{u"host.exe", 1, 0}, {u"partmgr.dll", 2, 0}, {u"", 0, 0}}, 0},
        {"list ends before the manager", {{u"host.exe", 1, 8}, {u"", 0, 8}, {u"partmgr.dll", 2, 8}}, 0},
        {"manager's entry without a module", {{u"host.exe", 1, 8}, {u"partmgr.dll", 0, 8}}, 0},
        {"a near name is not the manager", {{u"partmgr.dl", 2, 8}, {u"partmgr.dll ", 2, 8}, {u"", 0, 0}}, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool at_block : {true, false}) {
            StepHost host;
            host.variable_inductor(0.2, 10, 50);
            host.component().AdjustedValue = 0.3;
            steptest::set_modules(host.modules, c.modules);
            // The switch set only at the expected block, or everywhere else.
            host.blocks[30] = (c.block == 1) == at_block ? 1 : 0;
            host.blocks[60] = (c.block == 2) == at_block ? 1 : 0;
            // Where the switch stays off, nothing past ModeValue may be read.
            if (c.block == 0) host.blocks.claim_count(20);
            const bool on = c.block != 0 && at_block;
            ASSERT_TRUE(kit::returns_normally([&] { host.calc(2); }));
            EXPECT_DOUBLE_EQ(host.result, integrated(on ? 0.3 : 0.1)) << "at block " << at_block;
        }
    }
}

TEST(CalCompo, SwitchValueIsTruncatedTowardZero) {
    const std::vector<std::pair<double, bool>> cases = {
        {0, false}, {0.99, false}, {-0.5, false}, {-0.99, false},
        {1, true},  {1.5, true},   {65535, true}, {65535.99, true},
    };
    for (const auto& [value, on] : cases) {
        SCOPED_TRACE(value);
        StepHost host;
        host.variable_inductor(0.2, 10, 50);
        host.component().AdjustedValue = 0.3;
        host.blocks[steptest::kSwitchIndex] = value;
        ASSERT_TRUE(kit::returns_normally([&] { host.calc(2); }));
        EXPECT_DOUBLE_EQ(host.result, integrated(on ? 0.3 : 0.1));
    }
}

struct FailureCase {
    const char* what;
    Arrange setup;
    std::uint16_t request;
    bool raises;
    Writes before;  // what the call wrote before it was abandoned
};

TEST(CalCompo, BrokenLimitsRaiseTheFailureBeforeTheAccessTheyGuard) {
    const double i = integrated(0.5);
    const auto claim = [](kit::CountedArray<double> StepHost::*array, std::int64_t count,
                          Arrange base = kSimple) {
        return [=](StepHost& h) {
            base(h);
            (h.*array).claim_count(count);
        };
    };
    const auto modules = [](std::vector<steptest::Module> list) {
        return [=](StepHost& h) { steptest::set_modules(h.modules, list); };
    };
    // No module owns a block up to the manager: only ModeValue may be read.
    const auto no_switch_blocks = [](std::int64_t count, Arrange base) {
        return [=](StepHost& h) {
            base(h);
            steptest::set_modules(h.modules,
                                  {{u"host.exe", 1, 0}, {u"partmgr.dll", 2, 0}, {u"", 0, 0}});
            h.blocks.claim_count(count);
        };
    };
    const auto manager_switch = [](double value) {
        return [=](StepHost& h) { h.blocks[steptest::kSwitchIndex] = value; };
    };
    const auto over_rating = [](std::int32_t capacity) {
        return [=](StepHost& h) {
            h.simple_inductor(0.5, 1);  // 1.5 W against 1 W
            h.set_messages(u"", capacity);
        };
    };
    const std::vector<FailureCase> cases = {
        {"walk runs off the list",
         modules({{u"host.exe", 1, 8}, {u"a.dll", 2, 8}, {u"b.dll", 3, 0}}),
         3,
         true,
         {}},
        {"empty module list", modules({}), 6, true, {}},
        {"blocks too short for the switch", claim(&StepHost::blocks, 60), 3, true, {}},
        {"blocks too short for the mode", no_switch_blocks(19, kSimple), 2, true, {}},
        {"mode is not read on request 3", no_switch_blocks(0, kSimple), 3, false, {{"Result", 0}}},
        {"mode is not read by the transformer",
         no_switch_blocks(0, kTransformer),
         6,
         false,
         {{"Behaviour", 4}}},
        {"switch -1", manager_switch(-1), 3, true, {}},
        {"switch 65536", manager_switch(65536), 3, true, {}},
        {"switch NaN", manager_switch(kNaN), 3, true, {}},
        {"switch -infinity", manager_switch(-kInf), 3, true, {}},
        {"element index -1", [](StepHost& h) { h.element_index = -1; }, 3, true, {}},
        {"element index past the end", [](StepHost& h) { h.element_index = 3; }, 3, true, {}},
        {"component index past the end",
         [](StepHost& h) { h.element().ComponentIndex = 3; },
         3,
         true,
         {}},
        {"component index of an element of another type",
         [](StepHost& h) {
             h.element().ElementType = 3;
             h.element().ComponentIndex = 0xFFFFFFFF;
         },
         3,
         true,
         {}},
        {"branch past every array", [](StepHost& h) { h.branch = 4; }, 1, true, {}},
        {"negative branch", [](StepHost& h) { h.branch = -1; }, 2, true, {}},
        {"solution too short", claim(&StepHost::solution, 2), 2, true, {}},
        {"previous currents too short", claim(&StepHost::previous, 2), 2, true, {}},
        {"voltages too short", claim(&StepHost::voltages, 2), 1, true, {}},
        {"currents too short after the voltage",
         claim(&StepHost::currents, 2),
         1,
         true,
         {{"Voltages[2]", 1.5}}},
        {"currents too short on the check",
         claim(&StepHost::currents, 2),
         5,
         true,
         {{"Result", i}}},
        {"voltages are not used on the check",
         claim(&StepHost::voltages, 0),
         5,
         false,
         {{"Result", i}, {"Currents[2]", i}, {"Behaviour", 2}}},
        {"previous currents are not used in resistive mode",
         claim(&StepHost::previous, 0, kResistive),
         2,
         false,
         {{"Voltages[2]", 1.5}, {"Currents[2]", 150}, {"Result", 150}}},
        {"transformer, currents too short",
         claim(&StepHost::currents, 2, kTransformer),
         1,
         true,
         {}},
        {"transformer, voltages too short",
         claim(&StepHost::voltages, 2, kTransformer),
         2,
         true,
         {{"Currents[2]", 1.5}}},
        {"transformer check reads the solution for the test",
         claim(&StepHost::solution, 2, kTransformer),
         5,
         true,
         {{"Result", 12}}},
        {"transformer check without a rating reads no solution",
         [](StepHost& h) {
             h.mains_transformer(12, 0, 50);
             h.solution.claim_count(0);
         },
         5,
         false,
         {{"Result", 12}, {"Behaviour", 1}}},
        {"branch arrays are not read on request 3",
         [](StepHost& h) { h.branch = 99; },
         3,
         false,
         {{"Result", 0}}},
        {"branch arrays are not read by another type",
         [](StepHost& h) {
             h.element().ElementType = 3;
             h.branch = 99;
         },
         2,
         false,
         {}},
        {"negative capacity for a message",
         over_rating(-1),
         5,
         true,
         {{"Result", i}, {"Currents[2]", i}}},
        {"negative capacity without a message",
         [](StepHost& h) { h.set_messages(u"", -1); },
         5,
         false,
         {{"Result", i}, {"Currents[2]", i}, {"Behaviour", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StepHost host;
        c.setup(host);
        kit::Caught caught{};
        expect_writes(
            host.writes_of([&] { caught = kit::call_guarded([&] { host.calc(c.request); }); }),
            c.before);
        EXPECT_EQ(caught.outcome, c.raises ? kit::Outcome::Raised : kit::Outcome::Returned)
            << kit::outcome_name(caught.outcome);
        EXPECT_TRUE(kit::finishes_on_other_thread([&] {
            host.library.PElectro(nullptr, nullptr, 9, nullptr);
        })) << "the lock is still held";
    }
}

}  // namespace
