/*
 * Turns a report number into a fixed text and delivers it in a buffer borrowed from the host
 * window. Three messages must go out in order: one obtains the buffer, one passes the address of
 * the filled buffer, one hands it back.
 */
#include "frame/reports.h"

#include <string_view>

#include "frame/failure.h"
#include "frame/state.h"
#include "platform/seam.h"

namespace wx {

namespace {

std::u16string_view report_text(Report report) {
    switch (report) {
        case Report::ModuleWithoutHandle:
            return u"0101;Wexlon.dll; Handle=0, error = 1";
        case Report::VisualWithoutStrVakToFloat:
            return u"0101;Wexlon.dll; StrVakToFloat=nil, error = 2";
        case Report::ExpansionWithoutStrVakToFloat:
            return u"0101;Wexlon.dll; StrVakToFloat=nil, error = 4";
        case Report::ExpansionWithoutValues:
            return u"0101;Wexlon.dll; TVal=false, error = 5";
        case Report::CheckWithoutStrVakToFloat:
            return u"0101;Wexlon.dll; StrVakToFloat=nil, error = 6";
        case Report::CheckWithoutStrToStrVak:
            return u"0101;Wexlon.dll; StrToStrVak=nil, error = 7";
    }
    return {};
}

}  // namespace

// PElectro passes its own window here, because host_window is stored only after its walk over the
// modules has ended without a report.
void send_report(WxHandle window, Report report) {
    if (window == nullptr) return;
    const std::uintptr_t address =
        platform::send_message(window, WX_MSG_GET_BUFFER, WX_REPORT_BUFFER_UNITS, 0);
    if (address == 0) return;
    // Zero drops the report quietly; a nonzero address below 0x10000 throws instead, before
    // anything is written.
    require_address(reinterpret_cast<const void*>(address));
    // Every report is far shorter than the host's buffer of 10000 units.
    WxChar* buffer = reinterpret_cast<WxChar*>(address);
    const std::u16string_view text = report_text(report);
    for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
    buffer[text.size()] = 0;
    platform::send_message(window, WX_MSG_TEXT, address, 0);
    // Comes last, because the text message still refers to this buffer.
    platform::send_message(window, WX_MSG_RETURN_BUFFER, address, 0);
}

void report_to_host(Report report) { send_report(state::host_window.load(), report); }

}  // namespace wx
