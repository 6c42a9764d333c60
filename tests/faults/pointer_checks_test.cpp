// A pointer the library would write through or read from that is null or
// lies in the lowest 64 KiB (which Windows never maps) raises the library's
// failure before its first use: nothing is written through any of the call's
// other outputs and the lock is free.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kit.h"

namespace {

// The lowest addresses a host might pass by mistake; all lie below 64 KiB.
const std::vector<std::uintptr_t> kLowAddresses = {0, 1, 0xFFFF};

// The cast alone reads nothing, so an address such as 0xFFFF can be carried about freely; the
// first access, if there is one, happens inside the library call under test.
template <class T>
T* low(std::uintptr_t address) {
    return reinterpret_cast<T*>(address);
}

// A patterned place the call must leave alone, compared byte for byte.
template <class T>
struct Watched {
    // The comparison rebuilds the pattern instead of keeping a copy, so patterned<T>() has to give
    // the same bytes each time, padding included, because memcmp covers sizeof(T). A write that
    // happens to store the pattern's own bytes goes unnoticed.
    T value = kit::patterned<T>();
    bool untouched() const {
        const T fresh = kit::patterned<T>();
        return std::memcmp(&fresh, &value, sizeof(T)) == 0;
    }
};

// The functions capture locals of the test body by reference, so a case must be run before that
// body ends. The pointer text serves only as the label in the failure trace.
struct PointerCase {
    const char* pointer;
    // Makes the call with the pointer at the given low address.
    std::function<void(std::uintptr_t)> call_with;
};

class PointerChecks : public ::testing::Test {
protected:
    // Members are built in this order before the constructor body runs, which needs all three: the
    // loaded library, a window handle and the one-entry module list.
    kit::Library library;
    kit::HostWindow window;
    kit::CountedArray<HostModuleEntry> modules{1};

    // Connects before each test body, since gtest builds a new fixture object per test. The real
    // value library is listed so that calls depending on it, such as TypeCompoVisual on a variable
    // inductor, get as far as their outputs.
    PointerChecks() {
        modules[0] = kit::module_entry(u"valconv.dll",
                                       reinterpret_cast<std::uint64_t>(kit::value_library()));
        library.PElectro(nullptr, window.handle(), 9, modules.ref());
    }

