/*
 * Wexlon.dll - inductance component library for a host circuit simulator.
 *
 * Public C header for host developers. Every export uses the standard Win64
 * calling convention; every argument takes one Win64 position, ignored ones
 * included. The record layouts below are the host's memory, byte for byte:
 * the reserved arrays are bytes the library never reads or writes.
 *
 * Readings that hold throughout:
 *  - A "reference to a counted array" is the address of the host's variable
 *    that holds the pointer to element 0; a null pointer there is an empty
 *    array. The element count sits in the 8 bytes before element 0 (see
 *    WxArrayHeader).
 *  - A reference to a value is the address of the host's variable.
 *  - Texts are UTF-16. A capacity counts the terminating NUL.
 *
 * Failures: a broken limit (an index outside a host array, a value that does
 * not fit its target, an integer overflow, a capacity of 0 or less where text
 * is to be written) abandons the export and raises the structured exception
 * WX_FAILURE_CODE with RaiseException. Whatever was written before stays
 * written; the library lock has been left before the raise. Catch it with an
 * SEH handler (__try/__except) or a vectored exception handler.
 */
#ifndef WEXLON_H
#define WEXLON_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(__cplusplus)
#define WX_EXTERN_C extern "C"
#define WX_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define WX_EXTERN_C
#define WX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#if defined(_WIN32) && defined(WEXLON_BUILDING_DLL)
#define WX_API WX_EXTERN_C __declspec(dllexport)
#elif defined(_WIN32) && !defined(WEXLON_NO_IMPORTS)
#define WX_API WX_EXTERN_C __declspec(dllimport)
#else
#define WX_API WX_EXTERN_C
#endif

/* The exception code of a failure raised to the host ("WXF" with the
   customer bit set). It is raised non-continuable, without arguments. */
#define WX_FAILURE_CODE 0xE0575846u

/* Host messages, sent with SendMessageW to the host window, always as the
   sequence GetBuffer, Text, ReturnBuffer. They are sent while the library
   lock is held, and SendMessageW waits for the thread that owns the window:
   the window that receives the reports must belong to a thread that never
   waits for the library. */
#define WX_MSG_GET_BUFFER 1029u    /* wParam 10000, lParam 0; answer: buffer address or 0 */
#define WX_MSG_TEXT 1028u          /* wParam buffer address, lParam 0 */
#define WX_MSG_RETURN_BUFFER 1030u /* wParam buffer address, lParam 0 */
#define WX_REPORT_BUFFER_UNITS 10000u

/* Model family of the primitive elements that the host computes. */
#define WX_PRIMITIVE_TAG 0x2E808424u
/* Primitive element codes (ElementType under WX_PRIMITIVE_TAG), computed by
   the host. An element's voltage is V(terminal 0) - V(terminal 1); its
   current flows from terminal 0 through the element to terminal 1. Values[0]
   is the resistance, the inductance or a source's gain g; a controlled source
   names its controlling element by ElementNumber in Values[1] and relative to
   its own number in ControlOffset.
     1: current source carrying -g times the controlling element's current,
        that is, driving g times that current out of its terminal 0;
     6: voltage source holding g times the controlling element's voltage.
   Read so, the two sources of an iron-core transformer form an ideal
   transformer: the power into #2 plus the power into #5 is zero. */
#define WX_PRIM_CURRENT_CONTROLLED_CURRENT 1u
#define WX_PRIM_RESISTANCE 2u
#define WX_PRIM_INDUCTANCE 3u
#define WX_PRIM_VOLTAGE_CONTROLLED_VOLTAGE 6u

/* Component kinds. */
#define WX_KIND_SIMPLE_INDUCTOR 0u
#define WX_KIND_VARIABLE_INDUCTOR 1u
#define WX_KIND_MAINS_TRANSFORMER 2u
#define WX_KIND_REVERSING_TRANSFORMER 3u
#define WX_KIND_TRANSFORMER 4u
#define WX_KIND_REVERSING_IRON_TRANSFORMER 5u
#define WX_KIND_IRON_TRANSFORMER 6u

typedef char16_t WxChar; /* one UTF-16 unit */
typedef void* WxHandle;  /* HWND, HMODULE or HBITMAP */

/* The 16 bytes before element 0 of a counted array. */
typedef struct WxArrayHeader {
    uint8_t HostReserved[4];
    int32_t RefCount;
    int64_t Count;
} WxArrayHeader;

typedef struct HostModuleEntry {
    WxChar ModuleName[17];
    uint8_t Reserved34[6];
    uint64_t ModuleHandle;
    uint8_t Reserved48[4];
    uint16_t Flags; /* bit 3: owns a block of 30 values in ParameterBlocks */
    uint8_t Reserved54[10];
} HostModuleEntry;

