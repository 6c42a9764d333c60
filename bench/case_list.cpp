// Every case, and the check that makes a case fit for timing.
#include <cstdio>

#include "cases.h"

namespace bench {

std::vector<Case> all_cases(Host& host) {
    std::vector<Case> cases = step_cases(host);
    for (Case& c : editing_cases(host)) cases.push_back(std::move(c));
    return cases;
}

bool agrees(const Case& c) {
    const std::string differs = c.disagreement();
    if (differs.empty()) return true;
    std::printf("%s: the export and its floor disagree\n    %s\n", c.name.c_str(), differs.c_str());
    return false;
}

}  // namespace bench