    // Sized to the 400 that the GetCompo probes pass as the length; change both together.
    struct Text400 {
        WxChar value[400];
    };
    Text400 catalogue{};
};

// Every output the calls below write when their pointers are sound, kept
// outside the calls so that they can be compared once a failure has
// abandoned one.
struct Outputs {
    // One buffer for each Identity text. Each holds 256 bytes while the calls pass 255, so a sound
    // buffer is never shorter than its stated size.
    Watched<std::array<std::uint8_t, 256>> bytes[5];
    Watched<std::array<WxChar, 100>> text;
    Watched<double> heading, second;
    Watched<std::uint8_t> listing_end;
    Watched<WxHandle> bitmap;
    Watched<ComponentRecord> component;
    Watched<VisualRecord> visual;
    Watched<std::uint16_t> slot, counter;
};

// Builds a table in which each case spoils exactly one pointer and keeps the rest sound, then runs
// every case at every low address: 22 cases at 3 addresses make 66 guarded calls. A new output
// needs a Watched member, a case, and a check in the loop.
TEST_F(PointerChecks, EveryOutputAndRecordBelow64KiBRaisesTheFailureAndWritesNothingElse) {
    Outputs out;
    std::vector<PointerCase> cases;
    const char* identity_names[5] = {"Identity Description", "Identity Author", "Identity Version",
                                     "Identity WebAddress", "Identity LibraryName"};
    for (int bad = 0; bad < 5; ++bad) {
        // The index is captured by value because the function runs long after this loop has ended;
        // everything else is captured by reference and outlives the table's use.
        cases.push_back({identity_names[bad], [&, bad](std::uintptr_t address) {
                             std::uint8_t* buffers[5];
                             // With bad = 2, buffers 0, 1, 3 and 4 point into the watched bytes
                             // and buffer 2 holds the low address, so a library that filled the
                             // first two texts before checking the third would be caught.
                             for (int i = 0; i < 5; ++i)
                                 buffers[i] = i == bad ? low<std::uint8_t>(address)
                                                       : out.bytes[i].value.data();
                             library.Identity(buffers[0], 255, buffers[1], 255, buffers[2], 255,
                                              buffers[3], 255, buffers[4], 255);
                         }});
    }
    // This call has no second output to watch, so the case rests on the raised failure and on the
    // lock probe after it. The next two cases are alike.
    cases.push_back({"GetCompo Catalogue", [&](std::uintptr_t address) {
                         library.GetCompo(low<WxChar>(address), 100, 9, 0);
                     }});
    cases.push_back({"GetValCompo Sheet", [&](std::uintptr_t address) {
                         library.GetValCompo(low<WxChar>(address), 100, 0, 9);
                     }});
    cases.push_back({"CtlValCompo EnteredValues", [&](std::uintptr_t address) {
                         library.CtlValCompo(low<WxChar>(address), 100, 0, 9);
                     }});
    using PrintArgs = std::tuple<WxChar*, double*, double*, std::uint8_t*>;
    // The tuple holds the four outputs in the order Line, HeadingMark, SecondMark, ListingEnd, so
    // each case below can replace one and pass the others sound. The later functions capture this
    // helper by reference, so it must stay in scope until the loop has run.
    const auto print = [&](std::int32_t index, PrintArgs a) {
        library.PrintCompo(0, std::get<0>(a), 100, index, 9, 0, std::get<1>(a), std::get<2>(a),
                           std::get<3>(a));
    };
    cases.push_back({"PrintCompo Line", [&](std::uintptr_t address) {
                         print(1, {low<WxChar>(address), &out.heading.value, &out.second.value,
                                   &out.listing_end.value});
                     }});
    cases.push_back({"PrintCompo HeadingMark", [&](std::uintptr_t address) {
                         print(0, {out.text.value.data(), low<double>(address), &out.second.value,
                                   &out.listing_end.value});
                     }});
    cases.push_back({"PrintCompo SecondMark", [&](std::uintptr_t address) {
                         print(0, {out.text.value.data(), &out.heading.value, low<double>(address),
                                   &out.listing_end.value});
                     }});
    cases.push_back({"PrintCompo ListingEnd", [&](std::uintptr_t address) {
                         print(0, {out.text.value.data(), &out.heading.value, &out.second.value,
                                   low<std::uint8_t>(address)});
                     }});
    // Index 100 takes the call past the end of the listing, where there is no line to print; the
    // end flag's pointer must be refused there just as at index 0.
    cases.push_back({"PrintCompo ListingEnd past the end", [&](std::uintptr_t address) {
                         print(100, {out.text.value.data(), &out.heading.value, &out.second.value,
                                     low<std::uint8_t>(address)});
                     }});
    cases.push_back({"ImagCompo Bitmap", [&](std::uintptr_t address) {
                         library.ImagCompo(1, low<WxHandle>(address), 0);
                     }});
    // DonneCompo writes two outputs, so it gets two cases: each spoils one pointer and watches the
    // other for an early write.
    cases.push_back({"DonneCompo Bitmap", [&](std::uintptr_t address) {
                         library.DonneCompo(low<WxHandle>(address), &out.component.value, 1);
                     }});
    cases.push_back({"DonneCompo Component", [&](std::uintptr_t address) {
                         library.DonneCompo(&out.bitmap.value, low<ComponentRecord>(address), 1);
                     }});
    cases.push_back({"SupImage Bitmap",
                     [&](std::uintptr_t address) { library.SupImage(low<WxHandle>(address)); }});
    cases.push_back({"PointCompo Component", [&](std::uintptr_t address) {
                         library.PointCompo(low<ComponentRecord>(address));
                     }});
    cases.push_back({"TypeCompoVisual Component", [&](std::uintptr_t address) {
                         library.TypeCompoVisual(low<ComponentRecord>(address), &out.visual.value,
                                                 0);
                     }});
    // The kind is set because a variable inductor is one for which the call fills the visual
    // record. The record is rebuilt on each call and is not compared afterwards.
    cases.push_back({"TypeCompoVisual Visual (variable inductor)", [&](std::uintptr_t address) {
                         ComponentRecord variable = kit::patterned<ComponentRecord>();
                         variable.Kind = WX_KIND_VARIABLE_INDUCTOR;
                         library.TypeCompoVisual(&variable, low<VisualRecord>(address), 0);
                     }});

    // InitParCompo on a simple inductor with its values given.
    kit::CountedArray<ComponentRecord> components(1);
    components[0].Kind = WX_KIND_SIMPLE_INDUCTOR;
    // The snapshot in the loop below multiplies by this same 4, so the two must change together.
    kit::CountedArray<ElementRecord> elements(4);
    kit::CountedArray<double> given(4);
    given[0] = 0, given[1] = 1e-3, given[2] = 0, given[3] = 0;
    // Everything but the two counters' addresses is sound here, so a failure can only come from
    // the one that a case replaces.
    const auto expand = [&](std::uint16_t* slot, std::uint16_t* counter) {
        library.InitParCompo(0, 0, slot, components.ref(), elements.ref(), 0, counter, 0, 9,
                             given.data(), 1);
    };
    cases.push_back({"InitParCompo SlotIndex", [&](std::uintptr_t address) {
                         expand(low<std::uint16_t>(address), &out.counter.value);
                     }});
    cases.push_back({"InitParCompo ElementCounter", [&](std::uintptr_t address) {
                         expand(&out.slot.value, low<std::uint16_t>(address));
                     }});

    for (const PointerCase& c : cases) {
        for (std::uintptr_t address : kLowAddresses) {
            SCOPED_TRACE(std::string(c.pointer) + " at " + std::to_string(address));
            // Assigning in place restores the patterns and keeps every member at its address, so
            // the references captured by the cases stay valid and a stray write in one round
            // cannot show up in the next.
            out = Outputs{};
            // The element array is shared by all rounds and not reset, so it is compared with its
            // state just before the call. Taking the bytes from the header on also catches a
            // changed count, and giving the length explicitly keeps zero bytes in the string.
            const std::string elements_before(reinterpret_cast<const char*>(elements.header()),
                                              sizeof(WxArrayHeader) + 4 * sizeof(ElementRecord));
            const kit::Caught caught = kit::call_guarded([&] { c.call_with(address); });
            EXPECT_EQ(caught.outcome, kit::Outcome::Raised)
                << kit::outcome_name(caught.outcome) << " " << std::hex << caught.code;
            // All watched places are checked in every round, even those the call was never given;
            // these pass trivially, which spares a list of outputs per case.
            for (const auto& b : out.bytes) EXPECT_TRUE(b.untouched());
            EXPECT_TRUE(out.text.untouched());
            EXPECT_TRUE(out.heading.untouched());
            EXPECT_TRUE(out.second.untouched());
            EXPECT_TRUE(out.listing_end.untouched());
            EXPECT_TRUE(out.bitmap.untouched());
            EXPECT_TRUE(out.component.untouched());
            EXPECT_TRUE(out.visual.untouched());
            EXPECT_TRUE(out.slot.untouched());
            EXPECT_TRUE(out.counter.untouched());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(elements.header()),
                                  elements_before.size()),
                      elements_before);
            // The probe must run on another thread: the thread that made the failed call could get
            // through a re-entrant lock that it still held.
            EXPECT_TRUE(kit::finishes_on_other_thread(
                [&] { library.GetCompo(catalogue.value, 400, 9, 0); }));
        }
    }
}

