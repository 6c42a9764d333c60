// CalOpera through the real export: the element's setting reported in the
// host's OperatingRecord, the rest of the record cleared, nothing past its
// last field touched, and every broken limit raised before the first write.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "step_host.h"

namespace {

using steptest::StepHost;
using Arrange = std::function<void(StepHost&)>;

// Bytes of the record the library writes: up to AuxWord, AuxValueA and
// AuxCodeA, AuxValueB and AuxCodeB. The gaps and the tail are the host's.
const kit::ByteRanges kWritten = {{0, 66}, {72, 84}, {88, 100}};

struct Reported {
    double resistance, inductance, source_voltage;
};

struct OperaCase {
    const char* what;
    Arrange arrange;
    Reported expected;
};

Arrange variable(double adjusted, bool on) {
    return [=](StepHost& h) {
        h.variable_inductor(0.2, 10, 25);
        h.component().AdjustedValue = adjusted;
        h.blocks[steptest::kSwitchIndex] = on ? 1 : 0;
    };
}

Arrange transformer(double adjusted, bool on) {
    return [=](StepHost& h) {
        h.mains_transformer(12, 20, 50);
        h.component().AdjustedValue = adjusted;
        h.blocks[steptest::kSwitchIndex] = on ? 1 : 0;
    };
}

TEST(CalOpera, ReportsTheSettingAndClearsTheRestOfTheRecord) {
    const std::vector<OperaCase> cases = {
        {"simple inductor", [](StepHost& h) { h.simple_inductor(0.047, 1); }, {0, 0.047, 0}},
        {"simple inductor ignores the switch",
         [](StepHost& h) {
             h.simple_inductor(0.047, 1);
             h.switch_on(0.3);
         },
         {0, 0.047, 0}},
        {"variable, switch off", variable(0.3, false), {0, 0.2 * 25 / 100, 0}},
        {"variable, switch on", variable(0.3, true), {0, 0.3, 0}},
        // Unlike the step, which falls back below 1e-20, 0 itself is used.
        {"variable, adjusted 0", variable(0, true), {0, 0, 0}},
        {"variable, adjusted 1e-30", variable(1e-30, true), {0, 1e-30, 0}},
        {"variable, adjusted 1e20", variable(1e20, true), {0, 1e20, 0}},
        {"variable, adjusted -1", variable(-1, true), {0, 0.05, 0}},
        {"variable, adjusted 2e20", variable(2e20, true), {0, 0.05, 0}},
        {"transformer, switch off", transformer(9, false), {0.01, 0, 12}},
        {"transformer, switch on", transformer(9, true), {0.01, 0, 9}},
        {"transformer, adjusted 0", transformer(0, true), {0.01, 0, 0}},
        {"transformer, adjusted -0.5", transformer(-0.5, true), {0.01, 0, 12}},
        {"element of type 3",
         [](StepHost& h) {
             h.simple_inductor(0.047, 1);
             h.element().ElementType = 3;
         },
         {0, 0, 0}},
        {"switch off without any block read",
         [](StepHost& h) {
             h.variable_inductor(0.2, 10, 25);
             steptest::set_modules(h.modules, {{u"partmgr.dll", 2, 0}});
             h.blocks.claim_count(0);
         },
         {0, 0.05, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StepHost host;
        c.arrange(host);
        kit::GuardedBuffer<OperatingRecord> record(1);
        const OperatingRecord before = record[0];
        std::uint8_t returned = 0xFF;
        steptest::Writes writes = host.writes_of([&] {
            EXPECT_TRUE(kit::returns_normally([&] { returned = host.opera(record.data()); }));
        });
        EXPECT_TRUE(writes.empty()) << "a branch array or the result was written";
        EXPECT_EQ(returned, 0);
        const OperatingRecord& r = record[0];
        EXPECT_DOUBLE_EQ(r.Resistance, c.expected.resistance);
        EXPECT_DOUBLE_EQ(r.Inductance, c.expected.inductance);
        EXPECT_DOUBLE_EQ(r.SourceVoltage, c.expected.source_voltage);
        for (double aux : {r.Aux1, r.Aux4, r.Aux5, r.Aux6, r.Aux7}) EXPECT_EQ(aux, 0.0);
        EXPECT_EQ(r.AuxWord, 0);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(r.AuxValueA[i], 0);
            EXPECT_EQ(r.AuxValueB[i], 0);
        }
        EXPECT_EQ(r.AuxCodeA, -1);
        EXPECT_EQ(r.AuxCodeB, -1);
        EXPECT_TRUE(kit::changed_outside(before, r, kWritten).empty());
    }
}

TEST(CalOpera, BrokenLimitsRaiseTheFailureWithTheRecordUntouched) {
    const std::vector<std::pair<const char*, Arrange>> cases = {
        {"walk runs off the list",
         [](StepHost& h) {
             steptest::set_modules(h.modules, {{u"a.dll", 1, 8}, {u"b.dll", 2, 8}});
         }},
        {"empty module list", [](StepHost& h) { steptest::set_modules(h.modules, {}); }},
        {"blocks too short for the switch", [](StepHost& h) { h.blocks.claim_count(60); }},
        {"switch 65536", [](StepHost& h) { h.blocks[steptest::kSwitchIndex] = 65536; }},
        {"switch -1", [](StepHost& h) { h.blocks[steptest::kSwitchIndex] = -1; }},
        {"switch NaN",
         [](StepHost& h) {
             h.blocks[steptest::kSwitchIndex] = std::numeric_limits<double>::quiet_NaN();
         }},
        {"element index past the end", [](StepHost& h) { h.element_index = 3; }},
        {"negative element index", [](StepHost& h) { h.element_index = -2; }},
        {"component index past the end", [](StepHost& h) { h.element().ComponentIndex = 3; }},
        {"absent component array", [](StepHost& h) { h.components.claim_count(0); }},
    };
    for (const auto& [what, arrange] : cases) {
        SCOPED_TRACE(what);
        StepHost host;
        arrange(host);
        kit::GuardedBuffer<OperatingRecord> record(1);
        const OperatingRecord before = record[0];
        EXPECT_TRUE(kit::raises_failure([&] { host.opera(record.data()); }));
        EXPECT_TRUE(kit::changed_bytes(before, record[0]).empty());
        EXPECT_TRUE(kit::finishes_on_other_thread(
            [&] { host.library.PElectro(nullptr, nullptr, 9, nullptr); }));
    }
}

}  // namespace
