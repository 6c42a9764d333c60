/*
 * A small host in plain C that drives Wexlon.dll the way a circuit simulator
 * does, for every kind of part: load, connect, catalogue, sheets, value
 * check, placement, expansion, a transient of the library's own elements,
 * operating values, adjustment controls and the printed listing, through
 * all 19 exports. It checks its results and exits with 1 when one is wrong:
 * an inductor's current against the backward-Euler recurrence of an RL
 * circuit, the mains transformer's voltage, a failure caught, a report
 * received on the report window, a renamed part's prefix and pins. Built as
 * C11 it catches the failure with _Thread_local, as C99 with a Win32
 * thread-local slot.
 *
 * The regions between "guide:" markers are quoted in docs/host-guide.md.
 */
#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "wexlon.h"

static int failures;

static void expect(int ok, const char* what) {
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) failures++;
}

static void print_text(const char* label, const WxChar* text) {
    char utf8[4 * WX_LISTING_LINE_CAPACITY];
    /* In C on Windows WxChar and wchar_t are both unsigned short. */
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL);
    printf("%s%s\n", label, utf8);
}

/* [guide:counted-array] */
/* A counted array: the 16-byte header, then the elements; the host passes
   the address of a variable that holds the pointer to element 0. */
static void* counted_array(size_t count, size_t element_size) {
    WxArrayHeader* header = calloc(1, sizeof *header + count * element_size);
    if (header == NULL) exit(2);
    header->RefCount = 1;
    header->Count = (int64_t)count;
    return header + 1;
}

static void free_counted_array(void* first) {
    if (first != NULL) free((WxArrayHeader*)first - 1);
}
/* [/guide:counted-array] */

/* ---- The library's exports, found by name ------------------------------ */

/* [guide:load] */
static struct {
    PElectroProc PElectro;
    GetTypOpProc GetTypOp;
    RInCompoProc RInCompo;
    IdentityProc Identity;
    GetCompoProc GetCompo;
    ImagCompoProc ImagCompo;
    DonneCompoProc DonneCompo;
    SupImageProc SupImage;
    PointCompoProc PointCompo;
    MakeCompoProc MakeCompo;
    ChangeCompoProc ChangeCompo;
    NumChgCompoProc NumChgCompo;
    PrintCompoProc PrintCompo;
    GetValCompoProc GetValCompo;
    CtlValCompoProc CtlValCompo;
    InitParCompoProc InitParCompo;
    CalCompoProc CalCompo;
    CalOperaProc CalOpera;
    TypeCompoVisualProc TypeCompoVisual;
} wx;

/* GetProcAddress returns a FARPROC; going through void (*)(void) tells gcc
   that the cast to the export's own type is meant (-Wcast-function-type). */
