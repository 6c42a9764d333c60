// Numbers as a SPICE netlist writes them: a decimal number with an optional
// scale suffix (f p n u m k meg g t, any case) and optional unit letters
// after it, as in "10u", "4.7kohm" or "1meg".
#pragma once

#include <optional>
#include <string_view>

namespace ref {

std::optional<double> parse_spice_number(std::string_view text);

}  // namespace ref
