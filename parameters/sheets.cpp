#include "parameters/sheets.h"

#include "frame/texts.h"

namespace wx::sheets {

namespace {

constexpr Accepted kPositive{0.0, false, false, 0.0};
constexpr Accepted kNonNegative{0.0, true, false, 0.0};
constexpr Accepted kPercent{0.0, false, true, 100.0};
constexpr Accepted kCoupling{0.0, false, true, 1.0};

constexpr auto E = Notation::Engineering;
constexpr auto P = Notation::Plain;

// Kind 0, simple inductor.
constexpr Parameter kSimpleInductor[] = {
    {10, u"1m", 0.001, 11, E, kPositive},  // inductance, H
    {12, u"0", 0.0, 13, E, kNonNegative},  // power rating, W
    {14, u"0", 0.0, 15, P, kNonNegative},  // temperature coefficient, ppm
};

// Kind 1, variable inductor: a rating of 0 is replaced (by "0" again).
constexpr Parameter kVariableInductor[] = {
    {10, u"1m", 0.001, 11, E, kPositive},  // inductance, H
    {12, u"0", 0.0, 13, E, kPositive},     // power rating, W
    {14, u"0", 0.0, 15, P, kNonNegative},  // temperature coefficient, ppm
    {16, u"50", 50.0, 17, P, kPercent},    // medium setting, %
};

// Kind 2, mains transformer.
constexpr Parameter kMainsTransformer[] = {
    {18, u"220", 220.0, 19, E, kPositive},  // primary voltage, V
    {20, u"12", 12.0, 19, E, kPositive},    // secondary voltage, V
    {21, u"12", 12.0, 21, E, kPositive},    // rated volt-amperes, VA
    {22, u"50", 50.0, 23, P, kPositive},    // mains frequency, Hz
};

// Kinds 3 and 4, coupled inductors with winding resistances.
constexpr Parameter kCoupledTransformer[] = {
    {24, u"1m", 0.001, 11, E, kPositive},  // primary inductance L1, H
    {25, u"1m", 0.001, 11, E, kPositive},  // secondary inductance L2, H
    {26, u"", 0.98, 27, P, kCoupling},     // coupling factor K
    {28, u"60", 60.0, 29, E, kPositive},   // primary resistance, ohm
    {30, u"60", 60.0, 29, E, kPositive},   // secondary resistance, ohm
};

// Kinds 5 and 6, iron core: the turns ratio comes before K.
constexpr Parameter kIronTransformer[] = {
    {24, u"1m", 0.001, 11, E, kPositive},  // primary inductance L1, H
    {25, u"1m", 0.001, 11, E, kPositive},  // secondary inductance L2, H
    {31, u"1", 1.0, 27, P, kPositive},     // turns ratio n2/n1
    {26, u"", 0.98, 27, P, kCoupling},     // coupling factor K
    {28, u"60", 60.0, 29, E, kPositive},   // primary resistance, ohm
    {30, u"60", 60.0, 29, E, kPositive},   // secondary resistance, ohm
};

constexpr Sheet kSheets[] = {
    {kSimpleInductor},        {kVariableInductor},   {kMainsTransformer},
    {kCoupledTransformer},    {kCoupledTransformer}, {kIronTransformer, true},
    {kIronTransformer, true},
};

}  // namespace

const Sheet* sheet_for_kind(std::int32_t kind) {
    if (kind < 0 || kind > 6) return nullptr;
    return &kSheets[kind];
}

std::u16string default_text(const Parameter& parameter) {
    if (parameter.default_value.empty()) return coupling_default();
    return std::u16string(parameter.default_value);
}

std::u16string default_text(const Parameter& parameter, char16_t separator) {
    if (parameter.default_value.empty()) return coupling_default(separator);
    return std::u16string(parameter.default_value);
}

}  // namespace wx::sheets
