// Connection points and naming: what PointCompo, MakeCompo, ChangeCompo and
// NumChgCompo write into the host's component records, and nothing more.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "expected_symbols.h"
#include "kit.h"

namespace {

using symbols::expect_placed;
using symbols::kNamePrefixBegin;
using symbols::kNamePrefixEnd;
using symbols::pin_fields_of_kind;

// PointCompo must leave a record of kind 7 or above untouched, so the list holds 7 itself, 9 and
// the largest 16-bit value beside every kind below 7.
const std::vector<std::uint16_t> kKinds = {0, 1, 2, 3, 4, 5, 6, 7, 9, 0xFFFF};

ComponentRecord component_of_kind(std::uint16_t kind) {
    auto record = kit::patterned<ComponentRecord>();
    record.Kind = kind;
    return record;
}

// Takes the ranges by value, so the caller's list stays as it was. MakeCompo is expected to write
// the pin fields and the name prefix in one call, and expect_placed needs both in a single list.
kit::ByteRanges with_prefix(kit::ByteRanges ranges) {
    ranges.push_back({kNamePrefixBegin, kNamePrefixEnd});
    return ranges;
}

// Compares all ten units, not just the text up to the first NUL: "Ind" must be followed by seven
// zeros, so units left over from a longer old prefix fail here. The copy relies on NamePrefix
// holding no more than ten units.
void expect_prefix_ind(const ComponentRecord& record) {
    const std::array<WxChar, 10> expected = {u'I', u'n', u'd', 0, 0, 0, 0, 0, 0, 0};
    std::array<WxChar, 10> prefix{};
    std::copy(std::begin(record.NamePrefix), std::end(record.NamePrefix), prefix.begin());
    EXPECT_EQ(prefix, expected);
}

// GoogleTest builds a new fixture for each test. The three wrappers give exports with different
// parameter lists one signature, so a test can run the same cases over a table of them. They
// capture this and must not be called after the fixture is gone.
class Pins : public ::testing::Test {
protected:
    kit::Library library;

    // Calls one of the three naming exports on element index of components.
    using Naming =
        std::function<std::uint8_t(std::uint16_t, ComponentRecord* const*, std::uint16_t)>;
    // The other arguments are the same in every call, so only the index, the array and the
    // language can account for a difference between two calls.
    Naming make() {
        return [this](std::uint16_t index, ComponentRecord* const* components,
                      std::uint16_t language) {
            return library.MakeCompo(0xDEAD, index, components, 1, 2, 3, language);
        };
    }
    Naming change() {
        return [this](std::uint16_t index, ComponentRecord* const* components,
                      std::uint16_t language) {
            return library.ChangeCompo(0xDEAD, index, 0xBEEF, components, 1, 2, language);
        };
    }
    // NumChgCompo has no language parameter, so the wrapper drops its third argument. Whatever a
    // test passes there has no effect on the call.
    Naming num_change() {
        return [this](std::uint16_t index, ComponentRecord* const* components, std::uint16_t) {
            return library.NumChgCompo(0xDEAD, index, 0xBEEF, components, 1, 2);
        };
    }
};

TEST_F(Pins, PointCompoWritesTheSymbolOfEachKindAndNoOtherByte) {
    for (const std::uint16_t kind : kKinds) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        // Both records start from the same bytes, so any difference after the call was written by
        // PointCompo.
        const ComponentRecord before = component_of_kind(kind);
        ComponentRecord after = before;
        ASSERT_TRUE(kit::returns_normally([&] { library.PointCompo(&after); }));
        expect_placed(before, after, pin_fields_of_kind(kind));
        // States the rule directly as well, so that it holds even if the table behind
        // pin_fields_of_kind were to list fields for such a kind.
        if (kind >= 7) {
            EXPECT_TRUE(kit::changed_bytes(before, after).empty());
        }
    }
}

