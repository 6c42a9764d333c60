// What the benchmark measures. A case is an export call and its floor: the
// same work done by a minimal function with the export's signature, called
// through a pointer as the host calls the export, that enters and leaves an
// uncontended critical section around the request's arithmetic or around a
// plain copy of the text the export delivers. Before a case is timed the
// export and its floor run once each from the same inputs and must leave the
// same outputs, so that a floor never does less than its export.
//
// A share is a piece of what the exports do (the module-list walk, a
// look-up in the value library), timed on its own to show its part.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bench_host.h"
#include "measure.h"

namespace bench {

struct Case {
    std::string name;
    Batch subject;
    Batch floor;
    // Empty when the export and its floor leave the same outputs, else what
    // differs.
    std::function<std::string()> disagreement;
    // The export is missing from the library: nothing is timed.
    bool absent = false;
};

struct Share {
    std::string name;
    Batch subject;
    // The case whose export does this work, for its part of that time.
    std::string part_of;
};

std::vector<Case> step_cases(Host& host);
std::vector<Case> editing_cases(Host& host);
std::vector<Share> shares(Host& host);

// The calls whose heap allocations are counted: each one a CalCompo
// request that appends no message.
struct CountedCall {
    std::string name;
    std::function<void()> call;
    bool appends_message;
};
std::vector<CountedCall> counted_calls(Host& host);

// Text helpers shared by the floors.
std::u16string text_of(const WxChar* text);
// Copies `text` into a buffer of `capacity` units, NUL included, cut to fit.
void copy_text(std::u16string_view text, WxChar* out, std::int32_t capacity);
std::string quoted(std::u16string_view text);

}  // namespace bench
