// The outputs of a step (Result, Behaviour, the message buffer) and the
// operating record: one that a request writes and that is null or lies in
// the lowest 64 KiB raises the failure before anything of the call is
// written; one that the request does not write is not looked at.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "step_host.h"

namespace {

using steptest::kBranch;
using steptest::StepHost;

const std::uintptr_t kLowAddresses[] = {0, 1, 0xFFFF};

struct ElementKind {
    const char* name;
    std::function<void(StepHost&)> place;
};

const ElementKind kKinds[] = {
    {"simple inductor", [](StepHost& h) { h.simple_inductor(0.5, 0); }},
    {"variable inductor", [](StepHost& h) { h.variable_inductor(0.5, 10, 50); }},
    {"mains transformer", [](StepHost& h) { h.mains_transformer(12, 0, 50); }},
};

TEST(OutputPointers, AResultOrBehaviourBelow64KiBFailsOnTheRequestsThatWriteIt) {
    for (const ElementKind& kind : kKinds) {
        for (std::uint16_t request = 1; request <= 6; ++request) {
            const bool writes_result = request <= 5;
            const bool writes_behaviour = request >= 5;
            for (std::uintptr_t address : kLowAddresses) {
                for (bool bad_result : {true, false}) {
                    SCOPED_TRACE(std::string(kind.name) + ", request " + std::to_string(request) +
                                 (bad_result ? ", Result at " : ", Behaviour at ") +
                                 std::to_string(address));
                    StepHost host;
                    kind.place(host);
                    host.solution[kBranch] = 1;
                    auto* low_result = reinterpret_cast<double*>(address);
                    auto* low_behaviour = reinterpret_cast<std::uint16_t*>(address);
                    kit::Caught caught{};
                    const steptest::Writes writes = host.writes_of([&] {
                        caught = kit::call_guarded([&] {
                            host.calc_into(request, bad_result ? low_result : &host.result,
                                           bad_result ? &host.behaviour : low_behaviour,
                                           host.message_buffer());
                        });
                    });
                    const bool used = bad_result ? writes_result : writes_behaviour;
                    if (used) {
                        EXPECT_EQ(caught.outcome, kit::Outcome::Raised)
                            << kit::outcome_name(caught.outcome);
                        EXPECT_TRUE(writes.empty()) << writes.begin()->first;
                    } else {
                        EXPECT_EQ(caught.outcome, kit::Outcome::Returned)
                            << kit::outcome_name(caught.outcome);
                    }
                }
            }
        }
    }
}

// The check computes before it tests: the failure comes after Result and
// an inductance's current were written, before Behaviour.
TEST(OutputPointers, AMessageBufferBelow64KiBFailsWhenADestructionIsReported) {
    for (std::uintptr_t address : kLowAddresses) {
        SCOPED_TRACE(address);
        StepHost host;
        host.simple_inductor(0.5, 0.1);  // 1 V at 1 A: 1 W against a rating of 0.1 W
        host.solution[kBranch] = 1;
        host.time_step = 0;
        host.previous[kBranch] = 1;
        host.messages_capacity = 200;
        host.currents[kBranch] = -7;
        bool raised = false;
        const steptest::Writes writes = host.writes_of([&] {
            raised = kit::raises_failure([&] {
                host.calc_into(5, &host.result, &host.behaviour,
                               reinterpret_cast<WxChar*>(address));
            });
        });
        EXPECT_TRUE(raised);
        EXPECT_EQ(writes, (steptest::Writes{{"Currents[" + std::to_string(kBranch) + "]", 1.0},
                                            {"Result", 1.0}}));

        StepHost source;
        source.mains_transformer(2, 1, 50);  // at its 2 V peak, 1 A: 2 VA against 1 VA
        source.time = 0.005;
        source.solution[kBranch] = 1;
        source.messages_capacity = 200;
        const steptest::Writes source_writes = source.writes_of([&] {
            EXPECT_TRUE(kit::raises_failure([&] {
                source.calc_into(5, &source.result, &source.behaviour,
                                 reinterpret_cast<WxChar*>(address));
            }));
        });
        ASSERT_EQ(source_writes.size(), 1u);
        EXPECT_DOUBLE_EQ(source_writes.at("Result"), 2.0);

        // Without a destruction the buffer is not looked at.
        host.simple_inductor(0.5, 0);
        EXPECT_TRUE(kit::returns_normally([&] {
            host.calc_into(5, &host.result, &host.behaviour, reinterpret_cast<WxChar*>(address));
        }));
    }
}

TEST(OutputPointers, AnOperatingRecordBelow64KiBFailsWritingNothing) {
    for (const ElementKind& kind : kKinds) {
        for (std::uintptr_t address : kLowAddresses) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(address));
            StepHost host;
            kind.place(host);
            bool raised = false;
            const steptest::Writes writes = host.writes_of([&] {
                raised = kit::raises_failure(
                    [&] { host.opera(reinterpret_cast<OperatingRecord*>(address)); });
            });
            EXPECT_TRUE(raised);
            EXPECT_TRUE(writes.empty());
        }
    }
}

}  // namespace