TEST_F(Pins, MainsTransformerKeepsTheOldThirdAndFourthPoints) {
    // A record that had the four points of a transformer becomes a mains
    // transformer: points 0 and 1 move, points 2 and 3 stay as they were.
    ComponentRecord record = component_of_kind(4);
    library.PointCompo(&record);
    record.Kind = 2;
    // Taken after Kind is set to 2; a copy made earlier would show the test's own change of Kind
    // as a write by PointCompo.
    const ComponentRecord before = record;
    library.PointCompo(&record);
    expect_placed(before, record, pin_fields_of_kind(2));
    // PinCount alone says how many points count. Points 2 and 3 still hold (15, 2) and (15, 14)
    // from the first call with kind 4, although the count is now 2.
    EXPECT_EQ(record.PinCount, 2);
    EXPECT_EQ(record.Pins[2].PinX, 15);
    EXPECT_EQ(record.Pins[2].PinY, 2);
    EXPECT_EQ(record.Pins[3].PinX, 15);
    EXPECT_EQ(record.Pins[3].PinY, 14);
}

TEST_F(Pins, MakeCompoPlacesPinsAndPrefixOfTheIndexedComponentOnly) {
    // Kind 9, for which PointCompo writes nothing, is here to show that such a component still
    // gets its prefix and the answer 1.
    const std::vector<std::uint16_t> kinds = {4, 0, 2, 9};
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        SCOPED_TRACE(testing::Message() << "index " << index << ", kind " << kinds[index]);
        // Built afresh for each index, so that a prefix or pins written in one pass cannot hide a
        // missing write in the next.
        kit::CountedArray<ComponentRecord> components(kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i) components[i].Kind = kinds[i];
        std::vector<ComponentRecord> before(components.data(), components.data() + kinds.size());

        // Starts at a value other than the expected 1, so the check below cannot pass on the
        // initial value.
        std::uint8_t result = 0;
        ASSERT_TRUE(kit::returns_normally([&] {
            result = library.MakeCompo(0xDEAD, static_cast<std::uint16_t>(index), components.ref(),
                                       1, 2, 3, 9);
        }));
        EXPECT_EQ(result, 1);
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            if (i == index) {
                expect_placed(before[i], components[i], with_prefix(pin_fields_of_kind(kinds[i])));
                expect_prefix_ind(components[i]);
            } else {
                EXPECT_TRUE(kit::changed_bytes(before[i], components[i]).empty()) << i;
            }
        }
    }
}

TEST_F(Pins, ChangeAndNumChgRewriteTheWholePrefixAndNothingElse) {
    const std::vector<std::pair<const char*, Naming>> exports = {{"ChangeCompo", change()},
                                                                 {"NumChgCompo", num_change()}};
    for (const auto& named : exports) {
        const char* name = named.first;
        const Naming& call = named.second;
        SCOPED_TRACE(name);
        kit::CountedArray<ComponentRecord> components(2);
        // Kind 4 has four points to place, so an export that also placed pins would show up as a
        // change outside the prefix.
        components[1].Kind = 4;
        // A prefix of all ten units without a NUL: nothing of it may remain.
        for (WxChar& unit : components[1].NamePrefix) unit = u'X';
        const ComponentRecord before0 = components[0];
        const ComponentRecord before1 = components[1];

        // Success is 0 for these two exports, unlike the 1 of MakeCompo, so the start value has to
        // be something other than 0.
        std::uint8_t result = 0xFF;
        ASSERT_TRUE(kit::returns_normally([&] { result = call(1, components.ref(), 12); }));
        EXPECT_EQ(result, 0);
        expect_prefix_ind(components[1]);
        EXPECT_EQ(
            kit::changed_outside(before1, components[1], {{kNamePrefixBegin, kNamePrefixEnd}}),
            std::vector<std::size_t>{});
        EXPECT_TRUE(kit::changed_bytes(before0, components[0]).empty());
    }
}

