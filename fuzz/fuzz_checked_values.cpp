// CtlValCompo's two properties over generated value lists (numbers in
// engineering and plain notation, both decimal separators, values near and
// beyond the double's range, junk), for every kind:
//  - every entry it writes back is a number: what the value library reads
//    at an engineering position, a plain decimal number in the user's
//    separator at a plain one, finite either way;
//  - checking its own output changes nothing;
//  - InitParCompo of the checked list yields only finite element values,
//    with the numbers given, and from the value texts under a decimal
//    point (the value library reads a point only); windings so large that
//    an element value overflows raise the failure instead.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "valconv_procs.h"

namespace {

// The notation of each position, by kind: engineering (through the value
// library) or plain.
const std::vector<std::vector<bool>> kPlainPositions = {
    {false, false, true},
    {false, false, true, true},
    {false, false, false, true},
    {false, false, true, false, false},
    {false, false, true, false, false},
    {false, false, true, true, false, false},
    {false, false, true, true, false, false},
};

std::u16string digits(FuzzedDataProvider& in, std::size_t most) {
    std::u16string text;
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, most);
    for (std::size_t i = 0; i < n; ++i)
        text += static_cast<char16_t>(u'0' + in.ConsumeIntegralInRange<int>(0, 9));
    return text;
}

std::u16string number(FuzzedDataProvider& in, char16_t separator, bool suffix) {
    std::u16string text;
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) text += in.ConsumeBool() ? u'-' : u'+';
    text += digits(in, 4);
    if (in.ConsumeBool()) text += separator + digits(in, 6);
    if (in.ConsumeBool()) {
        text += in.ConsumeBool() ? u'e' : u'E';
        if (in.ConsumeBool()) text += u'-';
        text += std::u16string(in.ConsumeBool() ? u"30" : u"") + digits(in, 2);
    }
    static const char16_t* kSuffixes[] = {u"f", u"p", u"n",   u"u", u"m",
                                          u"k", u"M", u"meg", u"G", u"T"};
    if (suffix && in.ConsumeBool()) text += kSuffixes[in.ConsumeIntegralInRange<int>(0, 9)];
    return text;
}

std::u16string entry(FuzzedDataProvider& in, char16_t separator) {
    static const char16_t* kSpecial[] = {u"0",    u"-1",      u"1e308", u"1e-308", u"1e-320",
                                         u"inf",  u"x",       u"",      u"1",      u"0.98",
                                         u"0,98", u"1.8e308", u"100",   u"1n",     u"1T"};
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
            return kSpecial[in.ConsumeIntegralInRange<int>(0, 14)];
        case 1: {
            std::u16string junk = fuzz::units(in, 12);
            std::erase(junk, u';');
            std::erase(junk, u'\0');
            return junk;
        }
        case 2:
            return number(in, separator, false);
        default:
            return number(in, u'.', true);
    }
}

std::vector<std::u16string> split(const std::u16string& list) {
    std::vector<std::u16string> entries;
    std::size_t at = 0;
    for (std::size_t end; (end = list.find(u';', at)) != std::u16string::npos; at = end + 1)
        entries.push_back(list.substr(at, end - at));
    return entries;
}

// A plain decimal number in the separator's notation, and its value.
bool plain_number(const std::u16string& text, char16_t separator, double& value) {
    std::string ascii;
    std::size_t i = 0, mantissa = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ascii += static_cast<char>(text[i++]);
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++mantissa)
        ascii += static_cast<char>(text[i]);
    if (i < text.size() && text[i] == separator)
        for (ascii += '.', ++i; i < text.size() && text[i] >= u'0' && text[i] <= u'9';
             ++i, ++mantissa)
            ascii += static_cast<char>(text[i]);
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ascii += static_cast<char>(text[i++]);
        std::size_t exponent = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++exponent)
            ascii += static_cast<char>(text[i]);
        if (exponent == 0) return false;
    }
    if (i != text.size()) return false;
    value = std::strtod(ascii.c_str(), nullptr);
    return true;
}

