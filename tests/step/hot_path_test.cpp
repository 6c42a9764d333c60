// The step is called for every element at every iteration of the host's
// solver: a call that appends no message must not touch the heap, the
// regional settings or the string table. Counted through the library's own
// import table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "import_calls.h"
#include "step_host.h"

namespace {

using steptest::StepHost;
using Arrange = std::function<void(StepHost&)>;

TEST(HotPath, StepsThatAppendNoMessageAllocateAndFormatNothing) {
    const Arrange over_rating = [](StepHost& h) { h.simple_inductor(0.5, 1); };
    const std::vector<std::pair<const char*, Arrange>> setups = {
        {"simple inductor under its rating", [](StepHost& h) { h.simple_inductor(0.5, 10); }},
        {"variable inductor with the switch on",
         [](StepHost& h) {
             h.variable_inductor(0.5, 10, 25);
             h.switch_on(0.3);
         }},
        {"rating 0", [](StepHost& h) { h.simple_inductor(0.5, 0); }},
        {"resistive mode over the rating",
         [](StepHost& h) {
             h.simple_inductor(0.5, 1);
             h.blocks[steptest::kModeIndex] = 2;
         }},
        {"transformer under its rating", [](StepHost& h) { h.mains_transformer(12, 20, 50); }},
        {"over the rating with a full buffer",
         [](StepHost& h) {
             h.simple_inductor(0.5, 1);
             h.set_messages(u"earlier;", 8);
         }},
        {"over the rating with no room at all",
         [](StepHost& h) {
             h.simple_inductor(0.5, 1);
             h.set_messages(u"", 0);
         }},
    };
    for (const auto& [what, arrange] : setups) {
        SCOPED_TRACE(what);
        StepHost host;
        arrange(host);
        kit::ImportCalls counter(host.library.module());
        // A counter that missed the allocators would prove nothing.
        const std::vector<std::string> allocators = counter.allocators();
        ASSERT_NE(std::find(allocators.begin(), allocators.end(), "malloc"), allocators.end());
        for (std::uint16_t request = 0; request <= 7; ++request) {
            SCOPED_TRACE(request);
            host.calc(request);
            EXPECT_EQ(counter.heap_allocations(), 0u);
            EXPECT_EQ(counter.calls_of("GetLocaleInfoW"), 0u);
            EXPECT_EQ(counter.calls_of("LoadStringW"), 0u);
        }
    }

    // The counters see what an appended message costs.
    StepHost host;
    over_rating(host);
    kit::ImportCalls counter(host.library.module());
    host.calc(5);
    EXPECT_FALSE(host.messages().empty());
    EXPECT_EQ(counter.calls_of("GetLocaleInfoW"), 1u);
    EXPECT_EQ(counter.calls_of("LoadStringW"), 2u);
}

}  // namespace
