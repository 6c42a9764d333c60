// The parameter values of a component for its expansion: P[0] the kind,
// P[1 + i] parameter i of the kind's sheet, read from the component's value
// texts or copied from the array the host hands in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "frame/host_views.h"
#include "frame/siblings.h"
#include "wexlon.h"

namespace wx::model {

inline constexpr std::size_t kValueTexts = 20;
inline constexpr std::size_t kValueTextUnits =
    sizeof(ComponentRecord::ValueText[0]) / sizeof(WxChar);
using ParameterValues = std::array<double, 1 + kValueTexts>;

// P[0] compared exactly with the kinds 0 to 6; none for any other value.
std::optional<int> kind_of(double p0);

// P[0] is the component's Kind; every value text goes to the value library
// NUL-terminated and at most 16 units long, and a text it cannot read counts
// as 0.
ParameterValues values_from_texts(const ComponentRecord& component, StrVakToFloatFn read);

// Copies P[0] and, for a kind 0 to 6, the kind's parameters; the host's
// array must hold them all.
ParameterValues values_from_given(const HostArrayByValue<const double>& given);

// The host hands its array over by value: for the length of the call it
// holds one more reference to it, and gives it back on every way out. A
// negative count marks an array the host never frees, and stays as it is.
class GivenValuesHold {
public:
    explicit GivenValuesHold(const double* first);
    ~GivenValuesHold();
    GivenValuesHold(const GivenValuesHold&) = delete;
    GivenValuesHold& operator=(const GivenValuesHold&) = delete;

private:
    std::int32_t* ref_count_ = nullptr;
};

}  // namespace wx::model