#define FIND(module, name) \
    (wx.name = (name##Proc)(void (*)(void))GetProcAddress(module, #name)) != NULL

/* All 19 exports, in the header's order. */
static HMODULE load_library(void) {
    HMODULE module = LoadLibraryW(L"Wexlon.dll");
    if (module == NULL) return NULL;
    if (FIND(module, PElectro) && FIND(module, GetTypOp) && FIND(module, RInCompo) &&
        FIND(module, Identity) && FIND(module, GetCompo) && FIND(module, ImagCompo) &&
        FIND(module, DonneCompo) && FIND(module, SupImage) && FIND(module, PointCompo) &&
        FIND(module, MakeCompo) && FIND(module, ChangeCompo) && FIND(module, NumChgCompo) &&
        FIND(module, PrintCompo) && FIND(module, GetValCompo) && FIND(module, CtlValCompo) &&
        FIND(module, InitParCompo) && FIND(module, CalCompo) && FIND(module, CalOpera) &&
        FIND(module, TypeCompoVisual))
        return module;
    FreeLibrary(module);
    return NULL;
}
/* [/guide:load] */

/* ---- Catching the failure ---------------------------------------------- */

#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
/* [guide:catch] */
/* A vectored handler sees the failure before any frame handler; it jumps
   back to the host's call site with longjmp. mingw's longjmp unwinds the
   library's frames the way an SEH handler does. Other exceptions pass on. */
static _Thread_local jmp_buf* armed_jump;

static LONG CALLBACK catch_failure(EXCEPTION_POINTERS* info) {
    jmp_buf* target = armed_jump;
    if (target == NULL || info->ExceptionRecord->ExceptionCode != WX_FAILURE_CODE)
        return EXCEPTION_CONTINUE_SEARCH;
    armed_jump = NULL;
    longjmp(*target, 1);
}

/* Runs call(context) and returns 1, or 0 when the library raised its
   failure. Nothing local changes between setjmp and longjmp, so no local
   needs volatile and -Wclobbered stays quiet. */
static int call_guarded(void (*call)(void*), void* context) {
    jmp_buf jump;
    if (setjmp(jump) != 0) return 0;
    armed_jump = &jump;
    call(context);
    armed_jump = NULL;
    return 1;
}

static void install_failure_catcher(void) { AddVectoredExceptionHandler(1, catch_failure); }
/* [/guide:catch] */
#else
/* [guide:catch-c99] */
/* C99 has no _Thread_local: each thread's armed jump lives in a slot of
   Win32's thread-local storage instead, taken once before any call. */
static DWORD armed_jump_slot = TLS_OUT_OF_INDEXES;

static LONG CALLBACK catch_failure(EXCEPTION_POINTERS* info) {
    jmp_buf* target = TlsGetValue(armed_jump_slot);
    if (target == NULL || info->ExceptionRecord->ExceptionCode != WX_FAILURE_CODE)
        return EXCEPTION_CONTINUE_SEARCH;
    TlsSetValue(armed_jump_slot, NULL);
    longjmp(*target, 1);
}

static int call_guarded(void (*call)(void*), void* context) {
    jmp_buf jump;
    if (setjmp(jump) != 0) return 0;
    TlsSetValue(armed_jump_slot, &jump);
    call(context);
    TlsSetValue(armed_jump_slot, NULL);
    return 1;
}

static void install_failure_catcher(void) {
    armed_jump_slot = TlsAlloc();
    if (armed_jump_slot == TLS_OUT_OF_INDEXES) exit(2);
    AddVectoredExceptionHandler(1, catch_failure);
}
/* [/guide:catch-c99] */
#endif

/* ---- The report window ------------------------------------------------- */

/* [guide:reports] */
/* The window that receives reports runs on its own thread, which never
   waits for the library: the library sends while it holds its lock. Its
   procedure returns from every message: it never ends its thread and lets
   no exception out. */
static WxChar report_buffer[WX_REPORT_BUFFER_UNITS];
static WxChar last_report[WX_REPORT_BUFFER_UNITS];
static int reports_received;

static LRESULT CALLBACK report_window_proc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
    switch (message) {
        case WX_MSG_GET_BUFFER: /* wParam holds the buffer size, 10000 units */
            return (LRESULT)report_buffer;
        case WX_MSG_TEXT:
            memcpy(last_report, (const WxChar*)wparam, sizeof last_report);
            last_report[WX_REPORT_BUFFER_UNITS - 1] = 0;
            reports_received++;
            return 0;
        case WX_MSG_RETURN_BUFFER: /* the library is done with the buffer */
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

static HANDLE window_ready;
static HWND report_window;

static DWORD WINAPI report_thread(void* unused) {
    MSG msg;
    (void)unused;
    report_window = CreateWindowExW(0, L"SampleHostReports", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                    GetModuleHandleW(NULL), NULL);
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE); /* the thread's queue exists now */
    SetEvent(window_ready);
    while (GetMessageW(&msg, NULL, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(report_window);
    return 0;
}

/* The window class is registered once, before the thread creates the
   window; the caller waits until the window exists. */
static HANDLE start_report_window(DWORD* thread_id) {
    WNDCLASSW wc;
    HANDLE thread;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = report_window_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"SampleHostReports";
    if (RegisterClassW(&wc) == 0) exit(2);
    window_ready = CreateEventW(NULL, TRUE, FALSE, NULL);
    thread = CreateThread(NULL, 0, report_thread, NULL, 0, thread_id);
    if (thread == NULL) exit(2);
    WaitForSingleObject(window_ready, INFINITE);
    CloseHandle(window_ready);
    return thread;
}

/* Once no call of the library can still be running: WM_QUIT ends the
   thread's loop, the thread destroys its window and ends of itself. */
static void stop_report_window(HANDLE thread, DWORD thread_id) {
    PostThreadMessageW(thread_id, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    UnregisterClassW(L"SampleHostReports", GetModuleHandleW(NULL));
}
/* [/guide:reports] */

/* ---- The module list --------------------------------------------------- */

/* [guide:modules] */
/* The host's modules: the value library, the component manager (which owns
   block 1 of ParameterBlocks), and an entry with handle 0 that ends every
   walk of the list. */
static HostModuleEntry* make_module_list(HMODULE value_library, HMODULE manager) {
    HostModuleEntry* modules = counted_array(3, sizeof *modules);
    const char* names[2] = {WX_VALUE_LIBRARY_NAME, WX_COMPONENT_MANAGER_NAME};
    int e;
    size_t u;
    for (e = 0; e < 2; e++)
        for (u = 0; names[e][u] != 0; u++) modules[e].ModuleName[u] = (WxChar)names[e][u];
    modules[0].ModuleHandle = (uint64_t)(uintptr_t)value_library;
    modules[1].ModuleHandle = (uint64_t)(uintptr_t)manager;
    modules[1].Flags = WX_MODULE_OWNS_BLOCK;
    return modules; /* modules[2] stays zero: the end of the walk */
}
/* [/guide:modules] */

/* ---- Parts: sheets, value check, placement ----------------------------- */

/* [guide:values] */
/* Entered values from a sheet's defaults: "name;ftdefault;unit;" per
   parameter becomes "default;" per parameter, without the mark "ft". */
static void defaults_from_sheet(const WxChar* sheet, WxChar* values, size_t capacity) {
    size_t field = 0, at = 0, out = 0;
    for (; *sheet != 0 && out + 1 < capacity; sheet++, at++) {
        if (*sheet == ';') {
            if (field % 3 == 1) values[out++] = ';';
            field++;
            at = (size_t)-1;
        } else if (field % 3 == 1 && at >= 2) {
            values[out++] = *sheet;
        }
    }
    values[out] = 0;
}

/* The checked values go into the component's ValueText, one text each. */
static void store_values(ComponentRecord* component, const WxChar* values) {
    unsigned i = 0, u = 0;
    memset(component->ValueText, 0, sizeof component->ValueText);
    for (; *values != 0 && i < WX_VALUE_TEXTS; values++) {
        if (*values == ';') {
            i++;
            u = 0;
        } else if (u < WX_VALUE_TEXT_UNITS) {
            component->ValueText[i][u++] = *values;
        }
    }
}
/* [/guide:values] */

/* ---- Catch demonstration ----------------------------------------------- */

struct check_call {
    WxChar* values;
    int32_t capacity;
};

static void check_kind_0(void* context) {
    struct check_call* call = context;
    wx.CtlValCompo(call->values, call->capacity, WX_KIND_SIMPLE_INDUCTOR, 9);
}

/* ---- The run ----------------------------------------------------------- */

enum { PARTS = WX_KIND_COUNT, LANGUAGE = 9 };

int main(void) {
    HMODULE library, value_library, manager;
    HostModuleEntry* modules;
    ComponentRecord* components;
    ElementRecord* elements;
    DWORD window_thread_id;
    HANDLE window_thread;
    WxChar text[WX_LISTING_LINE_CAPACITY];
    unsigned kind;
    uint16_t slot = 0, counter = 0;
    size_t slots = 0;
    uint16_t first_slot[PARTS];

    /* [guide:connect] */
    value_library = LoadLibraryW(L"valconv.dll");
    manager = LoadLibraryW(L"partmgr.dll");
    library = load_library();
    if (library == NULL || value_library == NULL || manager == NULL) {
        printf("FAILED: Wexlon.dll, valconv.dll or partmgr.dll did not load\n");
        return 1;
    }
    install_failure_catcher();
    window_thread = start_report_window(&window_thread_id);
    modules = make_module_list(value_library, manager);
    wx.PElectro(NULL, report_window, LANGUAGE, &modules);
    /* [/guide:connect] */

    /* [guide:catalogue] */
    {
        uint8_t strings[5][WX_IDENTITY_BUFFER];
        int s;
        printf("classification: %u, %d\n", wx.GetTypOp(), wx.RInCompo(0, 0, 0, 0)); /* 2, 10 */
        wx.Identity(strings[0], WX_IDENTITY_MAX, strings[1], WX_IDENTITY_MAX, strings[2],
                    WX_IDENTITY_MAX, strings[3], WX_IDENTITY_MAX, strings[4], WX_IDENTITY_MAX);
        for (s = 0; s < 5; s++) /* a length byte, then that many characters */
            printf("identity %d: %.*s\n", s, strings[s][0], (const char*)strings[s] + 1);
        wx.GetCompo(text, WX_CATALOGUE_CAPACITY, LANGUAGE, 0);
        print_text("catalogue: ", text);
        for (s = WX_IMAGE_CATEGORY; s <= (int)WX_KIND_COUNT; s++) {
            WxHandle picture = NULL; /* entry s of the catalogue */
            wx.ImagCompo(s, &picture, 0);
            if (picture == NULL) printf("no picture for catalogue entry %d\n", s);
            wx.SupImage(&picture); /* the host's to give back */
        }
    }
    /* [/guide:catalogue] */

    /* [guide:place] */
    components = counted_array(PARTS, sizeof *components);
    for (kind = 0; kind < PARTS; kind++) {
        ComponentRecord* part = &components[kind];
        WxChar values[WX_SHEET_CAPACITY];
        WxHandle picture = NULL;
        part->ModelTag = WX_COMPONENT_MODEL_TAG;
        part->Kind = (uint16_t)kind;
        part->Number = (uint16_t)(kind + 1);
        wx.MakeCompo(0, (uint16_t)kind, &components, 0, 0, 0, LANGUAGE);
        wx.DonneCompo(&picture, part, 1);
        wx.SupImage(&picture);
        wx.GetValCompo(text, WX_SHEET_CAPACITY, (int32_t)kind, LANGUAGE);
        defaults_from_sheet(text, values, WX_SHEET_CAPACITY);
        if (kind == WX_KIND_SIMPLE_INDUCTOR) /* 1 mH rated 10 mW: destroyed below */
            wcscpy(values, L"1m;10m;0;");
        wx.CtlValCompo(values, WX_SHEET_CAPACITY, (int32_t)kind, LANGUAGE);
        store_values(part, values);
        printf("kind %u ", kind);
        print_text("values: ", values);
    }
    /* [/guide:place] */

    /* [guide:naming] */
    /* The host renumbers a part: the designator is NamePrefix and Number.
       ChangeCompo (NumChgCompo in the language the library holds) writes
       the prefix anew, PointCompo the connection points. */
    components[0].Number = 1;
    wx.ChangeCompo(0, 0, 0, &components, 0, 0, LANGUAGE);
    wx.NumChgCompo(0, 0, 0, &components, 0, 0);
    wx.PointCompo(&components[0]);
    /* [/guide:naming] */
    expect(wcscmp(components[0].NamePrefix, L"Ind") == 0 && components[0].PinCount == 2,
           "Ind1 keeps its prefix and its two connection points");

    /* [guide:expand] */
    for (kind = 0; kind < PARTS; kind++) slots += WX_ELEMENT_COUNT(kind);
    elements = counted_array(slots, sizeof *elements);
    for (kind = 0; kind < PARTS; kind++) {
        first_slot[kind] = slot;
        wx.InitParCompo(0, (uint16_t)kind, &slot, &components, &elements, 0, &counter, 0, LANGUAGE,
                        NULL, 0);
        printf("kind %u: slots %u to %u\n", kind, first_slot[kind], slot);
        slot++; /* slot named the component's last element */
    }
    /* [/guide:expand] */

    /* A report: values asked for from GivenValues, but none given. */
    wx.InitParCompo(0, 0, &slot, &components, &elements, 0, &counter, 0, LANGUAGE, NULL, 1);
    expect(reports_received == 1 && wcsstr(last_report, L"error = 5") != NULL,
           "report 5 received on the report window");

    {
        /* [guide:transient] */
        /* A 1 V source drives 10 ohm and the simple inductor (1 mH). The
           inductor's current is affine in its voltage u: i = g u + i0. Two
           probes of request 2 give g and i0; the host solves the loop,
           V = R i + u, and request 5 checks the accepted point. */
        const double V = 1.0, R = 10.0, dt = 1e-6;
        const int32_t branch = 0;
        const int element = first_slot[WX_KIND_SIMPLE_INDUCTOR];
        double* currents = counted_array(1, sizeof(double));
        double* voltages = counted_array(1, sizeof(double));
        double* solution = counted_array(1, sizeof(double));
        double* previous = counted_array(1, sizeof(double));
        double* blocks = counted_array(2 * WX_BLOCK_VALUES, sizeof(double));
        WxChar messages[200 + 1]; /* MessagesCapacity + 1 units */
        double result, i0, g, expected = 0.0, worst = 0.0;
        uint16_t behaviour = 0;
        int step;
        messages[0] = 0;
        for (step = 1; step <= 200; step++) {
            double t = step * dt;
            solution[branch] = 0.0;
            wx.CalCompo(WX_REQUEST_CURRENT, &components, &elements, LANGUAGE, &modules, element,
                        &currents, &voltages, &i0, &solution, branch, &previous, 0, t, 0, dt, 0,
                        messages, 200, 0, &behaviour, &blocks);
            solution[branch] = 1.0;
            wx.CalCompo(WX_REQUEST_CURRENT, &components, &elements, LANGUAGE, &modules, element,
                        &currents, &voltages, &result, &solution, branch, &previous, 0, t, 0, dt, 0,
                        messages, 200, 0, &behaviour, &blocks);
            g = result - i0;
            solution[branch] = (V - R * i0) / (1.0 + R * g);
            wx.CalCompo(WX_REQUEST_CHECK, &components, &elements, LANGUAGE, &modules, element,
                        &currents, &voltages, &result, &solution, branch, &previous, 0, t, 0, dt, 0,
                        messages, 200, 0, &behaviour, &blocks);
            previous[branch] = currents[branch]; /* accept the point */
            /* backward Euler for L di/dt = V - R i */
            expected = (expected + V * dt / 1e-3) / (1.0 + R * dt / 1e-3);
            if (fabs(currents[branch] - expected) > worst)
                worst = fabs(currents[branch] - expected);
        }
        /* [/guide:transient] */
        printf("inductor current after 0.2 ms: %.9f A (backward Euler %.9f A)\n", currents[branch],
               expected);
        expect(worst <= 1e-12 * V / R && behaviour == WX_BEHAVIOUR_INTEGRATED,
               "inductor current follows the backward-Euler recurrence");
        print_text("messages: ", messages);
        expect(wcsstr(messages, L"Ind1") != NULL, "destruction message of Ind1");

        {
            /* The mains transformer is a source v = V sin(2 pi f t): 12 V peak
               at 50 Hz. */
            const double t = 0.0013;
            solution[branch] = 0.0;
            wx.CalCompo(WX_REQUEST_VOLTAGE, &components, &elements, LANGUAGE, &modules,
                        first_slot[WX_KIND_MAINS_TRANSFORMER], &currents, &voltages, &result,
                        &solution, branch, &previous, 0, t, 0, dt, 0, messages, 200, 0, &behaviour,
                        &blocks);
            expect(fabs(result - 12.0 * sin(2.0 * 3.141592653589793 * 50.0 * t)) < 1e-12,
                   "mains transformer gives 12 V peak at 50 Hz");
        }

        /* [guide:operating] */
        for (kind = 0; kind <= WX_KIND_MAINS_TRANSFORMER; kind++) {
            OperatingRecord operating;
            VisualRecord visual;
            wx.CalOpera(&components, &elements, 0, 0, LANGUAGE, &modules, first_slot[kind], 0,
                        &operating, 0, 0, 0, 0, 0, 0, &blocks);
            printf("kind %u: L = %g H, R = %g ohm, V = %g V", kind, operating.Inductance,
                   operating.Resistance, operating.SourceVoltage);
            if (wx.TypeCompoVisual(&components[kind], &visual, 0) == WX_VISUAL_CONTROL)
                printf("; control %g to %g, at %d %%", visual.MinValue, visual.MaxValue,
                       visual.Position);
            printf("\n");
        }
        /* [/guide:operating] */
        free_counted_array(currents);
        free_counted_array(voltages);
        free_counted_array(solution);
        free_counted_array(previous);
        free_counted_array(blocks);
    }

    {
        /* [guide:failure] */
        /* Two values where the simple inductor has three: the library raises
           its failure and leaves the buffer as it was. */
        WxChar values[16] = L"1m;0;";
        struct check_call call;
        call.values = values;
        call.capacity = 16;
        expect(!call_guarded(check_kind_0, &call) && wcscmp(values, L"1m;0;") == 0,
               "an incomplete value list raises the failure, buffer unchanged");
        /* [/guide:failure] */
    }

    /* [guide:listing] */
    {
        int32_t line;
        double heading, second;
        uint8_t end = 0;
        for (line = 0; !end; line++) {
            wx.PrintCompo(0, text, WX_LISTING_LINE_CAPACITY, line, LANGUAGE, 0, &heading, &second,
                          &end);
            if (!end) print_text(heading < 0 ? "listing: " : "  ", text);
        }
    }
    /* [/guide:listing] */

    stop_report_window(window_thread, window_thread_id);
    free_counted_array(elements);
    free_counted_array(components);
    free_counted_array(modules);
    FreeLibrary(library);
    printf("%s\n", failures == 0 ? "sample host: all checks passed" : "sample host: FAILED");
    return failures == 0 ? 0 : 1;
}
