// Error reports to the host: one fixed text per number, sent through the
// host message channel.
#pragma once

#include "wexlon.h"

namespace wx {

enum class Report {
    ModuleWithoutHandle = 1,
    VisualWithoutStrVakToFloat = 2,
    ExpansionWithoutStrVakToFloat = 4,
    ExpansionWithoutValues = 5,
    CheckWithoutStrVakToFloat = 6,
    CheckWithoutStrToStrVak = 7,
};

// Sends the report to the given window; dropped when the window is 0 or the
// host gives no buffer.
void send_report(WxHandle window, Report report);

// Sends the report to the host window of the last successful connection.
void report_to_host(Report report);

}  // namespace wx
