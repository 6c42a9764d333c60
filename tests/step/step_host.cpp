#include "step_host.h"

#include <gtest/gtest.h>

namespace steptest {

namespace {

// The elements the header claims; tests only ever claim fewer than there are.
template <class T>
std::size_t claimed(const kit::CountedArray<T>& array) {
    return array.header()->Count < 0 ? 0 : static_cast<std::size_t>(array.header()->Count);
}

template <class T>
std::vector<unsigned char> bytes_of(const kit::CountedArray<T>& array) {
    const auto* first = reinterpret_cast<const unsigned char*>(array.data()) - 16;
    return {first, first + 16 + claimed(array) * sizeof(T)};
}

void record_array(Writes& writes, const char* name, const std::vector<double>& before,
                  const kit::CountedArray<double>& after) {
    for (std::size_t i = 0; i < before.size(); ++i)
        if (std::memcmp(&before[i], &after[i], sizeof(double)) != 0)
            writes[std::string(name) + "[" + std::to_string(i) + "]"] = after[i];
}

std::vector<double> values_of(const kit::CountedArray<double>& array) {
    return {array.data(), array.data() + claimed(array)};
}

}  // namespace

void set_modules(kit::CountedArray<HostModuleEntry>& array, const std::vector<Module>& list) {
    EXPECT_LE(list.size(), kModuleSlots);
    array.claim_count(static_cast<std::int64_t>(list.size()));
    for (std::size_t i = 0; i < list.size() && i < kModuleSlots; ++i)
        array[i] = kit::module_entry(list[i].name, list[i].handle, list[i].flags);
}

StepHost::StepHost() {
    set_modules(modules, {{u"host.exe", 0x400000, 8}, {u"partmgr.dll", 0x500000, 8}, {u"", 0, 0}});
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = 0;
    blocks[kModeIndex] = 0;
    blocks[kSwitchIndex] = 0;
    for (std::size_t b = 0; b < kBranches; ++b) {
        solution[b] = 100.0 + static_cast<double>(b);
        previous[b] = 10.0 + static_cast<double>(b);
    }
    solution[kBranch] = 1.5;
    previous[kBranch] = 0.25;
    set_messages(u"", 200);
    simple_inductor(0.5, 10);
}

void StepHost::set_messages(std::u16string_view text, std::int32_t capacity) {
    messages_capacity = capacity;
    const std::size_t units = capacity < 0 ? 1 : static_cast<std::size_t>(capacity) + 1;
    messages_ = std::make_unique<kit::GuardedBuffer<WxChar>>(units);
    std::size_t i = 0;
    for (; i < text.size() && i + 1 < units; ++i) (*messages_)[i] = text[i];
    if (i < units) (*messages_)[i] = 0;
}

std::u16string StepHost::messages() const { return std::u16string(messages_->data()); }

void StepHost::simple_inductor(double inductance, double rating) {
    element() = kit::patterned<ElementRecord>();
    element().ElementType = 0;
    element().ComponentIndex = kComponent;
    element().Values[0] = inductance;
    element().Values[1] = rating;
    element().Values[2] = 150;  // temperature coefficient, not used here
    component() = kit::patterned<ComponentRecord>();
    component().Kind = 0;
    kit::set_area_text(component().NamePrefix, u"L");
    component().Number = 3;
    component().AdjustedValue = 0.75;
}

void StepHost::variable_inductor(double inductance, double rating, double medium) {
    simple_inductor(inductance, rating);
    element().ElementType = 1;
    element().Values[3] = medium;
    component().Kind = 1;
}

void StepHost::mains_transformer(double secondary, double rating, double frequency) {
    simple_inductor(0, 0);
    element().ElementType = 2;
    element().Values[0] = 230;
    element().Values[1] = secondary;
    element().Values[2] = rating;
    element().Values[3] = frequency;
    component().Kind = 2;
    kit::set_area_text(component().NamePrefix, u"TR");
    component().Number = 12;
}

void StepHost::switch_on(double adjusted) {
    blocks[kSwitchIndex] = 1;
    component().AdjustedValue = adjusted;
}

std::uint8_t StepHost::calc(std::uint16_t request, std::uint16_t language) {
    return calc_into(request, &result, &behaviour, messages_->data(), language);
}

std::uint8_t StepHost::calc_into(std::uint16_t request, double* result_at,
                                 std::uint16_t* behaviour_at, WxChar* messages_at,
                                 std::uint16_t language) {
    return library.CalCompo(request, components.ref(), elements.ref(), language, modules.ref(),
                            element_index, currents.ref(), voltages.ref(), result_at,
                            solution.ref(), branch, previous.ref(), 0xDEAD, time, 0xBEEF, time_step,
                            0xF00D, messages_at, messages_capacity, 0xCAFE, behaviour_at,
                            blocks.ref());
}

std::uint8_t StepHost::opera(OperatingRecord* record, std::uint16_t language) {
    return library.CalOpera(components.ref(), elements.ref(), 0xDEAD, 0xBEEF, language,
                            modules.ref(), element_index, 0xF00D, record, 1, 2, 3, 4, 5, 6,
                            blocks.ref());
}

Writes StepHost::writes_of(const std::function<void()>& call) {
    const auto components_before = bytes_of(components);
    const auto elements_before = bytes_of(elements);
    const auto modules_before = bytes_of(modules);
    const auto blocks_before = bytes_of(blocks);
    const auto solution_before = bytes_of(solution);
    const auto previous_before = bytes_of(previous);
    const auto currents_before = values_of(currents);
    const auto voltages_before = values_of(voltages);
    const double result_before = result;
    const std::uint16_t behaviour_before = behaviour;
    const std::size_t units =
        static_cast<std::size_t>(messages_capacity < 0 ? 0 : messages_capacity) + 1;
    const std::u16string messages_before(messages_->data(), units);

    call();

    EXPECT_EQ(bytes_of(components), components_before) << "the component records changed";
    EXPECT_EQ(bytes_of(elements), elements_before) << "the element records changed";
    EXPECT_EQ(bytes_of(modules), modules_before) << "the module list changed";
    EXPECT_EQ(bytes_of(blocks), blocks_before) << "the parameter blocks changed";
    EXPECT_EQ(bytes_of(solution), solution_before) << "the solution changed";
    EXPECT_EQ(bytes_of(previous), previous_before) << "the previous currents changed";
    Writes writes;
    record_array(writes, "Currents", currents_before, currents);
    record_array(writes, "Voltages", voltages_before, voltages);
    if (std::memcmp(&result, &result_before, sizeof result) != 0) writes["Result"] = result;
    if (behaviour != behaviour_before) writes["Behaviour"] = behaviour;
    if (std::u16string(messages_->data(), units) != messages_before) writes["Messages"] = 0;
    return writes;
}

}  // namespace steptest
