// CtlValCompo through the real export, with the project's value library:
// which entered values come back as typed, normalised or replaced, the
// iron-core turns ratio, the write-back cut and the failures.
#include <windows.h>

#include <string>
#include <vector>

#include "host_buffer.h"

namespace {

using params_test::Connected;
using params_test::HostBuffer;

struct CheckCase {
    std::int32_t kind;
    std::u16string entered;
    std::u16string checked;
};

class ValueCheck : public Connected {
protected:
    // The checked text; the buffer has room for it and ends at a guard page.
    std::u16string check(std::int32_t kind, const std::u16string& entered,
                         std::int32_t capacity = 200) {
        HostBuffer buffer(entered, capacity);
        const kit::Caught caught =
            kit::call_guarded([&] { library.CtlValCompo(buffer.data(), capacity, kind, 9); });
        EXPECT_EQ(caught.outcome, kit::Outcome::Returned) << kit::outcome_name(caught.outcome);
        return buffer.text();
    }

    void check_all(const std::vector<CheckCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE("kind " + std::to_string(c.kind) + ": " + kit::utf8(c.entered));
            EXPECT_EQ(kit::utf8(check(c.kind, c.entered)), kit::utf8(c.checked));
        }
    }
};

TEST_F(ValueCheck, InductorsKeepNormaliseOrReplaceEachValue) {
    kit::DecimalSeparator point(L".");
    check_all({
        {0, u"2m;-5;abc;", u"2m;0;0;"},
        {0, u"1m;0;0;", u"1m;0;0;"},
        {0, u"0.001;2000;0;", u"1m;2k;0;"},
        {0, u"1000u;1e3m;+2.50;", u"1m;1;+2.50;"},
        {0, u"0;5;1;", u"1m;5;1;"},
        {0, u"-1m;0;-1;", u"1m;0;0;"},
        {0, u"1m;0;1e2;", u"1m;0;1e2;"},
        {0, u"1m;0;1k;", u"1m;0;0;"},
        {0, u"1m;0;1,5;", u"1m;0;0;"},
        {0, u"1m;0;1 000;", u"1m;0;0;"},
        {0, u";;;", u"1m;0;0;"},
        {0, u"1m;nan;inf;", u"1m;0;0;"},
        {0, u"1e400;1e-400;1e400;", u"1m;0;0;"},
        {0, u"10mH;1 W;0;", u"10m;0;0;"},
        {1, u"1m;1;0;50;", u"1m;1;0;50;"},
        {1, u"1m;1;0;100;", u"1m;1;0;50;"},
        {1, u"1m;1;0;0;", u"1m;1;0;50;"},
        {1, u"1m;1;0;100.0;", u"1m;1;0;50;"},
        {1, u"1m;1;0;99.5;", u"1m;1;0;99.5;"},
        {1, u"1m;1;0;99,5;", u"1m;1;0;50;"},
        {1, u"1m;1;0;5e1;", u"1m;1;0;5e1;"},
        {1, u"1m;-2;0;50;", u"1m;0;0;50;"},
    });
}

TEST_F(ValueCheck, MainsTransformerReadsTheFrequencyAsAPlainNumber) {
    kit::DecimalSeparator point(L".");
    check_all({
        {2, u"220;12;12;50;", u"220;12;12;50;"},
        {2, u"230;9;6.5;60;", u"230;9;6.5;60;"},
        {2, u"1k;12;12;1k;", u"1k;12;12;50;"},
        {2, u"0;-1;x;0;", u"220;12;12;50;"},
        {2, u"0.23k;12000m;12;50.5;", u"230;12;12;50.5;"},
    });
}

