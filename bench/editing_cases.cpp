// The exports that run when the user places, edits and prints parts:
// InitParCompo before a simulation, the parameter sheets and their check,
// the catalogue and the printed listing; and their floors, each a plain
// copy under the floors' lock of what the export delivered.
#include <cstring>
#include <functional>
#include <memory>

#include "cases.h"

namespace bench {

namespace {

constexpr std::int32_t kTextCapacity = 1024;

// The text that a text floor copies, set by its batch before the calls.
std::u16string floor_text;

// Has the signature of GetValCompo so that sheet_call can bind either one. Kind and language are
// ignored, since the text to deliver was already chosen through floor_text.
void floor_text_export(WxChar* out, int32_t capacity, int32_t, uint16_t) {
    EnterCriticalSection(&floor_lock);
    copy_text(floor_text, out, capacity);
    LeaveCriticalSection(&floor_lock);
}

// The same copy behind GetCompo's signature, for catalogue_call.
void floor_catalogue(WxChar* out, int32_t capacity, uint16_t, uint16_t) {
    EnterCriticalSection(&floor_lock);
    copy_text(floor_text, out, capacity);
    LeaveCriticalSection(&floor_lock);
}

using SheetFn = decltype(::GetValCompo)*;
using CatalogueFn = decltype(::GetCompo)*;

// One call of a text export on the host's buffer, with its other arguments
// bound.
using TextCall = std::function<void(WxChar*, int32_t)>;

// Binding a null export is harmless here because the pointer is only called when the lambda runs,
// and text_case marks such a case absent.
TextCall sheet_call(SheetFn fn, std::int32_t kind, std::uint16_t language) {
    return
        [fn, kind, language](WxChar* out, int32_t capacity) { fn(out, capacity, kind, language); };
}

TextCall catalogue_call(CatalogueFn fn, std::uint16_t language) {
    return [fn, language](WxChar* out, int32_t capacity) { fn(out, capacity, language, 0); };
}

// A text export called on a buffer that the host fills before each call
// (with the entered values for the check, empty for the others).
Case text_case(std::string name, bool absent, TextCall subject, TextCall floor,
               std::u16string input) {
    // The buffer is shared by the lambdas below and lives as long as any of them, so the case can
    // be copied and run after this function returns.
    auto buffer = std::make_shared<std::vector<WxChar>>(kTextCapacity, 0);
    // The input is written again before each call because the export leaves its answer in the same
    // buffer; without this a second call would read the first one's output. The copy takes the
    // terminator along, so an empty input still resets the first unit. Input and terminator must
    // fit in kTextCapacity units. Subject and floor both pay for this copy, so it weighs on both
    // times.
    const auto call = [buffer, input](const TextCall& fn) {
        std::memcpy(buffer->data(), input.c_str(), (input.size() + 1) * sizeof(WxChar));
        fn(buffer->data(), kTextCapacity);
    };
    // The export runs once while the case is being built, and its answer becomes the text that the
    // floor copies. For an absent export this stays empty.
    auto expected = std::make_shared<std::u16string>();
    if (!absent) {
        call(subject);
        *expected = text_of(buffer->data());
    }
    Case c;
    c.name = std::move(name);
    c.absent = absent;
    c.subject = [call, subject](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) call(subject);
    };
    // floor_text is shared by all text cases, so each floor batch sets it again before its loop.
    // The assignment is inside the timed batch but happens once per batch, not once per call.
    c.floor = [call, floor, expected](std::int64_t n) {
        floor_text = *expected;
        for (std::int64_t i = 0; i < n; ++i) call(floor);
    };
    // The export is called afresh and compared with the floor's copy of the answer kept at
    // construction, so an export whose answer changes from call to call is reported too.
    c.disagreement = [call, subject, floor, expected, buffer]() -> std::string {
        call(subject);
        const std::u16string library = text_of(buffer->data());
        floor_text = *expected;
        call(floor);
        const std::u16string copied = text_of(buffer->data());
        if (library == copied) return "";
        return "library " + quoted(library) + ", floor " + quoted(copied);
    };
    return c;
}

// The listing's lines as the library delivers them; line 9 ends it.
constexpr std::int32_t kListingCalls = 10;
// Set from the case's own lines before floor_print runs, as floor_text is for the text floors.
std::vector<std::u16string> floor_lines;

uint8_t floor_print(uint64_t, WxChar* Line, int32_t Capacity, int32_t LineIndex, uint16_t, uint64_t,
                    double* HeadingMark, double* SecondMark, uint8_t* ListingEnd) {
    EnterCriticalSection(&floor_lock);
    // A negative index turns into a huge unsigned one and so takes the ending branch, like an
    // index past the last line. That branch leaves the line and both marks as the previous call
    // set them.
    const auto index = static_cast<std::size_t>(LineIndex);
    if (index < floor_lines.size()) {
        copy_text(floor_lines[index], Line, Capacity);
        *HeadingMark = LineIndex == 0 ? -1.0 : 0.0;
        *SecondMark = -1.0;
        *ListingEnd = 0;
    } else {
        *ListingEnd = 1;
    }
    LeaveCriticalSection(&floor_lock);
    return 0;
}

using PrintFn = decltype(::PrintCompo)*;

// The state that a host keeps between the calls of a listing. It is not cleared between calls, so
// what a call leaves untouched is still there for the next.
struct Listing {
    std::vector<WxChar> line = std::vector<WxChar>(kTextCapacity, 0);
    double heading = 0, second = 0;
    std::uint8_t end = 0;
    std::string seen;  // every line and mark of the last listing
};

// Makes all ten calls even after the end is flagged, so subject and floor do the same number.
// Recording is switched on only for the comparison, because building the strings would swamp the
// times.
void print_listing(Listing& l, PrintFn fn, bool record) {
    l.seen.clear();
    for (std::int32_t i = 0; i < kListingCalls; ++i) {
        fn(0, l.line.data(), kTextCapacity, i, kEnglish, 0, &l.heading, &l.second, &l.end);
        if (record)
            l.seen += quoted(text_of(l.line.data())) + " " + std::to_string(l.heading) + " " +
                      std::to_string(l.second) + " " + std::to_string(l.end) + "\n";
    }
}

Case listing_case(Host& h) {
    const PrintFn subject = h.library.PrintCompo;
    auto listing = std::make_shared<Listing>();
    auto lines = std::make_shared<std::vector<std::u16string>>();
    // Collects the lines the floor will deliver. The end flag is cleared before each call so that
    // an old value cannot stop the loop, and the text of the call that raises it is not kept: an
    // end at index 9 leaves nine lines, 0 to 8.
    if (subject != nullptr) {
        for (std::int32_t i = 0; i < kListingCalls; ++i) {
            listing->end = 0;
            subject(0, listing->line.data(), kTextCapacity, i, kEnglish, 0, &listing->heading,
                    &listing->second, &listing->end);
            if (listing->end != 0) break;
            lines->push_back(text_of(listing->line.data()));
        }
    }
    Case c;
    c.name = "PrintCompo, whole listing (10 calls)";
    c.absent = subject == nullptr;
    c.subject = [listing, subject](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) print_listing(*listing, subject, false);
    };
    c.floor = [listing, lines](std::int64_t n) {
        floor_lines = *lines;
        for (std::int64_t i = 0; i < n; ++i) print_listing(*listing, floor_print, false);
    };
    // Compares text, both marks and the end flag of every call. The marks in floor_print are
    // constants, not copies, so this is where they are held against the library's.
    c.disagreement = [listing, lines, subject]() -> std::string {
        print_listing(*listing, subject, true);
        const std::string library = listing->seen;
        floor_lines = *lines;
        print_listing(*listing, floor_print, true);
        if (library == listing->seen) return "";
        return "library:\n" + library + "floor:\n" + listing->seen;
    };
    return c;
}

