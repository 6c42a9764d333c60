#include "language_probe.h"

#include "records.h"

namespace kit {

std::u16string active_language_unit(const Library& library) {
    auto inductor = patterned<ComponentRecord>();
    inductor.Kind = WX_KIND_VARIABLE_INDUCTOR;
    set_area_text(inductor.ValueText[0], u"1");
    set_area_text(inductor.ValueText[3], u"50");
    auto visual = patterned<VisualRecord>();
    library.TypeCompoVisual(&inductor, &visual, 0);
    std::u16string unit;
    for (WxChar c : visual.UnitText) {
        if (c == 0) break;
        unit += c;
    }
    return unit;
}

}  // namespace kit
