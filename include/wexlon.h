/*
 * Wexlon.dll - inductance component library for a host circuit simulator.
 *
 * Public C header for host developers. It compiles as C99, C11 and C17 and as
 * C++11 to C++20. docs/host-guide.md walks through the calls in the order a
 * host makes them; host/sample/ is a complete host in plain C.
 *
 * Every export uses the standard Win64 calling convention; every argument
 * takes one Win64 position, ignored ones included (pass 0). The record
 * layouts below are the host's memory, byte for byte: the reserved arrays
 * are bytes the library never reads or writes.
 *
 * Readings that hold throughout:
 *  - A "counted array" is a pointer to element 0 with a 16-byte header
 *    (WxArrayHeader) in the bytes before it; the element count is its last
 *    8 bytes. A null pointer is an empty array; a negative count holds
 *    nothing. A "reference to a counted array" (type T* const*) is the
 *    address of the host's variable that holds that pointer; the library
 *    reads the variable again at each use and never changes it. A null
 *    reference is an empty array too. Only GivenValues of InitParCompo is
 *    passed by value (the pointer itself).
 *  - A reference to a value is the address of the host's variable.
 *  - Texts are UTF-16 (WxChar). A capacity is in UTF-16 units and counts the
 *    terminating NUL: the library writes at most capacity - 1 units and a
 *    NUL, cutting what does not fit. Two exceptions: CalCompo's
 *    MessagesCapacity counts no NUL (the buffer holds capacity + 1 units),
 *    and Identity fills length-prefixed 8-bit strings.
 *  - Every pointer an export reads from or writes through (records, outputs,
 *    text buffers with a capacity above 0) must be valid; a null pointer or
 *    one below 64 KiB raises the failure before anything is written through
 *    it. An array reference, an element 0 (header included) or a report
 *    buffer (the answer to WX_MSG_GET_BUFFER) that is not null but lies
 *    below 64 KiB raises it likewise; null there is an empty array or a
 *    dropped report.
 *  - The library keeps no pointer after a call returns.
 *
 * Failures: a broken limit (an index outside a host array, a value that does
 * not fit its target, an integer overflow, a capacity of 0 or less where text
 * is to be written, a bad pointer as above) abandons the export and raises
 * the structured exception WX_FAILURE_CODE with RaiseException. Whatever was
 * written before stays written; the library lock has been left before the
 * raise. Without a handler the host process ends. Catch it with __try /
 * __except (MSVC, clang) or, in gcc's C, with a vectored exception handler
 * and longjmp (docs/host-guide.md, "Catching the failure").
 *
 * Text units: WxChar is char16_t where <uchar.h> exists (C11 and later) and
 * in C++, else uint16_t: in C both are unsigned short on Windows, the same
 * type as wchar_t, so wchar_t buffers pass without a cast. In C++ char16_t
 * and wchar_t are distinct types of the same width: define WEXLON_WCHAR_TEXT
 * before including this header to make WxChar wchar_t (the calls are the
 * same to the byte, and the exports are unmangled C functions).
 */
#ifndef WEXLON_H
#define WEXLON_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define WX_EXTERN_C extern "C"
#define WX_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define WX_EXTERN_C
#define WX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
/* C99 has no static assertion: a file-scope array type of negative size
   stops the compilation instead. */
#define WX_EXTERN_C
#define WX_ASSERT_NAME2(line) wx_static_assert_line_##line
#define WX_ASSERT_NAME(line) WX_ASSERT_NAME2(line)
#define WX_STATIC_ASSERT(c, m) typedef char WX_ASSERT_NAME(__LINE__)[(c) ? 1 : -1]
#endif

#if defined(WEXLON_WCHAR_TEXT)
typedef wchar_t WxChar;
#elif defined(__cplusplus)
typedef char16_t WxChar;
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L && defined(__has_include)
#if __has_include(<uchar.h>)
#include <uchar.h>
typedef char16_t WxChar;
#else
typedef uint16_t WxChar;
#endif
#else
typedef uint16_t WxChar;
#endif
typedef void* WxHandle; /* HWND, HMODULE or HBITMAP */