// One component to expand, from its value texts or from the host's values.
struct Expansion {
    // given has 21 places: the kind at index 0, then up to 20 values.
    kit::CountedArray<ComponentRecord> components{1};
    kit::CountedArray<ElementRecord> elements{16};
    kit::CountedArray<double> given{21};
    std::uint16_t slot = 0, counter = 0;
};

using ExpandFn = decltype(::InitParCompo)*;

// The slots that the library wrote, which the floor copies.
std::vector<ElementRecord> floor_slots;

// Copies the kept records to the slot that SlotIndex names, then leaves SlotIndex on the last one
// written and adds their number to ElementCounter. Three records from slot 0 with counter 0 give
// slot 2 and counter 3. floor_slots must hold at least one record, or the slot would wrap below
// zero; expansion_case keeps slot + 1 records, so it does.
uint8_t floor_expand(uint64_t, uint16_t, uint16_t* SlotIndex, ComponentRecord* const*,
                     ElementRecord* const* Elements, uint64_t, uint16_t* ElementCounter, uint64_t,
                     uint16_t, double*, uint8_t) {
    EnterCriticalSection(&floor_lock);
    const std::size_t n = floor_slots.size();
    std::memcpy(*Elements + *SlotIndex, floor_slots.data(), n * sizeof(ElementRecord));
    *ElementCounter = static_cast<std::uint16_t>(*ElementCounter + n);
    *SlotIndex = static_cast<std::uint16_t>(*SlotIndex + n - 1);
    LeaveCriticalSection(&floor_lock);
    return 1;
}

