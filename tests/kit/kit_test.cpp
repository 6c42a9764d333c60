// The host kit itself: the failure catcher must tell the library's failure
// from a fault, and a counted array's guard page must turn an overrun into
// a fault at once. Every other suite relies on both.
#include <gtest/gtest.h>
#include <windows.h>

#include "kit.h"

namespace {

TEST(Kit, CatcherTellsTheLibraryFailureFromAFaultAndAReturn) {
    EXPECT_EQ(kit::call_guarded([] {}).outcome, kit::Outcome::Returned);
    EXPECT_EQ(kit::call_guarded([] {
                  RaiseException(WX_FAILURE_CODE, EXCEPTION_NONCONTINUABLE, 0, nullptr);
              }).outcome,
              kit::Outcome::Raised);
    const kit::Caught fault = kit::call_guarded([] {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    });
    EXPECT_EQ(fault.outcome, kit::Outcome::Fault);
    EXPECT_EQ(fault.code, EXCEPTION_ACCESS_VIOLATION);
}

TEST(Kit, CatcherLetsCxxExceptionsPassToTheirHandlers) {
    bool caught = false;
    EXPECT_EQ(kit::call_guarded([&] {
                  try {
                      throw 5;
                  } catch (int) {
                      caught = true;
                  }
              }).outcome,
              kit::Outcome::Returned);
    EXPECT_TRUE(caught);
}

TEST(Kit, CountedArrayHasItsHeaderAndAGuardRightAfterTheLastElement) {
    kit::CountedArray<double> values(3, 0, 7);
    EXPECT_EQ(values.header()->Count, 3);
    EXPECT_EQ(values.header()->RefCount, 7);
    EXPECT_EQ(*values.ref(), values.data());
    EXPECT_EQ(kit::call_guarded([&] { values[2] = 1.0; }).outcome, kit::Outcome::Returned);
    EXPECT_EQ(kit::call_guarded([&] {
                  volatile double* past = values.data() + 3;
                  *past = 1.0;
              }).outcome,
              kit::Outcome::Fault);
}

}  // namespace

namespace {

TEST(Kit, DecimalSeparatorSwitchesAndIsRestored) {
    const std::wstring before = kit::DecimalSeparator::current();
    {
        kit::DecimalSeparator comma(L",");
        EXPECT_EQ(kit::DecimalSeparator::current(), L",");
    }
    EXPECT_EQ(kit::DecimalSeparator::current(), before);
}

}  // namespace