// A counted array whose host variable, or whose element 0 with its header,
// lies below 64 KiB. A null variable or a null element pointer stays what it
// always was: an empty array.
TEST_F(PointerChecks, ArraysBelow64KiBRaiseTheFailure) {
    // Each call receives both array references and uses the one it needs, so the loops below can
    // treat component and module arrays alike.
    struct ArrayCall {
        const char* what;
        std::function<void(ComponentRecord* const*, HostModuleEntry* const*)> call;
    };
    // Sound outputs for InitParCompo, which leave the component array as the only low address in
    // that call.
    std::uint16_t slot = 0, counter = 0;
    const std::vector<ArrayCall> calls = {
        {"PElectro Modules",
         [&](ComponentRecord* const*, HostModuleEntry* const* m) {
             library.PElectro(nullptr, window.handle(), 9, m);
         }},
        {"MakeCompo Components",
         [&](ComponentRecord* const* c, HostModuleEntry* const*) {
             library.MakeCompo(0, 0, c, 0, 0, 0, 9);
         }},
        {"ChangeCompo Components",
         [&](ComponentRecord* const* c, HostModuleEntry* const*) {
             library.ChangeCompo(0, 0, 0, c, 0, 0, 9);
         }},
        {"NumChgCompo Components",
         [&](ComponentRecord* const* c, HostModuleEntry* const*) {
             library.NumChgCompo(0, 0, 0, c, 0, 0);
         }},
        {"InitParCompo Components",
         [&](ComponentRecord* const* c, HostModuleEntry* const*) {
             library.InitParCompo(0, 0, &slot, c, nullptr, 0, &counter, 0, 9, nullptr, 0);
         }},
        {"CalCompo Modules",
         [&](ComponentRecord* const*, HostModuleEntry* const* m) {
             double result = 0;
             std::uint16_t behaviour = 0;
             library.CalCompo(2, nullptr, nullptr, 9, m, 0, nullptr, nullptr, &result, nullptr, 0,
                              nullptr, 0, 0, 0, 1e-6, 0, nullptr, 0, 0, &behaviour, nullptr);
         }},
        {"CalOpera Modules",
         [&](ComponentRecord* const*, HostModuleEntry* const* m) {
             OperatingRecord record{};
             library.CalOpera(nullptr, nullptr, 0, 0, 9, m, 0, 0, &record, 0, 0, 0, 0, 0, 0,
                              nullptr);
         }},
    };
    for (const ArrayCall& a : calls) {
        // Here the variable's own address is bad, so even reading the element pointer from it
        // would fault. Address 0 is left out because a null variable counts as an empty array and
        // raises nothing.
        for (std::uintptr_t reference : {std::uintptr_t{1}, std::uintptr_t{0xFFFF}}) {
            SCOPED_TRACE(std::string(a.what) + ", variable at " + std::to_string(reference));
            EXPECT_TRUE(kit::raises_failure([&] {
                a.call(low<ComponentRecord* const>(reference),
                       low<HostModuleEntry* const>(reference));
            }));
        }
        // Here the variable is sound and the element pointer in it is bad. 0x1000F lies 15 bytes
        // above the 64 KiB line at 0x10000, so a header of 16 bytes in front of it starts at
        // 0xFFFF, below the line: checking element 0 alone would let it pass.
        for (std::uintptr_t first : {std::uintptr_t{0x10}, std::uintptr_t{0x1000F}}) {
            SCOPED_TRACE(std::string(a.what) + ", element 0 at " + std::to_string(first));
            ComponentRecord* components = low<ComponentRecord>(first);
            HostModuleEntry* entries = low<HostModuleEntry>(first);
            EXPECT_TRUE(kit::raises_failure([&] { a.call(&components, &entries); }));
        }
        // Runs once per call, after its four failures, so a lock left held by any of them shows
        // here.
        EXPECT_TRUE(
            kit::finishes_on_other_thread([&] { library.GetCompo(catalogue.value, 400, 9, 0); }));
    }
    // GivenValues is passed by value: its element 0 itself.
    kit::CountedArray<ComponentRecord> components(1);
    kit::CountedArray<ElementRecord> elements(4);
    // The same two addresses as above, since the header in front of element 0 counts here too,
    // although no host variable is involved.
    for (std::uintptr_t first : {std::uintptr_t{0x10}, std::uintptr_t{0x1000F}}) {
        SCOPED_TRACE("InitParCompo GivenValues at " + std::to_string(first));
        EXPECT_TRUE(kit::raises_failure([&] {
            library.InitParCompo(0, 0, &slot, components.ref(), elements.ref(), 0, &counter, 0, 9,
                                 low<double>(first), 1);
        }));
    }
}