TEST_F(ValueCheck, CouplingFactorLiesStrictlyBetweenZeroAndOne) {
    kit::DecimalSeparator point(L".");
    check_all({
        {3, u"1m;1m;0.98;60;60;", u"1m;1m;0.98;60;60;"},
        {4, u"1m;1m;0.5;60;60;", u"1m;1m;0.5;60;60;"},
        {3, u"1m;1m;0.999999;60;60;", u"1m;1m;0.999999;60;60;"},
        {3, u"1m;1m;1;60;60;", u"1m;1m;0.98;60;60;"},
        {3, u"1m;1m;1.0;60;60;", u"1m;1m;0.98;60;60;"},
        {4, u"1m;1m;0;60;60;", u"1m;1m;0.98;60;60;"},
        {4, u"1m;1m;-0.2;60;60;", u"1m;1m;0.98;60;60;"},
        {3, u"1m;1m;x;60;60;", u"1m;1m;0.98;60;60;"},
        {3, u"1m;1m;0,5;60;60;", u"1m;1m;0.98;60;60;"},
        {4, u"2.2m;10u;0.9;1k;0;", u"2.2m;10u;0.9;1k;60;"},
    });
}

TEST_F(ValueCheck, IronCoreTurnsRatioIsMadeToFitTheWindings) {
    kit::DecimalSeparator point(L".");
    check_all({
        // The defaults fit: bounds 0.98 and about 1.0204.
        {5, u"1m;1m;1;0.98;60;60;", u"1m;1m;1;0.98;60;60;"},
        {5, u"0.001;1000u;1;0.98;60.0;60;", u"1m;1m;1;0.98;60;60;"},
        // Bounds 1.96 and about 2.0408: 1 does not fit, 2 does.
        {5, u"1m;4m;1;0.98;60;60;", u"1m;4m;2.0004;0.98;60;60;"},
        {5, u"1m;4m;2;0.98;60;60;", u"1m;4m;2;0.98;60;60;"},
        {6, u"10m;2.5m;1;0.9;60;60;", u"10m;2.5m;0.5028;0.9;60;60;"},
        // Replaced values take part with their defaults' numbers.
        {5, u"0;4m;1;0.98;60;60;", u"1m;4m;2.0004;0.98;60;60;"},
        {6, u"1m;4m;1;1;60;60;", u"1m;4m;2.0004;0.98;60;60;"},
        {5, u"1m;4m;x;0.98;60;60;", u"1m;4m;2.0004;0.98;60;60;"},
        {5, u"1m;1m;x;0.98;60;60;", u"1m;1m;1;0.98;60;60;"},
        // Both bounds are excluded: with L1 = L2 and K 0.5 they are 0.5 and 2.
        {5, u"1m;1m;0.5;0.5;60;60;", u"1m;1m;1.2500;0.5;60;60;"},
        {5, u"1m;1m;2;0.5;60;60;", u"1m;1m;1.2500;0.5;60;60;"},
        {5, u"1m;1m;1.99;0.5;60;60;", u"1m;1m;1.99;0.5;60;60;"},
        // Six digits before the separator leave no decimal to round at.
        {5, u"1u;10k;1;0.98;60;60;", u"1u;10k;100020.0000;0.98;60;60;"},
        // Rounding that carries into a seventh digit turns to the exponent form.
        {5, u"1;999.5906G;1;0.98;60;60;", u"1;999.5906G;999999.0000;0.98;60;60;"},
        {5, u"1;999.5914G;1;0.98;60;60;", u"1;999.5914G;1.00000E+06;0.98;60;60;"},
        {5, u"1p;1T;1;0.98;60;60;", u"1p;1T;1.00020E+12;0.98;60;60;"},
        // Windings whose product leaves the double's range.
        {5, u"1e200;1e200;5;0.5;60;60;", u"100e198;100e198;1.2500;0.5;60;60;"},
        {6, u"1e-200;1e-200;5;0.5;60;60;", u"10e-201;10e-201;1.2500;0.5;60;60;"},
        // The rule runs once K is known, before the resistances.
        {6, u"1m;4m;1;0.98;0;-1;", u"1m;4m;2.0004;0.98;60;60;"},
    });
}

