/* A host that calls Wexlon.dll's exports directly, through an import
   library, as the host guide's link lines build it: 0 when both
   classification numbers are right. The MSVC-style build links no C
   runtime (there is none on this machine) and enters at the function
   itself. */
#include "wexlon.h"

int wx_import_host_entry(void);

int wx_import_host_entry(void) {
    return GetTypOp() == WX_TYPOP && RInCompo(0, 0, 0, 0) == WX_RINCOMPO ? 0 : 1;
}

#if !defined(_MSC_VER)
int main(void) { return wx_import_host_entry(); }
#endif