typedef struct ConnectionPoint {
    int16_t PinX;
    int16_t PinY;
    uint8_t Reserved4[7];
    uint8_t PinMark;
} ConnectionPoint;

typedef struct ComponentRecord {
    uint32_t ModelTag;
    uint16_t Kind;
    WxChar NamePrefix[10];
    uint8_t Reserved26[10];
    int16_t SymbolWidth;
    int16_t SymbolHeight;
    uint8_t Reserved40[4];
    uint16_t Number;
    uint8_t Reserved46[4];
    int16_t PinCount;
    ConnectionPoint Pins[4];
    uint8_t Reserved100[5566];
    WxChar ValueText[20][16];
    uint8_t Reserved6306[342];
    double AdjustedValue;
    uint8_t Reserved6656[24];
} ComponentRecord;

typedef struct ElementRecord {
    uint32_t ModelTag;
    uint16_t ElementType;
    uint8_t Reserved6[2];
    uint32_t ComponentIndex;
    int32_t ControlOffset;
    uint16_t ElementNumber;
    uint16_t TerminalCount;
    uint8_t Reserved20[4];
    uint32_t Term0LinkTag;
    uint16_t Term0LinkNumber;
    uint8_t Term0LinkTerminal;
    uint8_t Reserved31[5];
    uint32_t Term1LinkTag;
    uint16_t Term1LinkNumber;
    uint8_t Term1LinkTerminal;
    uint8_t Reserved43[1];
    int16_t Term0Pin;
    int16_t Term1Pin;
    uint8_t Reserved48[24];
    double Values[10];
} ElementRecord;

/* Written up to byte 98 included; the rest is the host's. */
typedef struct VisualRecord {
    double MinValue;
    double MaxValue;
    int32_t Colour;
    int32_t Position;
    uint8_t ExtraValue[8];
    uint16_t DisplayCode;
    uint8_t FirstFlag;
    uint8_t Reserved35[1];
    WxChar UnitText[31];
    uint8_t SecondFlag;
    uint8_t Reserved99[5];
} VisualRecord;

/* Written up to byte 99 included; the rest is the host's. */
typedef struct OperatingRecord {
    double Resistance;
    double Aux1;
    double Inductance;
    double SourceVoltage;
    double Aux4;
    double Aux5;
    double Aux6;
    double Aux7;
    uint16_t AuxWord;
    uint8_t Reserved66[6];
    uint8_t AuxValueA[8];
    int32_t AuxCodeA;
    uint8_t Reserved84[4];
    uint8_t AuxValueB[8];
    int32_t AuxCodeB;
    uint8_t Reserved100[4];
} OperatingRecord;

WX_STATIC_ASSERT(sizeof(WxChar) == 2, "UTF-16 unit");
WX_STATIC_ASSERT(sizeof(WxArrayHeader) == 16, "counted-array header");
WX_STATIC_ASSERT(offsetof(WxArrayHeader, RefCount) == 4, "RefCount");
WX_STATIC_ASSERT(offsetof(WxArrayHeader, Count) == 8, "Count");

WX_STATIC_ASSERT(sizeof(HostModuleEntry) == 64, "HostModuleEntry size");
WX_STATIC_ASSERT(offsetof(HostModuleEntry, ModuleName) == 0, "ModuleName");
WX_STATIC_ASSERT(offsetof(HostModuleEntry, ModuleHandle) == 40, "ModuleHandle");
WX_STATIC_ASSERT(offsetof(HostModuleEntry, Flags) == 52, "Flags");

WX_STATIC_ASSERT(sizeof(ConnectionPoint) == 12, "connection point");
WX_STATIC_ASSERT(offsetof(ConnectionPoint, PinY) == 2, "PinY");
WX_STATIC_ASSERT(offsetof(ConnectionPoint, PinMark) == 11, "PinMark");

WX_STATIC_ASSERT(sizeof(ComponentRecord) == 6680, "ComponentRecord size");
WX_STATIC_ASSERT(offsetof(ComponentRecord, ModelTag) == 0, "ModelTag");
WX_STATIC_ASSERT(offsetof(ComponentRecord, Kind) == 4, "Kind");
WX_STATIC_ASSERT(offsetof(ComponentRecord, NamePrefix) == 6, "NamePrefix");
WX_STATIC_ASSERT(offsetof(ComponentRecord, SymbolWidth) == 36, "SymbolWidth");
WX_STATIC_ASSERT(offsetof(ComponentRecord, SymbolHeight) == 38, "SymbolHeight");
WX_STATIC_ASSERT(offsetof(ComponentRecord, Number) == 44, "Number");
WX_STATIC_ASSERT(offsetof(ComponentRecord, PinCount) == 50, "PinCount");
WX_STATIC_ASSERT(offsetof(ComponentRecord, Pins) == 52, "Pins");
WX_STATIC_ASSERT(offsetof(ComponentRecord, ValueText) == 5666, "ValueText");
WX_STATIC_ASSERT(offsetof(ComponentRecord, AdjustedValue) == 6648, "AdjustedValue");