TEST_F(ValueCheck, PlainNumbersFollowTheSeparatorSwitchedBetweenCalls) {
    kit::DecimalSeparator point(L".");
    EXPECT_EQ(check(1, u"1m;1;0;99.5;"), u"1m;1;0;99.5;");
    kit::DecimalSeparator::set(L",");
    EXPECT_EQ(check(1, u"1m;1;0;99.5;"), u"1m;1;0;50;");
    EXPECT_EQ(check(1, u"1m;1;0;99,5;"), u"1m;1;0;99,5;");
    EXPECT_EQ(check(0, u"1m;0;-2,5e-3;"), u"1m;0;0;");
    EXPECT_EQ(check(0, u"1m;0;2,5E+3;"), u"1m;0;2,5E+3;");
    // The value library reads a point whatever the locale says.
    EXPECT_EQ(check(0, u"1.5m;0,5;0;"), u"1.5m;0;0;");
    EXPECT_EQ(check(5, u"1m;4m;1;0,98;60;60;"), u"1m;4m;2,0004;0,98;60;60;");
    EXPECT_EQ(check(6, u"10m;2.5m;1;0,9;60;60;"), u"10m;2.5m;0,5028;0,9;60;60;");
    EXPECT_EQ(check(5, u"1m;1m;1;0.98;60;60;"), u"1m;1m;1;0,98;60;60;");
    kit::DecimalSeparator::set(L".");
    EXPECT_EQ(check(6, u"10m;2.5m;1;0.9;60;60;"), u"10m;2.5m;0.5028;0.9;60;60;");
}

TEST_F(ValueCheck, ListIsSplitAtEverySemicolonAndExtraEntriesComeBack) {
    kit::DecimalSeparator point(L".");
    check_all({
        {0, u"1m;0;0;junk", u"1m;0;0;"},
        {0, u"1m;0;0;7;", u"1m;0;0;7;"},
        {0, u"1m;0;0;;x;", u"1m;0;0;;x;"},
        {7, u"1m;0;0;", u"1m;0;0;"},
        {7, u"abc;;-1;rest", u"abc;;-1;"},
        {-1, u"2000;", u"2000;"},
        {7, u"no separator", u"no separator"},
        {7, u"", u""},
    });
}

