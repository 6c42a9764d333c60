// The library as the host sees it: Wexlon.dll loaded from the program's
// folder with LoadLibraryW and its exports found by name. Each Library
// loads a fresh copy of the library state; an export the DLL lacks is null.
#pragma once

#include <string>

#include "wexlon.h"

#define KIT_WEXLON_EXPORTS(X)                                                               \
    X(PElectro) X(GetTypOp) X(RInCompo) X(Identity) X(GetCompo) X(ImagCompo) X(DonneCompo) \
    X(SupImage) X(PointCompo) X(MakeCompo) X(ChangeCompo) X(NumChgCompo) X(PrintCompo)    \
    X(GetValCompo) X(CtlValCompo) X(InitParCompo) X(CalCompo) X(CalOpera)                 \
    X(TypeCompoVisual)

namespace kit {

// The folder of the running program, with a trailing backslash.
std::wstring program_folder();

class Library {
public:
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    WxHandle module() const { return module_; }

#define KIT_DECLARE_EXPORT(name) decltype(::name)* name = nullptr;
    KIT_WEXLON_EXPORTS(KIT_DECLARE_EXPORT)
#undef KIT_DECLARE_EXPORT

private:
    WxHandle module_ = nullptr;
};

// The project's value library and component manager stand-ins, loaded once
// for the process (the host loads them itself; the library never does).
WxHandle value_library();
WxHandle component_manager();

}  // namespace kit