/* How the exports are declared:
   - by default (a host linked against lib/libWexlon.dll.a or lib/Wexlon.lib)
     as __declspec(dllimport), so that calls go through the import table;
   - with WEXLON_NO_IMPORTS defined before this header, as plain extern
     functions: for a host that finds every export with GetProcAddress and
     uses only the NameProc types (nothing is then linked against the
     library), or for a toolchain without dllimport;
   - with WEXLON_BUILDING_DLL, as __declspec(dllexport): for building
     Wexlon.dll itself, never in a host. */
#if defined(_WIN32) && defined(WEXLON_BUILDING_DLL)
#define WX_API WX_EXTERN_C __declspec(dllexport)
#elif defined(_WIN32) && !defined(WEXLON_NO_IMPORTS)
#define WX_API WX_EXTERN_C __declspec(dllimport)
#else
#define WX_API WX_EXTERN_C
#endif

/* Declares an export and its pointer type NameProc, for hosts that load the
   library with LoadLibraryW and find the export with GetProcAddress. */
#define WX_EXPORT(Result, Name, Parameters) \
    typedef Result(*Name##Proc) Parameters; \
    WX_API Result Name Parameters

/* ---- Failure and reports ---------------------------------------------- */

/* The exception code of a failure raised to the host ("WXF" with the
   customer bit set). It is raised non-continuable, without arguments. */
#define WX_FAILURE_CODE 0xE0575846u

/* Host messages, sent with SendMessageW to the host window, always as the
   sequence GetBuffer, Text, ReturnBuffer. They are sent while the library
   lock is held, and SendMessageW waits for the thread that owns the window:
   the window that receives the reports must belong to a thread that never
   waits for the library. The answer to GetBuffer is the address of a buffer
   of WX_REPORT_BUFFER_UNITS WxChar units, or 0 to drop the report; the
   library copies the report text with its NUL into it before Text. */
#define WX_MSG_GET_BUFFER 1029u    /* wParam 10000, lParam 0; answer: buffer address or 0 */
#define WX_MSG_TEXT 1028u          /* wParam buffer address, lParam 0 */
#define WX_MSG_RETURN_BUFFER 1030u /* wParam buffer address, lParam 0 */
#define WX_REPORT_BUFFER_UNITS 10000u
#define WX_REPORT_MAX_UNITS 45u /* the longest report text, NUL not counted */

/* Report texts are "0101;Wexlon.dll; <what>, error = <number>" (not
   localized); the numbers: */
#define WX_REPORT_NO_HANDLE 1u        /* PElectro: a module entry before valconv.dll has handle 0 */
#define WX_REPORT_VISUAL_NO_READER 2u /* TypeCompoVisual: no StrVakToFloat */
#define WX_REPORT_EXPAND_NO_READER 4u /* InitParCompo: no StrVakToFloat */
#define WX_REPORT_NO_GIVEN_VALUES 5u  /* InitParCompo: ValuesGiven set, GivenValues empty */
#define WX_REPORT_CHECK_NO_READER 6u  /* CtlValCompo: no StrVakToFloat */
#define WX_REPORT_CHECK_NO_NORMALISER 7u /* CtlValCompo: no StrToStrVak */

/* ---- Modules ---------------------------------------------------------- */

/* The sibling modules the host loads itself and lists in the module list
   (file names, compared without case for the letters A to Z). The value
   library reads engineering notation; without its entry the value check,
   the expansion and the adjustment control report and do nothing. The
   component manager's entry ends the walk for the manager's switch. */
#define WX_VALUE_LIBRARY_NAME "valconv.dll"
#define WX_COMPONENT_MANAGER_NAME "partmgr.dll"
#define WX_MODULE_NAME_UNITS 17u
/* HostModuleEntry.Flags bit 3: the module owns a block of
   WX_BLOCK_VALUES values in ParameterBlocks. */
#define WX_MODULE_OWNS_BLOCK 0x0008u

/* ---- Catalogue, identity, listing ------------------------------------- */

#define WX_TYPOP 2              /* GetTypOp's result */
#define WX_RINCOMPO 10          /* RInCompo's result */
#define WX_CATALOGUE_ENTRIES 8u /* the category, then kinds 0 to 6 */
/* Capacities that hold every text in every language: the catalogue
   (longest 163 units), each parameter sheet (longest 155) and the listing
   lines (the identification line is at most 545 units). */
#define WX_CATALOGUE_CAPACITY 164
#define WX_SHEET_CAPACITY 156
#define WX_LISTING_LINE_CAPACITY 546
#define WX_LISTING_LINES 9 /* lines 0 to 8; line 9 on sets ListingEnd */

/* Identity: each string is a length byte n and n ASCII characters, no NUL.
   Only the low byte of a largest length counts; a buffer of
   WX_IDENTITY_BUFFER bytes holds any string at WX_IDENTITY_MAX. */
#define WX_IDENTITY_MAX 255
#define WX_IDENTITY_BUFFER 256u

/* ImagCompo's index of the category picture; kind k is k + 1. */
#define WX_IMAGE_CATEGORY 0

/* Symbols are WX_SYMBOL_SIZE pixels square; a new component's designator
   prefix is "Ind". */
#define WX_SYMBOL_SIZE 16
#define WX_NAME_PREFIX_UNITS 10u

/* ---- Components and parameters ---------------------------------------- */

/* Component kinds (ComponentRecord.Kind). */
#define WX_KIND_SIMPLE_INDUCTOR 0u
#define WX_KIND_VARIABLE_INDUCTOR 1u
#define WX_KIND_MAINS_TRANSFORMER 2u
#define WX_KIND_REVERSING_TRANSFORMER 3u
#define WX_KIND_TRANSFORMER 4u
#define WX_KIND_REVERSING_IRON_TRANSFORMER 5u
#define WX_KIND_IRON_TRANSFORMER 6u
#define WX_KIND_COUNT 7u

/* Per kind: parameters of its sheet (3, 4, 4, 5, 5, 6, 6), connection
   points (2, 2, 2, 4, 4, 4, 4) and element slots it expands into
   (1, 1, 1, 5, 5, 7, 7); 0 for a kind outside 0 to 6. */
#define WX_PARAMETER_COUNT(kind)  \
    ((unsigned)(kind) == 0u   ? 3 \
     : (unsigned)(kind) <= 2u ? 4 \
     : (unsigned)(kind) <= 4u ? 5 \
     : (unsigned)(kind) <= 6u ? 6 \
                              : 0)
#define WX_PIN_COUNT(kind) ((unsigned)(kind) <= 2u ? 2 : (unsigned)(kind) <= 6u ? 4 : 0)
#define WX_ELEMENT_COUNT(kind) \
    ((unsigned)(kind) <= 2u ? 1 : (unsigned)(kind) <= 4u ? 5 : (unsigned)(kind) <= 6u ? 7 : 0)

/* ComponentRecord.ValueText: 20 texts of 16 units, parameter i in text i,
   NUL-terminated when shorter than 16 units. */
#define WX_VALUE_TEXTS 20u
#define WX_VALUE_TEXT_UNITS 16u

/* A parameter sheet (GetValCompo) is name;ftdefault;unit; per parameter,
   without separators between the entries: the default follows the two
   letters WX_SHEET_DEFAULT_MARK, in engineering notation ("1m" is 0.001). */
#define WX_SHEET_DEFAULT_MARK "ft"
/* Entered values (CtlValCompo) are the values alone, each followed by
   WX_VALUE_SEPARATOR: "1m;0;0;" for a simple inductor. */
#define WX_VALUE_SEPARATOR ';'

/* GivenValues of InitParCompo: WX_PARAMETER_VALUES doubles, the kind in
   element 0 and parameter i in element 1 + i. */
#define WX_PARAMETER_VALUES 21u

/* ModelTag: the host chooses the tag of the library's own elements and puts
   it into ComponentRecord.ModelTag; it must differ from WX_PRIMITIVE_TAG.
   WX_COMPONENT_MODEL_TAG is the one the project's own hosts use. */
#define WX_COMPONENT_MODEL_TAG 0x57584C31u

/* ---- Elements ---------------------------------------------------------- */

/* The library's own elements (ModelTag = the component's), computed by
   CalCompo and CalOpera: ElementType is the kind, 0, 1 or 2. Terminal 0
   lies on pin 0 and terminal 1 on pin 1 (Term0Pin 0, Term1Pin 1); the two
   terminals link to each other. As for every element, the branch voltage is
   V(terminal 0) - V(terminal 1) and the branch current flows from terminal 0
   through the element to terminal 1:
   - an inductance (0, 1): Solution[Branch] is its branch voltage u; the
     current i it returns flows from pin 0 through it to pin 1;
   - the mains transformer (2): a voltage source v = V(pin 0) - V(pin 1)
     (its secondary); Solution[Branch] is the current through it, from pin 0
     through the source to pin 1, so a source that delivers power carries a
     negative current. The library stores that current in Currents[Branch]
     and uses only its size (the volt-ampere test takes abs(v * u)). */
#define WX_ELEMENT_SIMPLE_INDUCTOR 0u
#define WX_ELEMENT_VARIABLE_INDUCTOR 1u
#define WX_ELEMENT_MAINS_TRANSFORMER 2u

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
/* A terminal on a node inside the component (Term0Pin, Term1Pin). Each
   terminal's link (TermNLinkTag, TermNLinkNumber, TermNLinkTerminal) names
   one other terminal of the same component by its ElementNumber and terminal
   (0 or 1). Inner nodes: join every terminal on an inner node with the
   terminal its link names; all terminals so connected, directly or through
   others and in either direction, are one node. Links do not come in
   pairs: in kinds 3 and 4 (elements #0 to #4 in slot order), #2's terminal
   0 links to #1's terminal 1, which links to #0's terminal 1, and no link
   names #2's terminal 0; all three lie on the inner node X. A terminal on a
   pin links to the other end of its winding (pin 0 with pin 1, pin 2 with
   pin 3): that link tells the winding and joins nothing; terminals on pins
   meet through their pins. */
#define WX_INNER_NODE (-1)

/* ---- Time steps --------------------------------------------------------- */

/* CalCompo requests. With u = Solution[Branch], dt = TimeStep, t = Time, an
   inductance's current is i = u * dt / L + PreviousCurrents[Branch]; a mains
   transformer is the source v = V * sin(f * 2 * pi * t). */
#define WX_REQUEST_VOLTAGE 1u   /* Result = branch voltage (u, or v) */
#define WX_REQUEST_CURRENT 2u   /* Result = branch current (i, or u) */
#define WX_REQUEST_ZERO_3 3u    /* Result = 0 */
#define WX_REQUEST_ZERO_4 4u    /* Result = 0 */
#define WX_REQUEST_CHECK 5u     /* Result = i or v, destruction test, Behaviour */
#define WX_REQUEST_BEHAVIOUR 6u /* Behaviour = WX_BEHAVIOUR_RESISTIVE only */

/* Behaviour codes, written on requests 5 and 6 only. */
#define WX_BEHAVIOUR_SOURCE 1u     /* a voltage source (mains transformer) */
#define WX_BEHAVIOUR_INTEGRATED 2u /* the inductance's integrated current */
#define WX_BEHAVIOUR_RESISTIVE 4u  /* a 0.01 ohm resistance, or request 6 */

/* ParameterBlocks: consecutive blocks of 30 doubles. Block 0 is the host's;
   its element 19 is ModeValue, and WX_MODE_RESISTIVE there makes every
   inductance a WX_RESISTIVE_OHMS resistance. Block k (k from 1) belongs to
   the k-th module entry with WX_MODULE_OWNS_BLOCK; the first value of the
   component manager's block is its switch. The array needs at least 20
   elements, and 30 * k + 1 when the manager's entry is the k-th flagged one. */
#define WX_BLOCK_VALUES 30
#define WX_MODE_VALUE_INDEX 19
#define WX_MODE_RESISTIVE 2.0
#define WX_RESISTIVE_OHMS 0.01

/* TypeCompoVisual's result when the adjustment control makes sense. */
#define WX_VISUAL_CONTROL 3u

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
/* clang-format off: it would take the parameter lists for expressions. */
/* Each comment says what the call reads and writes, its result, the
   pointers that must be valid (beside the arrays, whose rules are at the
   top) and what raises the failure beyond a bad pointer.
   "Lock" marks the calls that hold the library lock for the whole call. */

/* Connection (lock). Walks Modules from entry 0: an entry with handle 0
   sends report 1 to Window and ends the call with nothing stored; the entry
   named valconv.dll gives the value library and ends the walk. Then stores
   AppHandle, Window (the report window) and Language. Call it after loading
   and again whenever the window, the language or the modules change. An
   absent or empty list stores the rest and keeps the value library found
   before. Raises no failure but for a bad array address. */
WX_EXPORT(void, PElectro,
          (WxHandle AppHandle, WxHandle Window, uint16_t Language,
           HostModuleEntry* const* Modules));

/* Returns WX_TYPOP. */
WX_EXPORT(uint16_t, GetTypOp, (void));
/* Returns WX_RINCOMPO; the four arguments are ignored. */
WX_EXPORT(int32_t, RInCompo,
          (uint64_t Ignored1, uint64_t Ignored2, uint64_t Ignored3, uint64_t Ignored4));
/* Five length-prefixed 8-bit strings: description "Composant Inductance",
   author, version "V16.0", web address, library name "Wexlon". Each buffer
   receives a length byte n = min(length, Max & 255) and n characters, nothing
   more, so it needs (Max & 255) + 1 bytes; WX_IDENTITY_BUFFER bytes with
   WX_IDENTITY_MAX hold any of them. Must be valid: all five buffers.
   Raises no failure otherwise. */
WX_EXPORT(void, Identity,
          (uint8_t * Description, int32_t DescriptionMax, uint8_t* Author, int32_t AuthorMax,
           uint8_t* Version, int32_t VersionMax, uint8_t* WebAddress, int32_t WebAddressMax,
           uint8_t* LibraryName, int32_t LibraryNameMax));
/* Catalogue (lock): stores Language, then writes the category entry and the
   seven kinds' entries, "PSelfs;IStandard;...;ITransfo with iron;" in
   English (marker P or I, name, ";"), cut to Capacity - 1 units and a NUL.
   Must be valid: Catalogue. Capacity 0 or less raises the failure, nothing
   written. */
WX_EXPORT(void, GetCompo,
          (WxChar * Catalogue, int32_t Capacity, uint16_t Language, uint16_t Ignored));

/* Catalogue picture: Index 0 is the category, k + 1 kind k; a 16 x 16
   bitmap handle into *Bitmap (0 for any other index). The handle is the
   host's; give it back with SupImage. Must be valid: Bitmap. Index
   2147483647 raises the failure. */
WX_EXPORT(void, ImagCompo, (int32_t Index, WxHandle* Bitmap, uint16_t Ignored));
/* Picture of a component (lock): the bitmap of its Kind into *Bitmap (0 for
   a kind above 6), and with WithPins non-zero its connection points as
   PointCompo writes them. Must be valid: Bitmap, Component. */
WX_EXPORT(void, DonneCompo, (WxHandle * Bitmap, ComponentRecord* Component, uint8_t WithPins));
/* Frees a picture (lock): deletes the bitmap in *Bitmap and sets it to 0.
   Must be valid: Bitmap. */
WX_EXPORT(void, SupImage, (WxHandle * Bitmap));
/* Connection points: writes SymbolWidth, SymbolHeight (16), PinCount
   (WX_PIN_COUNT) and PinX, PinY, PinMark (0) of each point by Kind; nothing
   for a kind above 6. Every other byte is left. Must be valid: Component. */
WX_EXPORT(void, PointCompo, (ComponentRecord * Component));
/* A newly placed component (lock): stores Language, then writes the
   connection points of element Index of Components and its NamePrefix
   "Ind" with seven NULs. Returns 1. Index outside Components raises the
   failure, nothing written. */
WX_EXPORT(uint8_t, MakeCompo,
          (uint64_t Ignored1, uint16_t Index, ComponentRecord* const* Components, uint64_t Ignored4,
           uint64_t Ignored5, uint64_t Ignored6, uint16_t Language));
/* Renaming (lock): stores Language and rewrites NamePrefix of element Index
   as "Ind" with seven NULs. Returns 0. Index outside Components raises the
   failure. */
WX_EXPORT(uint8_t, ChangeCompo,
          (uint64_t Ignored1, uint16_t Index, uint16_t Ignored3, ComponentRecord* const* Components,
           uint64_t Ignored5, uint64_t Ignored6, uint16_t Language));
/* ChangeCompo with whatever language the library holds at that moment: with
   calls in other languages running at once, that is any of theirs. */
WX_EXPORT(uint8_t, NumChgCompo,
          (uint64_t Ignored1, uint16_t Index, uint16_t Ignored3, ComponentRecord* const* Components,
           uint64_t Ignored5, uint64_t Ignored6));

/* Printed listing, one line per call from LineIndex 0: line 0 the heading
   (*HeadingMark -1.0), lines 1 to 7 the kinds, line 8 the identification
   line (*HeadingMark 0.0); *SecondMark -1.0 and *ListingEnd 0 with every
   line. Line 9 or later sets *ListingEnd to 1 and writes nothing else.
   Returns 0. Must be valid: ListingEnd, and for a line that exists Line,
   HeadingMark and SecondMark. A negative LineIndex, or Capacity 0 or less
   for a line that exists, raises the failure before anything is written.
   PrintCompo stores its language outside the library lock and fetches the
   catalogue in whatever language is stored by then: with calls in other
   languages running at once, its lines (and the texts of a call that runs
   while it stores) may come in any of the languages in play. */
WX_EXPORT(uint8_t, PrintCompo,
          (uint64_t Ignored1, WxChar* Line, int32_t Capacity, int32_t LineIndex, uint16_t Language,
           uint64_t Ignored6, double* HeadingMark, double* SecondMark, uint8_t* ListingEnd));

/* Parameter sheet of a kind (lock): stores Language, then writes
   "name;ftdefault;unit;" per parameter (WX_PARAMETER_COUNT entries),
   cut to Capacity - 1 units and a NUL. A kind outside 0 to 6 writes
   nothing. Must be valid: Sheet. Capacity 0 or less with a kind 0 to 6
   raises the failure, nothing written. */
WX_EXPORT(void, GetValCompo, (WxChar * Sheet, int32_t Capacity, int32_t Kind, uint16_t Language));
/* Value check (lock). EnteredValues holds the kind's values in sheet order,
   EACH followed by ";" ("1m;0;0;"), NUL-terminated; it is read to its NUL
   whatever the capacity. Bad values are replaced by their defaults and
   engineering values normalised, silently; the list is written back cut to
   Capacity - 1 units and a NUL (text after the last ";" is dropped, extra
   entries kept). Without the value library it sends report 6 or 7 and
   changes nothing. Must be valid: EnteredValues. Raises the failure, with
   the buffer left as it was, when
   the list has fewer ";"-closed values than the kind has parameters, and
   when Capacity is 0 or less (except for an empty list and a kind outside
   0 to 6). */
WX_EXPORT(void, CtlValCompo,
          (WxChar * EnteredValues, int32_t Capacity, int32_t Kind, uint16_t Language));

/* Expansion of component ComponentIndex into elements (lock). Writes
   WX_ELEMENT_COUNT(kind) consecutive slots of Elements from *SlotIndex,
   numbering them by raising *ElementCounter once per element; on return
   *SlotIndex names the last slot written (the next component starts one
   after it) and *ElementCounter holds the last number. The values come from
   the component's ValueText through the value library (ValuesGiven 0), or
   from GivenValues (ValuesGiven non-zero): a counted array of
   WX_PARAMETER_VALUES doubles passed by value, with a writable header (its
   RefCount is raised during the call and restored). Returns 1, or 0 after
   report 4 (no value library) or 5 (ValuesGiven with no GivenValues), with
   nothing written. Must be valid: SlotIndex, ElementCounter. Raises the
   failure for ComponentIndex outside Components,
   a slot outside Elements, GivenValues shorter than 1 + the kind's
   parameter count, and a slot or element number above 65535; the elements
   written before stay. */
WX_EXPORT(uint8_t, InitParCompo,
          (uint64_t Ignored1, uint16_t ComponentIndex, uint16_t* SlotIndex,
           ComponentRecord* const* Components, ElementRecord* const* Elements, uint64_t Ignored6,
           uint16_t* ElementCounter, uint64_t Ignored8, uint16_t Language, double* GivenValues,
           uint8_t ValuesGiven));
/* One time step of element ElementIndex (lock), for the library's own
   elements (ElementType 0 to 2; any other writes nothing). Request is one of
   WX_REQUEST_*; u = (*Solution)[Branch]. Writes *Result, (*Currents)[Branch]
   and (*Voltages)[Branch] as the request says, *Behaviour on requests 5 and
   6. The library keeps no state: copy (*Currents)[Branch] of an accepted
   point into (*PreviousCurrents)[Branch] before the next one. On request 5 a
   part above its rating appends a destruction message to Messages, which
   holds MessagesCapacity + 1 units: the capacity counts NO terminator; the
   text there is read to its NUL or to the capacity, the message is cut to
   fit and followed by a NUL. Returns 0. Must be valid: Result on requests
   1 to 5, Behaviour on 5 and 6, Messages when a message is due. A Messages
   pointer that is null or below 64 KiB when a message is due raises the
   failure after request 5 wrote Result and, for an inductance,
   (*Currents)[Branch], before Behaviour. Raises the failure for ElementIndex,
   the element's ComponentIndex or Branch outside their arrays, a module walk
   that finds neither partmgr.dll nor an entry with handle 0, ParameterBlocks
   too short, a manager switch outside 0 to 65535, and a negative
   MessagesCapacity when a message is due; what was written before stays. */
WX_EXPORT(uint8_t, CalCompo,
          (uint16_t Request, ComponentRecord* const* Components, ElementRecord* const* Elements,
           uint16_t Language, HostModuleEntry* const* Modules, int32_t ElementIndex,
           double* const* Currents, double* const* Voltages, double* Result,
           double* const* Solution, int32_t Branch, double* const* PreviousCurrents,
           uint64_t Ignored13, double Time, uint64_t Ignored15, double TimeStep, uint64_t Ignored17,
           WxChar* Messages, int32_t MessagesCapacity, uint64_t Ignored20, uint16_t* Behaviour,
           double* const* Parameters));
/* Operating values of element ElementIndex (lock) into *Operating, bytes 0
   to 99: Inductance (H) of an inductor, or Resistance 0.01 and
   SourceVoltage (V) of a mains transformer; every other field 0, AuxCodeA
   and AuxCodeB -1 (all cleared for an element of another type). Returns 0.
   Must be valid: Operating.
   Raises the failure, with the record untouched, for the same module walk,
   ParameterBlocks, switch and index limits as CalCompo. */
WX_EXPORT(uint8_t, CalOpera,
          (ComponentRecord* const* Components, ElementRecord* const* Elements, uint64_t Ignored3,
           uint64_t Ignored4, uint16_t Language, HostModuleEntry* const* Modules,
           int32_t ElementIndex, uint64_t Ignored8, OperatingRecord* Operating, uint64_t Ignored10,
           uint64_t Ignored11, uint64_t Ignored12, uint64_t Ignored13, uint64_t Ignored14,
           uint64_t Ignored15, double* const* Parameters));
/* Adjustment control of a variable inductor or a mains transformer into
   *Visual, bytes 0 to 98. Returns WX_VISUAL_CONTROL when the control makes
   sense, else 0 (and for every other kind). Must be valid: Component,
   Visual. Without the value library it
   sends report 2 and writes nothing. A medium setting that is not a number,
   or whose position does not fit 32 bits, raises the failure after Colour
   and MaxValue were written. It takes no lock and fetches its unit text in
   whatever language the library holds at that moment.
   The component record is passed by value: under Win64 the host passes the
   address of its copy, which the library does not write. */
WX_EXPORT(uint8_t, TypeCompoVisual,
          (const ComponentRecord* Component, VisualRecord* Visual, uint64_t Ignored3));
/* clang-format on */

#endif /* WEXLON_H */