std::u16string check(kit::Library& lib, const std::u16string& list, std::int32_t kind) {
    std::vector<WxChar> buffer(list.begin(), list.end());
    buffer.resize(list.size() + 400, 0);
    const auto capacity = static_cast<std::int32_t>(buffer.size());
    fuzz::expect(!fuzz::raises([&] { lib.CtlValCompo(buffer.data(), capacity, kind, 9); }),
                 "a complete list failed");
    return fuzz::written_text(buffer.data(), capacity);
}

void expect_finite_elements(const fuzz::ExactArray<ElementRecord>& elements, const char* what) {
    for (std::size_t e = 0; e < elements.size(); ++e)
        for (double v : elements[e].Values) fuzz::expect(std::isfinite(v), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    const auto kind = in.ConsumeIntegralInRange<std::int32_t>(0, 6);
    const char16_t separator = in.ConsumeBool() ? u',' : u'.';
    wx::native::set_decimal_separator(separator);
    const std::vector<bool>& plain = kPlainPositions[static_cast<std::size_t>(kind)];
    std::u16string entered;
    for (std::size_t i = 0; i < plain.size(); ++i) entered += entry(in, separator) + u";";

    const std::u16string checked = check(lib, entered, kind);
    fuzz::expect(check(lib, checked, kind) == checked, "checking the checked list changed it");

    const std::vector<std::u16string> entries = split(checked);
    fuzz::expect(entries.size() == plain.size(), "the checked list lost or gained an entry");
    std::vector<double> given = {static_cast<double>(kind)};
    for (std::size_t i = 0; i < plain.size(); ++i) {
        double value = 0;
        if (plain[i]) {
            fuzz::expect(plain_number(entries[i], separator, value),
                         "a plain entry written back is no plain number");
        } else {
            value = valconv_StrVakToFloat(entries[i].c_str());
        }
        fuzz::expect(std::isfinite(value), "an entry written back is not a finite number");
        given.push_back(value);
    }

    fuzz::ExactArray<double> values(given.size(), static_cast<std::int64_t>(given.size()));
    for (std::size_t i = 0; i < given.size(); ++i) values[i] = given[i];
    fuzz::ExactArray<ComponentRecord> parts(1, 1);
    std::memset(static_cast<void*>(&parts[0]), 0, sizeof(ComponentRecord));
    parts[0].Kind = static_cast<std::uint16_t>(kind);
    fuzz::ExactArray<ElementRecord> elements(8, 8);
    std::memset(static_cast<void*>(elements.data()), 0, 8 * sizeof(ElementRecord));
    // Windings near the double's limit can make an element value (L1 + M)
    // that no double holds: that is the failure, and only there.
    bool extreme = false;
    for (double v : given) extreme = extreme || std::fabs(v) > 1e150;
    std::uint16_t slot = 0, counter = 0;
    const bool raised = fuzz::raises([&] {
        lib.InitParCompo(0, 0, &slot, parts.ref(), elements.ref(), 0, &counter, 0, 9, values.data(),
                         1);
    });
    fuzz::expect(!raised || extreme, "InitParCompo of a checked list failed");
    expect_finite_elements(elements, "a checked list given as numbers made a non-finite element");

    bool texts_fit = true;
    for (const auto& e : entries) texts_fit = texts_fit && e.size() <= 16;
    if (separator != u'.' || !texts_fit) return 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        kit::set_area_text(parts[0].ValueText[i], entries[i]);
    std::memset(static_cast<void*>(elements.data()), 0, 8 * sizeof(ElementRecord));
    slot = 0;
    counter = 0;
    const bool raised_from_texts = fuzz::raises([&] {
        lib.InitParCompo(0, 0, &slot, parts.ref(), elements.ref(), 0, &counter, 0, 9, nullptr, 0);
    });
    fuzz::expect(raised_from_texts == raised, "the value texts and the numbers disagree");
    expect_finite_elements(elements, "checked value texts made a non-finite element");
    return 0;
}
