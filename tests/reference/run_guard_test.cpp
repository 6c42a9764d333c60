// The reference host's one guard per run: the solver's CalCompo calls take
// no guard of their own, yet a failure the library raises in any of them
// ends the run with a message that names the call, the element and the
// time, and the guard is armed afresh for the next run whatever ended the
// last one.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "analysis/transient.h"
#include "devices/library/library_host.h"
#include "netlist/netlist.h"

namespace {

constexpr const char* kChoke =
    "V1 a 0 SIN(0 1 50)\n"
    "R1 a b 10\n"
    "L1 b 0 kind=0 values=\"10m;1;0\"\n"
    ".tran 1m 3m\n";

// A host with the choke's circuit set up, ready to run.
struct ChokeRun {
    ref::Netlist netlist = ref::parse_netlist(kChoke);
    ref::LibraryHost host{false, 9};
    ref::Circuit circuit;
    std::unique_ptr<ref::BranchArrays> branches;
    std::unique_ptr<ref::Transient> sim;

    ChokeRun() {
        host.connect();
        host.check_values(netlist);
        circuit = host.build_circuit(netlist);
        branches = std::make_unique<ref::BranchArrays>(circuit.devices.size());
        host.attach(*branches);
        sim = std::make_unique<ref::Transient>(circuit, *branches, &host);
    }
    void run_steps(int steps) {
        host.run_guarded([&] {
            sim->solve_operating_point();
            for (int k = 1; k <= steps; ++k) sim->solve_step(k * 1e-3, 1e-3);
        });
    }
    // The message of the LibraryFailure the run ends with, "" when it ends well.
    std::string failure_of(int steps) {
        try {
            run_steps(steps);
        } catch (const ref::LibraryFailure& e) {
            return e.what();
        }
        return "";
    }
};

TEST(RunGuard, ALimitBrokenInAnyCallEndsTheRunNamingTheCallAndTheElement) {
    ChokeRun run;
    // The component manager's switch must fit 16 bits: every CalCompo call
    // reads it, so the first one (the operating point's first probe) raises.
    run.host.set_manager_switch(70000);
    const std::string message = run.failure_of(3);
    EXPECT_NE(message.find("CalCompo request 2 for l1 (element 0) at t = 0 s raised the "
                           "library failure (exception 0xE"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("a limit of the call was broken"), std::string::npos) << message;
    EXPECT_EQ(run.host.calcompo_calls(), 1);
}

TEST(RunGuard, TheGuardIsArmedAfreshWhateverEndedTheRunBefore) {
    ChokeRun run;
    run.host.set_manager_switch(0);
    EXPECT_EQ(run.failure_of(3), "");
    // Three solutions of two probes and one check each, and one more.
    EXPECT_EQ(run.host.calcompo_calls(), 12);

    // A C++ exception out of the run leaves no guard behind it...
    EXPECT_THROW(run.host.run_guarded([] { throw std::runtime_error("the solver gave up"); }),
                 std::runtime_error);
    // ...so that a failure in the next run still comes back to that run.
    run.host.set_manager_switch(70000);
    EXPECT_NE(run.failure_of(2).find("CalCompo request 2 for l1"), std::string::npos);

    // After a raised failure the next run works again.
    run.host.set_manager_switch(0);
    EXPECT_EQ(run.failure_of(2), "");
}

TEST(RunGuard, AFaultOutsideTheLibraryIsNotPutOnTheLastCall) {
    ChokeRun run;
    run.run_steps(1);
    std::string message;
    try {
        run.host.run_guarded([] { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); });
    } catch (const ref::LibraryFailure& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("outside any library call (exception 0xC0000005)"), std::string::npos)
        << message;
    EXPECT_EQ(message.find("CalCompo"), std::string::npos) << message;
}

}  // namespace