// Slot and counter are both input and output, so they go back to 0 before each call; otherwise the
// floor would write further along the array each time and run past its 16 elements. The last
// argument is 0 for the value texts and 1 for the given values.
void expand(Expansion& x, ExpandFn fn, bool from_texts) {
    x.slot = 0;
    x.counter = 0;
    fn(0, 0, &x.slot, x.components.ref(), x.elements.ref(), 0, &x.counter, 0, kEnglish,
       x.given.data(), from_texts ? 0 : 1);
}

// Takes the raw bytes of all 16 elements, not just the written ones, so a write to a slot that
// should stay untouched shows up as a difference.
std::string expansion_outputs(const Expansion& x) {
    return std::string(reinterpret_cast<const char*>(x.elements.data()),
                       x.elements.size() * sizeof(ElementRecord)) +
           "slot " + std::to_string(x.slot) + " counter " + std::to_string(x.counter);
}

// Fills both the value texts and the given values whichever is asked for; from_texts only decides
// the flag that expand passes on.
Case expansion_case(Host& h, std::string name, std::uint16_t kind,
                    std::vector<std::u16string> texts, std::vector<double> values,
                    bool from_texts) {
    const ExpandFn subject = h.library.InitParCompo;
    auto x = std::make_shared<Expansion>();
    ComponentRecord& c0 = x->components[0];
    c0 = kit::patterned<ComponentRecord>();
    c0.ModelTag = 0x0BADF00D;
    c0.Kind = kind;
    for (std::size_t i = 0; i < 20; ++i)
        kit::set_area_text(c0.ValueText[i], i < texts.size() ? texts[i] : u"");
    // Values move up by one to make room for the kind. With kind 0 and values 0.001, 0, 0,
    // given[1] is 0.001, given[3] is the last value and given[4] onwards are 0.
    for (std::size_t i = 0; i < x->given.size(); ++i)
        x->given[i] = i == 0 ? kind : i <= values.size() ? values[i - 1] : 0;
    auto written = std::make_shared<std::vector<ElementRecord>>();
    // Runs the export once to learn which records the floor must copy. The slot index comes back
    // as the last slot written, so its value plus one is the number of records: slot 1 means two.
    if (subject != nullptr) {
        expand(*x, subject, from_texts);
        written->assign(x->elements.data(), x->elements.data() + x->slot + 1);
    }
    Case c;
    c.name = std::move(name);
    c.absent = subject == nullptr;
    c.subject = [x, subject, from_texts](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) expand(*x, subject, from_texts);
    };
    c.floor = [x, written, from_texts](std::int64_t n) {
        floor_slots = *written;
        for (std::int64_t i = 0; i < n; ++i) expand(*x, floor_expand, from_texts);
    };
    c.disagreement = [x, written, subject, from_texts]() -> std::string {
        // Both runs start from the same patterned elements. Without the second refill below, the
        // floor would inherit the library's records and a slot it failed to write would go
        // unnoticed.
        for (std::size_t i = 0; i < x->elements.size(); ++i)
            x->elements[i] = kit::patterned<ElementRecord>();
        expand(*x, subject, from_texts);
        const std::string library = expansion_outputs(*x);
        for (std::size_t i = 0; i < x->elements.size(); ++i)
            x->elements[i] = kit::patterned<ElementRecord>();
        floor_slots = *written;
        expand(*x, floor_expand, from_texts);
        return library == expansion_outputs(*x) ? "" : "the written elements differ";
    };
    return c;
}

}  // namespace