TEST_F(Pins, AnIndexOutsideTheArrayRaisesWritesNothingAndLeavesTheLock) {
    struct Case {
        const char* what;
        std::size_t count;  // elements the array holds
        // The count the array reports, set apart from the number of elements it really holds: the
        // negative case holds one record but claims -1, so even index 0 must be refused.
        std::int64_t claimed;
        bool absent;
        std::uint16_t index;
    };
    const std::vector<Case> cases = {
        {"index equal to the count", 3, 3, false, 3},
        {"largest index", 3, 3, false, 0xFFFF},
        {"empty array", 0, 0, false, 0},
        {"negative count", 1, -1, false, 0},
        {"absent array", 0, 0, true, 0},
    };
    const std::vector<std::pair<const char*, Naming>> exports = {
        {"MakeCompo", make()}, {"ChangeCompo", change()}, {"NumChgCompo", num_change()}};
    for (const auto& named : exports) {
        const char* name = named.first;
        const Naming& call = named.second;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name << ": " << c.what);
            kit::CountedArray<ComponentRecord> components(c.count);
            for (std::size_t i = 0; i < c.count; ++i) components[i].Kind = 4;
            // Only the claim changes; the loops below go on using c.count, the number of records
            // that really exist, so they can still compare them in the negative case.
            components.claim_count(c.claimed);
            const std::vector<ComponentRecord> before(components.data(),
                                                      components.data() + c.count);
            kit::NullArray<ComponentRecord> absent;
            ComponentRecord* const* reference = c.absent ? absent.ref() : components.ref();

            EXPECT_TRUE(kit::raises_failure([&] { call(c.index, reference, 9); }));
            for (std::size_t i = 0; i < c.count; ++i)
                EXPECT_TRUE(kit::changed_bytes(before[i], components[i]).empty()) << i;

            // The call is made from another thread because a lock that its owner may take again
            // would let this thread through even if the failed call had kept it. Index 0 of a
            // one-element array is valid, so the call has nothing else to stop it.
            kit::CountedArray<ComponentRecord> other(1);
            EXPECT_TRUE(kit::finishes_on_other_thread([&] { call(0, other.ref(), 9); }));
        }
    }
}

// The language that MakeCompo and ChangeCompo store, and the one NumChgCompo
// passes on, show only in a text fetched later without a language of its
// own: the unit of a variable inductor's adjustment control.
class Language : public Pins {
protected:
    kit::CountedArray<HostModuleEntry> modules{1};

    // Hands the library a module list whose one entry is the value library, together with the
    // language to store. The test calls it once per language to get its reference texts.
    void connect(std::uint16_t language) {
        modules[0] = kit::module_entry(u"valconv.dll",
                                       reinterpret_cast<std::uint64_t>(kit::value_library()));
        library.PElectro(nullptr, nullptr, language, modules.ref());
    }

    std::u16string unit_text() { return kit::active_language_unit(library); }
};

TEST_F(Language, StoredBeforeTheIndexTestAndPassedOnByNumChgCompo) {
    connect(25);
    const std::u16string russian = unit_text();
    connect(9);
    const std::u16string english = unit_text();
    // The reference texts come from the library itself. If both languages gave the same unit,
    // every step below would pass without proving anything.
    ASSERT_NE(russian, english);

    kit::CountedArray<ComponentRecord> components(1);
    components[0].Kind = 0;
    struct Step {
        const char* what;
        std::function<void()> call;
        // A reference, so it must be bound to a string that outlives the steps, such as russian or
        // english here; a temporary would dangle.
        const std::u16string& unit;
    };
    // The order matters, as each step starts from the language the last one left. English is
    // active at first, and each storing step asks for the other language, so a store that did not
    // happen shows. Index 1 equals the count of the one-element array and fails; the unit must
    // change even then, which proves that the language is stored before the index is tested. The 0
    // given to num_change is dropped by the wrapper.
    const std::vector<Step> steps = {
        {"MakeCompo stores 25", [&] { make()(0, components.ref(), 25); }, russian},
        {"ChangeCompo stores 9", [&] { change()(0, components.ref(), 9); }, english},
        {"MakeCompo stores 25 and then fails",
         [&] { EXPECT_TRUE(kit::raises_failure([&] { make()(1, components.ref(), 25); })); },
         russian},
        {"NumChgCompo passes 25 on", [&] { num_change()(0, components.ref(), 0); }, russian},
        {"ChangeCompo stores 9 and then fails",
         [&] { EXPECT_TRUE(kit::raises_failure([&] { change()(1, components.ref(), 9); })); },
         english},
        {"NumChgCompo passes 9 on and fails",
         [&] { EXPECT_TRUE(kit::raises_failure([&] { num_change()(1, components.ref(), 0); })); },
         english},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.call();
        EXPECT_EQ(unit_text(), step.unit);
    }
}

}  // namespace
