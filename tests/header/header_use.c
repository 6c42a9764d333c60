/* Compiled, not run: the public header in every language standard a host
   may use, and under both record-layout rules (the static assertions on
   every offset and size run in each). Also the promise that a host's
   wchar_t buffers pass to the text exports without a cast. */
#include <stddef.h>

#include "wexlon.h"

WX_STATIC_ASSERT(WX_PARAMETER_COUNT(WX_KIND_IRON_TRANSFORMER) == 6, "sheet of kind 6");
WX_STATIC_ASSERT(WX_ELEMENT_COUNT(WX_KIND_TRANSFORMER) == 5, "slots of kind 4");
WX_STATIC_ASSERT(WX_PARAMETER_COUNT(-1) == 0 && WX_ELEMENT_COUNT(7) == 0, "no such kind");

void wx_header_use(GetCompoProc get_compo);

void wx_header_use(GetCompoProc get_compo) {
    wchar_t catalogue[WX_CATALOGUE_CAPACITY];
    get_compo(catalogue, WX_CATALOGUE_CAPACITY, 9, 0);
}