// Builds the cases in the order in which they are reported. Building runs each export that is
// present, so the library must already be connected through Host.
std::vector<Case> editing_cases(Host& h) {
    // A simple inductor of 1 mH, and a transformer with iron core: 10 mH
    // and 2.5 mH, turns ratio 0.5, coupling 0.98, windings of 60 ohm.
    const std::vector<std::u16string> inductor_texts = {u"1m", u"0", u"0"};
    const std::vector<double> inductor_values = {0.001, 0, 0};
    const std::vector<std::u16string> iron_texts = {u"10m", u"2.5m", u"0.5", u"0.98", u"60", u"60"};
    // The same quantities as iron_texts, in the same order, so the two ways of expanding kind 6
    // start from equal inputs.
    const std::vector<double> iron_values = {0.01, 0.0025, 0.5, 0.98, 60, 60};

    std::vector<Case> cases;
    cases.push_back(expansion_case(h, "InitParCompo kind 0, value texts", 0, inductor_texts,
                                   inductor_values, true));
    cases.push_back(expansion_case(h, "InitParCompo kind 0, GivenValues", 0, inductor_texts,
                                   inductor_values, false));
    cases.push_back(
        expansion_case(h, "InitParCompo kind 6, value texts", 6, iron_texts, iron_values, true));
    cases.push_back(
        expansion_case(h, "InitParCompo kind 6, GivenValues", 6, iron_texts, iron_values, false));

    const SheetFn check = h.library.CtlValCompo;
    // The entered values go in through the buffer, each one closed by a semicolon, and the check's
    // answer replaces them there.
    const auto check_case = [&](std::string name, std::int32_t kind, std::u16string entered) {
        cases.push_back(text_case(std::move(name), check == nullptr,
                                  sheet_call(check, kind, kEnglish),
                                  sheet_call(floor_text_export, kind, kEnglish), entered));
    };
    check_case("CtlValCompo kind 0", 0, u"0.001;2.5;0;");
    check_case("CtlValCompo kind 5", 5, u"10m;2.5m;0.5;0.98;60;60;");

    const SheetFn sheet = h.library.GetValCompo;
    for (std::int32_t kind : {0, 6})
        cases.push_back(text_case("GetValCompo kind " + std::to_string(kind), sheet == nullptr,
                                  sheet_call(sheet, kind, kEnglish),
                                  sheet_call(floor_text_export, kind, kEnglish), u""));

    const CatalogueFn catalogue = h.library.GetCompo;
    const auto catalogue_case = [&](std::string name, std::uint16_t language) {
        cases.push_back(text_case(std::move(name), catalogue == nullptr,
                                  catalogue_call(catalogue, language),
                                  catalogue_call(floor_catalogue, language), u""));
    };
    catalogue_case("GetCompo, English", kEnglish);
    catalogue_case("LocalText via GetCompo, French", 12);
    catalogue_case("LocalText via GetCompo, Japanese", 17);
    cases.push_back(listing_case(h));
    return cases;
}

}  // namespace bench