WX_STATIC_ASSERT(sizeof(ElementRecord) == 152, "ElementRecord size");
WX_STATIC_ASSERT(offsetof(ElementRecord, ElementType) == 4, "ElementType");
WX_STATIC_ASSERT(offsetof(ElementRecord, ComponentIndex) == 8, "ComponentIndex");
WX_STATIC_ASSERT(offsetof(ElementRecord, ControlOffset) == 12, "ControlOffset");
WX_STATIC_ASSERT(offsetof(ElementRecord, ElementNumber) == 16, "ElementNumber");
WX_STATIC_ASSERT(offsetof(ElementRecord, TerminalCount) == 18, "TerminalCount");
WX_STATIC_ASSERT(offsetof(ElementRecord, Term0LinkTag) == 24, "Term0LinkTag");
WX_STATIC_ASSERT(offsetof(ElementRecord, Term0LinkNumber) == 28, "Term0LinkNumber");
WX_STATIC_ASSERT(offsetof(ElementRecord, Term0LinkTerminal) == 30, "Term0LinkTerminal");
WX_STATIC_ASSERT(offsetof(ElementRecord, Term1LinkTag) == 36, "Term1LinkTag");
WX_STATIC_ASSERT(offsetof(ElementRecord, Term1LinkNumber) == 40, "Term1LinkNumber");
WX_STATIC_ASSERT(offsetof(ElementRecord, Term1LinkTerminal) == 42, "Term1LinkTerminal");
WX_STATIC_ASSERT(offsetof(ElementRecord, Term0Pin) == 44, "Term0Pin");
WX_STATIC_ASSERT(offsetof(ElementRecord, Term1Pin) == 46, "Term1Pin");
WX_STATIC_ASSERT(offsetof(ElementRecord, Values) == 72, "Values");

WX_STATIC_ASSERT(offsetof(VisualRecord, MaxValue) == 8, "MaxValue");
WX_STATIC_ASSERT(offsetof(VisualRecord, Colour) == 16, "Colour");
WX_STATIC_ASSERT(offsetof(VisualRecord, Position) == 20, "Position");
WX_STATIC_ASSERT(offsetof(VisualRecord, ExtraValue) == 24, "ExtraValue");
WX_STATIC_ASSERT(offsetof(VisualRecord, DisplayCode) == 32, "DisplayCode");
WX_STATIC_ASSERT(offsetof(VisualRecord, FirstFlag) == 34, "FirstFlag");
WX_STATIC_ASSERT(offsetof(VisualRecord, UnitText) == 36, "UnitText");
WX_STATIC_ASSERT(offsetof(VisualRecord, SecondFlag) == 98, "SecondFlag");
WX_STATIC_ASSERT(sizeof(VisualRecord) == 104, "VisualRecord size");

WX_STATIC_ASSERT(offsetof(OperatingRecord, Inductance) == 16, "Inductance");
WX_STATIC_ASSERT(offsetof(OperatingRecord, SourceVoltage) == 24, "SourceVoltage");
WX_STATIC_ASSERT(offsetof(OperatingRecord, AuxWord) == 64, "AuxWord");
WX_STATIC_ASSERT(offsetof(OperatingRecord, AuxValueA) == 72, "AuxValueA");
WX_STATIC_ASSERT(offsetof(OperatingRecord, AuxCodeA) == 80, "AuxCodeA");
WX_STATIC_ASSERT(offsetof(OperatingRecord, AuxValueB) == 88, "AuxValueB");
WX_STATIC_ASSERT(offsetof(OperatingRecord, AuxCodeB) == 96, "AuxCodeB");
WX_STATIC_ASSERT(sizeof(OperatingRecord) == 104, "OperatingRecord size");

/* ---- Exports ---------------------------------------------------------- */

/* Connection: the host's application window, the window that receives the
   reports, the host's language and its list of loaded modules. */
WX_API void PElectro(WxHandle AppHandle, WxHandle Window, uint16_t Language,
                     HostModuleEntry* const* Modules);

