/*
 * Turns a component's settings into one fixed array of doubles, either by converting its texts or
 * by copying numbers from the host. Both ways start from an all-zero array, so entries left
 * unfilled read as 0.
 */
#include "model/expansion_values.h"

#include <atomic>
#include <cmath>

#include "frame/failure.h"
#include "parameters/sheets.h"

namespace wx::model {

std::optional<int> kind_of(double p0) {
    // 2.5 and NaN match no kind, while -0.0 matches kind 0.
    for (int kind = 0; kind <= 6; ++kind)
        if (p0 == static_cast<double>(kind)) return kind;
    return std::nullopt;
}

ParameterValues values_from_texts(const ComponentRecord& component, StrVakToFloatFn read) {
    ParameterValues p{};
    p[0] = static_cast<double>(component.Kind);
    for (std::size_t i = 0; i < kValueTexts; ++i) {
        const std::u16string_view text = area_text(component.ValueText[i]);
        // The extra unit leaves room for the NUL when a text fills its whole area.
        WxChar terminated[kValueTextUnits + 1];
        for (std::size_t u = 0; u < text.size(); ++u) terminated[u] = text[u];
        terminated[text.size()] = 0;
        const double value = read(terminated);
        p[1 + i] = std::isnan(value) ? 0.0 : value;
    }
    return p;
}

ParameterValues values_from_given(const HostArrayByValue<const double>& given) {
    ParameterValues p{};
    p[0] = given.at(0);
    const std::optional<int> kind = kind_of(p[0]);
    // P[0] goes back unchanged, with zeros behind it.
    if (!kind) return p;
    const std::size_t count = 1 + sheets::sheet_for_kind(*kind)->parameters.size();
    // A sheet with 3 parameters needs 4 elements, P[0] included.
    require(given.size() >= static_cast<std::int64_t>(count));
    for (std::size_t k = 1; k < count; ++k) p[k] = given.at(static_cast<std::int64_t>(k));
    return p;
}

GivenValuesHold::GivenValuesHold(const double* first) {
    if (first == nullptr) return;
    require_array_address(first);
    // The header belongs to the host's array even though its elements are
    // only read here.
    auto* header = const_cast<WxArrayHeader*>(array_header(first));
    std::atomic_ref<std::int32_t> count(header->RefCount);
    // ref_count_ stays null here, so the destructor takes nothing off.
    if (count.load() < 0) return;
    count.fetch_add(1);
    ref_count_ = &header->RefCount;
}

GivenValuesHold::~GivenValuesHold() {
    if (ref_count_ != nullptr) std::atomic_ref<std::int32_t>(*ref_count_).fetch_sub(1);
}

}  // namespace wx::model