// The host window answers the buffer request with the address of its
// buffer, or 0 to have the report dropped; an address below 64 KiB is no
// buffer: the failure, and no text is sent.
TEST_F(PointerChecks, AReportBufferBelow64KiBRaisesTheFailureAndSendsNoText) {
    // An entry with handle 0 makes PElectro send a report, and the report starts by asking the
    // window for a buffer, which is how the answers below reach the library.
    kit::CountedArray<HostModuleEntry> without_handle(1);
    without_handle[0] = kit::module_entry(u"a.dll", 0);
    struct Answer {
        std::uintptr_t address;
        kit::Outcome outcome;
    };
    // Only 0 is a refusal, after which the call returns normally; 1 and 0xFFFF are the lowest and
    // highest addresses that are neither a refusal nor a possible buffer.
    for (const Answer& a : {Answer{0, kit::Outcome::Returned}, Answer{1, kit::Outcome::Raised},
                            Answer{0xFFFF, kit::Outcome::Raised}}) {
        SCOPED_TRACE("answer " + std::to_string(a.address));
        window.clear();
        window.answer_buffer_with(a.address);
        EXPECT_EQ(kit::call_guarded([&] {
                      library.PElectro(nullptr, window.handle(), 9, without_handle.ref());
                  }).outcome,
                  a.outcome);
        const auto messages = window.messages();
        // One message in all three rounds means that the request went out and neither a text nor a
        // buffer return followed. The assertion also guards the access to element 0 below.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].message, WX_MSG_GET_BUFFER);
        EXPECT_TRUE(
            kit::finishes_on_other_thread([&] { library.GetCompo(catalogue.value, 400, 9, 0); }));
    }
}

}  // namespace
