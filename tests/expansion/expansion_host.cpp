/*
 * Records what the library passes to its number reader, and builds and unpacks the data of an
 * expansion call. Host::connect must come before Host::expand, as it gives the library the module
 * that holds the reader. When that module is the test program, each text converted arrives in the
 * exported function here, which stores it with the watched array's reference count. A test clears
 * or arms these records before the call and reads them afterwards, all under one mutex.
 */
#include "expansion_host.h"

#include <windows.h>

#include <cmath>
#include <cwchar>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

namespace expansion {

namespace {

// Guards the three variables below, which the exported reader and the test's own accessors share.
std::mutex reader_mutex;
std::vector<std::u16string> texts;
const double* watched = nullptr;
std::int32_t seen_ref_count = 0;

}  // namespace

}  // namespace expansion

// C linkage keeps the exported name undecorated, so that it can be found by that exact name.
extern "C" __declspec(dllexport) double StrVakToFloat(const WxChar* text) {
    using namespace expansion;
    const std::lock_guard<std::mutex> hold(reader_mutex);
    texts.emplace_back(text);
    // The header lies directly before the first element, so stepping back by its size reaches the
    // count as it stands during the call.
    if (watched != nullptr)
        seen_ref_count =
            reinterpret_cast<const WxArrayHeader*>(reinterpret_cast<const unsigned char*>(watched) -
                                                   sizeof(WxArrayHeader))
                ->RefCount;
    // Handled apart because wcstod stops at once on an empty text, which would satisfy the end
    // check below and count as 0.
    if (text[0] == 0) return std::numeric_limits<double>::quiet_NaN();
    // Widened unit by unit: wchar_t is wider than UTF-16 outside Windows.
    const std::u16string_view units(text);
    const std::wstring wide(units.begin(), units.end());
    wchar_t* end = nullptr;
    const double value = std::wcstod(wide.c_str(), &end);
    // The whole text must be consumed: "12x" stops at the "x" and gives NaN, not 12.
    return *end == 0 ? value : std::numeric_limits<double>::quiet_NaN();
}

namespace expansion {

const kit::ByteRanges& element_fields() {
    // Start and one past the end of each run: the last is ten doubles, 72 + 80 = 152. The gaps
    // between runs are bytes that must stay unchanged.
    static const kit::ByteRanges ranges = {
        {0, 6}, {8, 20}, {24, 31}, {36, 43}, {44, 48}, {72, 152},
    };
    return ranges;
}

WxHandle value_reader_stand_in() { return GetModuleHandleW(nullptr); }

std::vector<std::u16string> texts_read() {
    // The copy is made under the lock, so the caller's list does not change with later calls.
    const std::lock_guard<std::mutex> hold(reader_mutex);
    return texts;
}

void forget_texts_read() {
    const std::lock_guard<std::mutex> hold(reader_mutex);
    texts.clear();
}

// The array must stay alive while it is watched, because every reader call looks at its header.
// Pass null to stop.
void watch_ref_count(const double* first) {
    const std::lock_guard<std::mutex> hold(reader_mutex);
    watched = first;
    seen_ref_count = 0;
}

std::int32_t ref_count_seen() {
    const std::lock_guard<std::mutex> hold(reader_mutex);
    return seen_ref_count;
}

std::unique_ptr<kit::CountedArray<double>> given_values(const std::vector<double>& values,
                                                        std::int32_t ref_count) {
    // The count is set in the header at construction, so a test can compare it after the call.
    auto array = std::make_unique<kit::CountedArray<double>>(values.size(), 0, ref_count);
    for (std::size_t i = 0; i < values.size(); ++i) (*array)[i] = values[i];
    return array;
}

std::unique_ptr<kit::CountedArray<ComponentRecord>> components(std::size_t count,
                                                               std::uint16_t kind) {
    auto array = std::make_unique<kit::CountedArray<ComponentRecord>>(count);
    for (std::size_t i = 0; i < count; ++i) {
        (*array)[i].ModelTag = kOwnTag;
        (*array)[i].Kind = kind;
    }
    return array;
}

Fields fields_of(const ElementRecord& e) {
    // Starts from zeros, so no indeterminate value can enter a comparison.
    Fields f{};
    f.model_tag = e.ModelTag;
    f.type = e.ElementType;
    f.component = e.ComponentIndex;
    f.control_offset = e.ControlOffset;
    f.number = e.ElementNumber;
    f.terminal_count = e.TerminalCount;
    f.link_tag[0] = e.Term0LinkTag;
    f.link_tag[1] = e.Term1LinkTag;
    f.link_number[0] = e.Term0LinkNumber;
    f.link_number[1] = e.Term1LinkNumber;
    f.link_terminal[0] = e.Term0LinkTerminal;
    f.link_terminal[1] = e.Term1LinkTerminal;
    f.pin[0] = e.Term0Pin;
    f.pin[1] = e.Term1Pin;
    for (int v = 0; v < 10; ++v) f.values[v] = e.Values[v];
    return f;
}

void PrintTo(const Fields& f, std::ostream* out) {
    *out << std::hex << "{tag 0x" << f.model_tag << std::dec << ", type " << f.type
         << ", component " << f.component << ", control " << f.control_offset << ", number "
         << f.number << ", terminals " << f.terminal_count;
    for (int t = 0; t < 2; ++t)
        *out << ", t" << t << " pin " << f.pin[t] << " -> (0x" << std::hex << f.link_tag[t]
             << std::dec << ", " << f.link_number[t] << ", " << int{f.link_terminal[t]} << ")";
    // Seventeen significant digits tell any two different doubles apart, which the exact
    // comparisons need in a failure message.
    out->precision(17);
    *out << ", values";
    for (double v : f.values) *out << ' ' << v;
    *out << '}';
}

void Host::connect(WxHandle value_module) {
    kit::CountedArray<HostModuleEntry> modules(2);
    modules[0] = kit::module_entry(u"host.exe", 1);
    modules[1] = kit::module_entry(u"valconv.dll", reinterpret_cast<std::uint64_t>(value_module));
    library.PElectro(nullptr, window.handle(), 9, modules.ref());
}

std::uint8_t Host::expand(Call& c) const {
    // Slot and counter go by address, so the library's updates land in the Call and can carry on
    // into a next expansion.
    return library.InitParCompo(0x1111, c.component, &c.slot, c.components, c.elements, 0x6666,
                                &c.counter, 0x8888, c.language, c.given, c.values_given);
}

}  // namespace expansion
