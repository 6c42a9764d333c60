// The symbol of each component kind as the host places it: its size, its
// connection points and the designator prefix of a new component.
#pragma once

#include "wexlon.h"

namespace wx {

// Writes the symbol size, the pin count and the connection points of the
// component's kind. A kind without a symbol (7 and above) is left as it is,
// and so are the connection points the kind does not have.
void place_pins(ComponentRecord& component);

// "Ind" followed by NUL units over the whole prefix area, so that nothing of
// an earlier, longer prefix remains.
void reset_name_prefix(ComponentRecord& component);

}  // namespace wx