TEST_F(ValueCheck, WriteBackIsCutAtTheCapacity) {
    struct Cut {
        std::int32_t kind;
        std::u16string entered;
        std::int32_t capacity;
        std::u16string checked;
    };
    const std::vector<Cut> cases = {
        {7, u"1m;0;0;", 8, u"1m;0;0;"},        {7, u"1m;0;0;", 7, u"1m;0;0"},
        {7, u"1m;0;0;", 6, u"1m;0;"},          {7, u"1m;0;0;", 1, u""},
        {0, u"1000u;0;0;", 5, u"1m;0"},        {0, u"1m;0;0;", 8, u"1m;0;0;"},
        {1, u"1m;1;0;100;", 10, u"1m;1;0;50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::utf8(c.entered) + " in " + std::to_string(c.capacity));
        HostBuffer buffer(c.entered, c.capacity);
        EXPECT_TRUE(kit::returns_normally(
            [&] { library.CtlValCompo(buffer.data(), c.capacity, c.kind, 9); }));
        EXPECT_EQ(buffer.text(), c.checked);
        // Nothing is written after the NUL at capacity - 1.
        EXPECT_TRUE(buffer.untouched_from(static_cast<std::size_t>(c.capacity)));
    }
}

// An entry at an engineering position is normalised in WorkBuffer, 5000
// units with the NUL: 4999 units still go through, 5000 get the default.
TEST_F(ValueCheck, EngineeringEntriesLongerThanWorkBufferGetTheDefault) {
    const auto padded = [](std::size_t units) { return std::u16string(units - 2, u'0') + u"2m"; };
    EXPECT_EQ(check(0, padded(4999) + u";0;0;", 6000), u"2m;0;0;");
    EXPECT_EQ(check(0, padded(5000) + u";0;0;", 6000), u"1m;0;0;");
    EXPECT_EQ(check(3, u"1m;1m;0.5;" + padded(20000) + u";60;", 21000), u"1m;1m;0.5;60;60;");
    // Plain positions have no such limit: the text is kept as typed.
    const std::u16string long_plain = std::u16string(6000, u'0') + u"5";
    EXPECT_EQ(check(0, u"1m;0;" + long_plain + u";", 7000), u"1m;0;" + long_plain + u";");
}

struct Abandoned {
    const char* what;
    std::int32_t kind;
    std::u16string entered;
    std::int32_t capacity;
};

TEST_F(ValueCheck, IncompleteListsAndNoRoomRaiseTheFailureAndWriteNothing) {
    const std::vector<Abandoned> cases = {
        {"two of three values", 0, u"1m;0;", 20},
        {"no separator at all", 0, u"1m", 20},
        {"empty text", 2, u"", 20},
        {"resistances missing after the ratio rule", 5, u"1m;4m;1;0.98;", 40},
        {"last value without its separator", 3, u"1m;1m;0.98;60;60", 40},
        {"capacity 0", 0, u"1000u;0;0;", 0},
        {"negative capacity", 6, u"1m;4m;1;0.98;60;60;", -5},
        {"capacity 0 with entries and no kind", 7, u"1m;", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostBuffer buffer(c.entered, c.capacity);
        EXPECT_TRUE(kit::raises_failure(
            [&] { library.CtlValCompo(buffer.data(), c.capacity, c.kind, 9); }));
        EXPECT_TRUE(buffer.untouched());
        EXPECT_TRUE(lock_is_free());
    }
    // Only an empty list of a kind outside 0 to 6 ends normally without room.
    HostBuffer empty(u"junk", 0);
    EXPECT_TRUE(kit::returns_normally([&] { library.CtlValCompo(empty.data(), 0, 7, 9); }));
    EXPECT_TRUE(empty.untouched());
    EXPECT_TRUE(window.texts().empty());
}

class MissingConversions : public Connected {
protected:
    void SetUp() override {}

    // Checks kind 0 defaults and tells what came back and what was reported.
    void expect_report(const std::u16string& report) {
        HostBuffer buffer(u"1000u;0;0;", 20);
        EXPECT_TRUE(kit::returns_normally([&] { library.CtlValCompo(buffer.data(), 20, 0, 12); }));
        EXPECT_TRUE(buffer.untouched());
        EXPECT_EQ(window.texts(), std::vector<std::u16string>{report});
        EXPECT_TRUE(lock_is_free());
        window.clear();
    }
};

TEST_F(MissingConversions, ReportErrorSixOrSevenAndLeaveTheValues) {
    // A module without either conversion: the first look-up fails.
    connect_value_library(kit::component_manager());
    expect_report(u"0101;Wexlon.dll; StrVakToFloat=nil, error = 6");
    // This program exports StrVakToFloat alone.
    connect_value_library(GetModuleHandleW(nullptr));
    expect_report(u"0101;Wexlon.dll; StrToStrVak=nil, error = 7");
    // Both are looked up again at every call: the real value library works.
    connect_value_library(kit::value_library());
    HostBuffer buffer(u"1000u;0;0;", 20);
    library.CtlValCompo(buffer.data(), 20, 0, 9);
    EXPECT_EQ(buffer.text(), u"1m;0;0;");
    EXPECT_TRUE(window.texts().empty());
}

TEST_F(MissingConversions, BeforeAnyConnectionTheReportIsLost) {
    HostBuffer buffer(u"1000u;0;0;", 20);
    EXPECT_TRUE(kit::returns_normally([&] { library.CtlValCompo(buffer.data(), 20, 0, 9); }));
    EXPECT_TRUE(buffer.untouched());
    EXPECT_TRUE(window.texts().empty());
}

}  // namespace
