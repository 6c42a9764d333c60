#include "analysis/newton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ref {

NewtonSettings newton_settings(const Netlist& netlist) {
    NewtonSettings s;
    const auto option = [&](const char* name, auto& value) {
        const auto found = netlist.options.find(name);
        if (found != netlist.options.end())
            value = static_cast<std::remove_reference_t<decltype(value)>>(found->second);
    };
    option("reltol", s.reltol);
    option("abstol", s.abstol);
    option("vntol", s.vntol);
    option("gmin", s.gmin);
    option("itl1", s.itl1);
    option("itl4", s.itl4);
    return s;
}

std::string shown(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

int unsettled_unknown(const Eigen::VectorXd& now, const Eigen::VectorXd& before, int nodes,
                      const NewtonSettings& s) {
    for (int i = 0; i < now.size(); ++i) {
        const double absolute = i < nodes ? s.vntol : s.abstol;
        const double tol = s.reltol * std::max(std::abs(now[i]), std::abs(before[i])) + absolute;
        if (!(std::abs(now[i] - before[i]) <= tol)) return i;
    }
    return -1;
}

}  // namespace ref
