// Netlists are read without regard to case, as SPICE reads them.
#pragma once

namespace ref {

// A letter's lower case, as the C locale folds it (A to Z only), without a
// call into the runtime for every character of a large netlist.
inline char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace ref