/* Identity and catalogue. */
WX_API uint16_t GetTypOp(void);
WX_API int32_t RInCompo(uint64_t Ignored1, uint64_t Ignored2, uint64_t Ignored3,
                        uint64_t Ignored4);
WX_API void Identity(uint8_t* Description, int32_t DescriptionMax, uint8_t* Author,
                     int32_t AuthorMax, uint8_t* Version, int32_t VersionMax,
                     uint8_t* WebAddress, int32_t WebAddressMax, uint8_t* LibraryName,
                     int32_t LibraryNameMax);
WX_API void GetCompo(WxChar* Catalogue, int32_t Capacity, uint16_t Language,
                     uint16_t Ignored);

/* Symbols, pins and naming. */
WX_API void ImagCompo(int32_t Index, WxHandle* Bitmap, uint16_t Ignored);
WX_API void DonneCompo(WxHandle* Bitmap, ComponentRecord* Component, uint8_t WithPins);
WX_API void SupImage(WxHandle* Bitmap);
WX_API void PointCompo(ComponentRecord* Component);
WX_API uint8_t MakeCompo(uint64_t Ignored1, uint16_t Index,
                         ComponentRecord* const* Components, uint64_t Ignored4,
                         uint64_t Ignored5, uint64_t Ignored6, uint16_t Language);
WX_API uint8_t ChangeCompo(uint64_t Ignored1, uint16_t Index, uint16_t Ignored3,
                           ComponentRecord* const* Components, uint64_t Ignored5,
                           uint64_t Ignored6, uint16_t Language);
/* NumChgCompo passes on whatever language the library holds at that moment:
   with calls in other languages running at once, that is any of theirs. */
WX_API uint8_t NumChgCompo(uint64_t Ignored1, uint16_t Index, uint16_t Ignored3,
                           ComponentRecord* const* Components, uint64_t Ignored5,
                           uint64_t Ignored6);

/* Printed listing. PrintCompo stores its language outside the library lock
   and fetches the catalogue in whatever language is stored by then: with
   calls in other languages running at once, its lines (and the texts of a
   call that runs while it stores) may come in any of the languages in play. */
WX_API uint8_t PrintCompo(uint64_t Ignored1, WxChar* Line, int32_t Capacity,
                          int32_t LineIndex, uint16_t Language, uint64_t Ignored6,
                          double* HeadingMark, double* SecondMark, uint8_t* ListingEnd);

/* Parameter sheets and value checking. */
WX_API void GetValCompo(WxChar* Sheet, int32_t Capacity, int32_t Kind, uint16_t Language);
WX_API void CtlValCompo(WxChar* EnteredValues, int32_t Capacity, int32_t Kind,
                        uint16_t Language);

/* Circuit model. */
WX_API uint8_t InitParCompo(uint64_t Ignored1, uint16_t ComponentIndex, uint16_t* SlotIndex,
                            ComponentRecord* const* Components,
                            ElementRecord* const* Elements, uint64_t Ignored6,
                            uint16_t* ElementCounter, uint64_t Ignored8, uint16_t Language,
                            double* GivenValues, uint8_t ValuesGiven);
WX_API uint8_t CalCompo(uint16_t Request, ComponentRecord* const* Components,
                        ElementRecord* const* Elements, uint16_t Language,
                        HostModuleEntry* const* Modules, int32_t ElementIndex,
                        double* const* Currents, double* const* Voltages, double* Result,
                        double* const* Solution, int32_t Branch,
                        double* const* PreviousCurrents, uint64_t Ignored13, double Time,
                        uint64_t Ignored15, double TimeStep, uint64_t Ignored17,
                        WxChar* Messages, int32_t MessagesCapacity, uint64_t Ignored20,
                        uint16_t* Behaviour, double* const* Parameters);
WX_API uint8_t CalOpera(ComponentRecord* const* Components, ElementRecord* const* Elements,
                        uint64_t Ignored3, uint64_t Ignored4, uint16_t Language,
                        HostModuleEntry* const* Modules, int32_t ElementIndex,
                        uint64_t Ignored8, OperatingRecord* Operating, uint64_t Ignored10,
                        uint64_t Ignored11, uint64_t Ignored12, uint64_t Ignored13,
                        uint64_t Ignored14, uint64_t Ignored15, double* const* Parameters);
/* TypeCompoVisual takes no lock and fetches its unit text in whatever
   language the library holds at that moment.
   The component record is passed by value: under Win64 the host passes the
   address of its copy, which the library does not write. */
WX_API uint8_t TypeCompoVisual(const ComponentRecord* Component, VisualRecord* Visual,
                               uint64_t Ignored3);

#endif /* WEXLON_H */
