// What every expansion test needs: the library connected to a value reader,
// the host's arrays and variables of one InitParCompo call, and the fields
// of a written element in a comparable form.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kit.h"

namespace expansion {

// ModelTag of the components in these tests: the tag of the host's model
// family that computes the library's own elements.
inline constexpr std::uint32_t kOwnTag = 0x0BADF00D;

// The bytes of an element slot that the expansion writes.
const kit::ByteRanges& element_fields();

// The test program exports a value reader under the value library's name
// of the function, so that a test sees every text handed over. It reads
// plain decimal numbers; anything else is not a value (NaN).
WxHandle value_reader_stand_in();
std::vector<std::u16string> texts_read();
void forget_texts_read();
// The reference count of this array's header, as the reader saw it at its
// last call (0 when never called since the array was named).
void watch_ref_count(const double* first);
std::int32_t ref_count_seen();

// One call's arguments and the host variables it threads.
struct Call {
    std::uint16_t component = 0;
    std::uint16_t slot = 0;
    std::uint16_t counter = 0;
    ComponentRecord* const* components = nullptr;
    ElementRecord* const* elements = nullptr;
    double* given = nullptr;
    std::uint8_t values_given = 1;
    std::uint16_t language = 9;
};

// GivenValues as the host builds them: P[0] the kind, then the parameters.
std::unique_ptr<kit::CountedArray<double>> given_values(const std::vector<double>& values,
                                                        std::int32_t ref_count = 1);

// Component records with every byte patterned, the kind and own tag set.
std::unique_ptr<kit::CountedArray<ComponentRecord>> components(std::size_t count,
                                                               std::uint16_t kind);

// The fields of an element that the expansion writes.
struct Fields {
    std::uint32_t model_tag;
    std::uint16_t type;
    std::uint32_t component;
    std::int32_t control_offset;
    std::uint16_t number;
    std::uint16_t terminal_count;
    std::uint32_t link_tag[2];
    std::uint16_t link_number[2];
    std::uint8_t link_terminal[2];
    std::int16_t pin[2];
    std::array<double, 10> values;

    bool operator==(const Fields&) const = default;
};

Fields fields_of(const ElementRecord& element);
void PrintTo(const Fields& fields, std::ostream* out);

class Host : public ::testing::Test {
protected:
    kit::Library library;
    kit::HostWindow window;

    // PElectro with a module list whose "valconv.dll" entry has this handle.
    void connect(WxHandle value_module);
    void connect_stand_in() { connect(value_reader_stand_in()); }

    std::uint8_t expand(Call& call) const;
};

}  // namespace expansion
