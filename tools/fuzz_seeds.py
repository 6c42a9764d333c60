#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs made from the table-driven tests.

Each fuzz target decodes its input with libFuzzer's FuzzedDataProvider:
every count, index, flag, text unit and number is an integral value taken
from the END of the input, one after the other, the first byte taken being
the most significant. This script replays a target's sequence of reads for
each case of the tests' tables, records the bytes each read takes, and
writes them in reverse, so that the target reads back exactly the case.

    tools/fuzz_seeds.py            rewrites fuzz/corpus/<target>/case-*
    tools/fuzz_seeds.py --check    lists the case-* files that differ from it

Numbers the targets take from a table of their own (the step's doubles,
InitParCompo's given values) are written as that table's entry; a number of
a test that the table does not hold is replaced by a nearby entry, noted at
the case. The seeds sit beside the corpus the fuzz runs kept.
"""
import math
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
NAN = float("nan")
INF = float("inf")


class Seed:
    """The reads of one target, in the order it makes them."""

    def __init__(self):
        self.taken = []  # bytes in the order the provider takes them

    def in_range(self, lo, hi, value, bits=32):
        span = hi - lo
        offset = value - lo
        if not 0 <= offset <= span:
            raise ValueError(f"{value} outside [{lo}, {hi}]")
        count = 0
        while count * 8 < bits and (span >> (count * 8)) > 0:
            count += 1
        self.taken += list(offset.to_bytes(count, "big")) if count else []

    def unsigned(self, bits, value):
        self.in_range(0, 2**bits - 1, value, bits)

    def signed(self, bits, value):
        self.in_range(-(2 ** (bits - 1)), 2 ** (bits - 1) - 1, value, bits)

    def boolean(self, value):
        self.unsigned(8, 1 if value else 0)

    def data(self):
        return bytes(reversed(self.taken))

    # What fuzz/fuzz_host.h reads.
    def units(self, most, text):
        if len(text) > most:
            raise ValueError(f"{text!r} longer than {most}")
        self.in_range(0, most, len(text), 64)
        for ch in text:
            code = ord(ch)
            if code < 0x80:
                self.unsigned(8, code)
            else:  # an escape byte, then the unit
                self.unsigned(8, 0xF0)
                self.unsigned(16, code)

    LANGUAGES = [1, 4, 7, 9, 10, 12, 13, 16, 17, 22, 25, 33, 57]

    def language(self, value):
        if value in self.LANGUAGES:
            self.boolean(True)
            self.in_range(0, 12, self.LANGUAGES.index(value))
        else:
            self.boolean(False)
            self.unsigned(16, value)

    def separator(self, sep):
        self.boolean(sep == ",")

    def capacity(self, usual, value):
        if value == -1:
            self.in_range(0, 7, 0)
        elif value == 0:
            self.in_range(0, 7, 1)
        elif value < 0:
            self.in_range(0, 7, 2)
            self.signed(32, value)  # or'ed with the sign bit: stays as it is
        else:
            self.in_range(0, 7, 3)
            self.in_range(1, usual, value)

    def claimed(self, count, claim=None):
        """The header's count: honest unless a shorter claim is asked for."""
        if claim is None or claim == count:
            self.in_range(0, 7, 3)
        elif claim == -1:
            self.in_range(0, 7, 0)
        else:
            self.in_range(0, 7, 2)
            self.in_range(0, count, claim, 64)

    def small_or_any(self, lo, hi, value):
        """A kind or line index: a bool, then the small range or any int32."""
        if lo <= value <= hi:
            self.boolean(True)
            self.in_range(lo, hi, value)
        else:
            self.boolean(False)
            self.signed(32, value)

    # fuzz/step_inputs.h's doubles.
    STEP_DOUBLES = [0.0, 1.0, 2.0, 0.5, 65535.0, 65536.0, -1.0, 1e20, 1e21, 1e-21, NAN, INF, -INF]

    def table_double(self, table, value):
        for i, entry in enumerate(table):
            if entry == value or (math.isnan(entry) and math.isnan(value)):
                if entry == 0 and math.copysign(1, entry) != math.copysign(1, value):
                    continue
                self.boolean(True)
                self.in_range(0, len(table) - 1, i)
                return
        raise ValueError(f"{value} is not in the target's table")

    def step_double(self, value):
        self.table_double(self.STEP_DOUBLES, value)


# ---------------------------------------------------------------- encoders


def ctlvalcompo(kind, entered, capacity=200, sep=".", language=9, long_entry=False):
    s = Seed()
    s.small_or_any(-1, 8, kind)
    s.language(language)
    s.separator(sep)
    s.in_range(0, 15, 0 if long_entry else 1)
    s.capacity(7000, capacity)
    s.units(300, entered)
    return s.data()


def getvalcompo(kind, language=9, capacity=400, sep="."):
    s = Seed()
    s.small_or_any(-1, 8, kind)
    s.capacity(600, capacity)
    s.language(language)
    s.separator(sep)
    return s.data()


def getcompo(language, capacity):
    s = Seed()
    s.capacity(400, capacity)
    s.language(language)
    return s.data()


def printcompo(index, language=9, capacity=200):
    s = Seed()
    s.small_or_any(-2, 11, index)
    s.capacity(200, capacity)
    s.language(language)
    return s.data()


def identity(largest):
    s = Seed()
    for value in largest:
        s.signed(32, value)
    return s.data()


def valconv(text, capacity=64, terminated=True):
    s = Seed()
    s.capacity(64, capacity)
    s.in_range(0, 7, 1 if terminated else 0)
    s.units(80, text)
    return s.data()


def typecompovisual(kind, texts):
    s = Seed()
    s.in_range(0, 7, kind, 16)
    value_areas(s, texts)
    return s.data()


def value_areas(s, texts):
    texts = list(texts) + [""] * (20 - len(texts))
    for text in texts:
        s.units(16, text)


GIVEN_DOUBLES = [0.0, -0.0, 1e-3, 1.0, 0.98, 60.0, 1e308, -1e308, NAN, INF, -INF]


def initparcompo(parts=(), component=0, slots=1, given=None, values_given=True, slot=0, counter=0,
                 language=9, null_elements=False, ref_count=1):
    """parts: (kind, [value texts]) per component; given: None for no
    array (a null pointer), else the list of values (the first may be an
    integral kind 0 to 7)."""
    s = Seed()
    s.in_range(0, 2, len(parts), 64)
    s.claimed(len(parts))
    for kind, texts in parts:
        s.in_range(0, 8, kind, 16)
        value_areas(s, texts)
    s.in_range(0, 9, slots, 64)
    s.claimed(slots)
    s.in_range(0, 7, 0 if null_elements else 1)
    s.boolean(values_given)
    values = given or []
    s.in_range(0, 22, len(values), 64)
    s.claimed(len(values))
    if ref_count == 1:
        s.boolean(True)
    else:
        s.boolean(False)
        s.signed(32, ref_count)
    for i, v in enumerate(values):
        if i == 0:
            whole = isinstance(v, int) and 0 <= v <= 7
            s.boolean(whole)
            if whole:
                s.in_range(0, 7, v)
                continue
        s.table_double(GIVEN_DOUBLES, v)
    if not values:
        s.boolean(given is None)
    s.in_range(0, 3, component, 16)
    for value in (slot, counter):
        if value >= 65535 - 8:
            s.boolean(True)
            s.in_range(0, 8, 65535 - value)
        else:
            s.boolean(False)
            s.in_range(0, 12, value, 16)
    s.language(language)
    return s.data()


MODULE_NAMES = ["host.exe", "partmgr.dll", "PARTMGR.DLL", "valconv.dll", "partmgr.dl"]
# The step host of tests/step: host.exe and partmgr.dll each owning a block.
HOST_MODULES = [("host.exe", 1, 8), ("partmgr.dll", 2, 8)]


def element(etype=0, component=1, values=(0.5, 1.0, 2.0)):
    return (etype, component, list(values) + [0.0] * (10 - len(values)))


def component_record(kind=0, number=3, prefix="L", adjusted=0.5):
    return (kind, number, prefix, adjusted)


def step_inputs(s, modules, blocks, elements, components, claims):
    s.in_range(0, 4, len(modules), 64)
    s.claimed(len(modules), claims.get("modules"))
    for name, handle, flags in modules:
        s.in_range(0, 4, MODULE_NAMES.index(name))
        s.in_range(0, 2, handle, 64)
        if flags == 8:
            s.boolean(True)
        else:
            s.boolean(False)
            s.unsigned(16, flags)
    count, values = blocks  # values: {index: value} at 19 and multiples of 30
    s.in_range(0, 100, count, 64)
    s.claimed(count, claims.get("blocks"))
    for i in range(count):
        if i == 19 or i % 30 == 0:
            s.step_double(values.get(i, 0.0))
    s.in_range(0, 3, len(elements), 64)
    s.claimed(len(elements), claims.get("elements"))
    for etype, comp, vals in elements:
        s.in_range(0, 3, etype, 16)
        s.in_range(0, 2, comp, 32)
        for v in vals:
            s.step_double(v)
    s.in_range(0, 2, len(components), 64)
    s.claimed(len(components), claims.get("components"))
    for kind, number, prefix, adjusted in components:
        s.in_range(0, 7, kind, 16)
        s.unsigned(16, number)
        s.units(10, prefix)
        s.step_double(adjusted)


def step_host(arrange="simple", switch=0.0, mode=0.0, modules=None, claims=None,
              element_type=None, component_index=1):
    """The arrays of tests/step's StepHost: three elements with the one the
    host asks about in slot 1, two components (the test's three, less the
    one no case reads), 90 parameter values with the mode at 19 and the
    switch at 60. Its numbers are the doubles' table's nearest: 0.5 H, a
    rating of 1, adjusted value 0.5."""
    kinds = {"simple": (0, 0), "variable": (1, 1), "transformer": (2, 2)}
    etype, kind = kinds[arrange]
    vals = {"simple": (0.5, 1.0, 2.0), "variable": (0.5, 1.0, 2.0, 65535.0),
            "transformer": (65535.0, 2.0, 1.0, 65535.0)}[arrange]
    if element_type is not None:
        etype = element_type
    elements = [element(0, 0, (1.0,)), element(etype, component_index, vals),
                element(0, 0, (1.0,))]
    components = [component_record(0, 1, "L"), component_record(kind)]
    return dict(modules=HOST_MODULES if modules is None else modules,
                blocks=(90, {19: mode, 60: switch}), elements=elements, components=components,
                claims=claims or {})


def calcompo(request, host=None, element_index=1, branch=2, capacity=120, text="", sep=".",
             language=9, branch_claims=(None, None, None, None)):
    s = Seed()
    s.separator(sep)
    step_inputs(s, **(host or step_host()))
    # Currents, voltages, solution (2 V across the branch), previous currents.
    arrays = [[1.0, 1.0, 0.0], [1.0, 1.0, 0.0], [1.0, 1.0, 2.0], [1.0, 1.0, 0.5]]
    for values, claim in zip(arrays, branch_claims):
        s.in_range(0, 3, len(values), 64)
        s.claimed(len(values), claim)
        for v in values:
            s.step_double(v)
    s.in_range(0, 7, request, 16)
    s.in_range(-1, 3, element_index)
    s.in_range(-1, 3, branch)
    s.step_double(0.0)  # the time (the test's 5 ms is not in the table)
    s.step_double(0.5)  # the step (the test's 0.25 s)
    s.capacity(120, capacity)
    room = capacity + 1 if capacity >= 0 else 1
    s.units(room, text)
    if len(text) < room:
        s.boolean(True)  # the text ends at its NUL
    s.in_range(0, 15, 1)  # a message buffer is passed
    s.language(language)
    return s.data()


def calopera(host=None, element_index=1, language=9):
    s = Seed()
    step_inputs(s, **(host or step_host()))
    s.in_range(-1, 3, element_index)
    s.language(language)
    return s.data()


# ---------------------------------------------------------------- the cases


def value_check_cases():
    # tests/parameters/value_check_test.cpp
    rows = [
        # InductorsKeepNormaliseOrReplaceEachValue
        (0, "2m;-5;abc;"), (0, "0.001;2000;0;"), (0, "1000u;1e3m;+2.50;"), (0, "-1m;0;-1;"),
        (0, "1m;0;1e2;"), (0, "1m;0;1,5;"), (0, ";;;"), (0, "1m;nan;inf;"),
        (0, "1e400;1e-400;1e400;"), (0, "1mH;1 W;0;"), (1, "1m;1;0;50;"), (1, "1m;1;0;100;"),
        (1, "1m;1;0;99.5;"), (1, "1m;1;0;5e1;"), (1, "1m;-2;0;50;"),
        # MainsTransformerReadsTheFrequencyAsAPlainNumber
        (2, "220;12;12;50;"), (2, "1k;12;12;1k;"), (2, "0;-1;x;0;"), (2, "0.23k;12000m;12;50.5;"),
        # CouplingFactorLiesStrictlyBetweenZeroAndOne
        (3, "1m;1m;0.98;60;60;"), (3, "1m;1m;0.999999;60;60;"), (3, "1m;1m;1;60;60;"),
        (4, "1m;1m;0;60;60;"), (4, "1m;1m;-0.2;60;60;"), (4, "2.2m;10u;0.9;1k;0;"),
        # IronCoreTurnsRatioIsMadeToFitTheWindings
        (5, "1m;1m;1;0.98;60;60;"), (5, "1m;4m;1;0.98;60;60;"), (6, "10m;2.5m;1;0.9;60;60;"),
        (5, "0;4m;1;0.98;60;60;"), (5, "1m;1m;0.5;0.5;60;60;"), (5, "1m;1m;2;0.5;60;60;"),
        (5, "1u;10k;1;0.98;60;60;"), (5, "1;999.5906G;1;0.98;60;60;"),
        (5, "1;999.5914G;1;0.98;60;60;"), (5, "1p;1T;1;0.98;60;60;"),
        (5, "1e200;1e200;5;0.5;60;60;"), (6, "1e-200;1e-200;5;0.5;60;60;"),
        (6, "1m;4m;1;0.98;0;-1;"),
        # ListIsSplitAtEverySemicolonAndExtraEntriesComeBack
        (0, "1m;0;0;junk"), (0, "1m;0;0;;x;"), (7, "abc;;-1;rest"), (-1, "2000;"),
        (7, "no separator"), (7, ""),
    ]
    cases = [ctlvalcompo(kind, text) for kind, text in rows]
    # PlainNumbersFollowTheSeparatorSwitchedBetweenCalls
    for kind, text in [(1, "1m;1;0;99.5;"), (1, "1m;1;0;99,5;"), (0, "1m;0;2,5E+3;"),
                       (0, "1.5m;0,5;0;"), (5, "1m;4m;1;0,98;60;60;")]:
        cases.append(ctlvalcompo(kind, text, sep=","))
    # WriteBackIsCutAtTheCapacity
    for kind, text, cap in [(7, "1m;0;0;", 7), (7, "1m;0;0;", 1), (0, "1000u;0;0;", 5),
                            (1, "1m;1;0;100;", 10)]:
        cases.append(ctlvalcompo(kind, text, cap))
    # EngineeringEntriesLongerThanWorkBufferGetTheDefault: the target puts
    # 4990 + (length % 20) units "1" before the text: 4999 and 5001 units.
    cases.append(ctlvalcompo(0, "2m;0;0;", 6000, long_entry=True))  # 4997 + "2m"
    cases.append(ctlvalcompo(0, "2m;0;0;000000", 6000, long_entry=True))  # 5003 + "2m"
    # IncompleteListsAndNoRoomRaiseTheFailureAndWriteNothing
    for kind, text, cap in [(0, "1m;0;", 20), (0, "1m", 20), (2, "", 20), (5, "1m;4m;1;0.98;", 40),
                            (3, "1m;1m;0.98;60;60", 40), (0, "1000u;0;0;", 0),
                            (6, "1m;4m;1;0.98;60;60;", -5), (7, "1m;", 0), (7, "junk", 0)]:
        cases.append(ctlvalcompo(kind, text, cap))
    return {"value_check": cases}


def parameter_sheet_cases():
    # tests/parameters/parameter_sheet_test.cpp
    cases = [getvalcompo(kind) for kind in range(7)]  # EveryKindInEnglishUnderADecimalPoint
    cases += [getvalcompo(0, 0), getvalcompo(3, 3), getvalcompo(6, 1036)]
    # OtherLanguagesAndTheCouplingDefaultUnderADecimalComma
    cases += [getvalcompo(k, lang, sep=",") for k, lang in [(3, 12), (4, 12), (2, 7), (0, 25),
                                                             (5, 9)]]
    # SheetIsCutAtCapacityMinusOneWithANul
    cases += [getvalcompo(0, 9, 20)] + [getvalcompo(6, 9, c) for c in (1, 2, 5, 12, 13, 60)]
    # OtherKindsWriteNothingAndNoRoomRaisesTheFailure
    cases += [getvalcompo(k, 9, 40) for k in (7, -1, 100)] + [getvalcompo(7, 9, 0)]
    cases += [getvalcompo(k, 9, c) for k in (0, 6) for c in (0, -1)]
    return {"parameter_sheet": cases}


def catalogue_cases():
    # tests/catalogue/catalogue_test.cpp: GetCompo (a buffer of 4000 units
    # becomes the target's largest, 400)
    getcompo_rows = [(9, 117), (9, 116), (9, 50), (9, 1), (9, 9), (9, 400), (12, 113), (12, 14),
                     (1, 200), (1, 8), (4, 46), (4, 3), (25, 164), (25, 163), (57, 300),
                     (13, 300), (17, 300), (1036, 117), (12, 0), (12, -1), (12, INT32_MIN)]
    identity_rows = [[255] * 5, [9, 255, 255, 255, 255], [256] * 5, [0] * 5, [-1] * 5,
                     [261, 3, 0x1FF, 0x10004, 2]]
    return {"getcompo": [getcompo(lang, cap) for lang, cap in getcompo_rows],
            "identity": [identity(row) for row in identity_rows]}


def listing_cases():
    # tests/catalogue/listing_test.cpp
    rows = [(i, lang, 200) for lang in (9, 12, 1, 25, 1036, 0) for i in range(9)]
    rows += [(i, 9, c) for i in (9, 10, 1000, INT32_MAX) for c in (200, 1, 0, -1, INT32_MIN)]
    rows += [(0, 9, 8), (0, 9, 1), (0, 12, 20), (0, 12, 32), (3, 12, 8), (6, 9, 27), (6, 9, 26),
             (8, 9, 8), (2, 25, 4)]
    rows += [(-1, 12, 200), (INT32_MIN, 12, 200), (-1, 12, 0), (0, 12, 0), (0, 12, -1),
             (8, 12, 0), (7, 12, INT32_MIN)]
    return {"listing": [printcompo(i, lang, cap) for i, lang, cap in rows]}


def expansion_cases():
    cases = []
    # tests/expansion/single_element_test.cpp and circuits_test.cpp: the
    # same components from value texts (the given values' numbers are not
    # in the target's table)
    for kind, texts in [(0, ["10m", "2", "150"]), (1, ["20m", "3", "120", "40"]),
                        (2, ["230", "9", "25", "60"]), (3, ["1m", "3m", "0.98", "10", "20"]),
                        (4, ["1m", "3m", "0.98", "10", "20"]),
                        (5, ["1m", "4m", "2", "0.98", "10", "20"]),
                        (6, ["1m", "4m", "2", "0.98", "10", "20"])]:
        cases.append(initparcompo(parts=[(kind, texts)], slots=9, slot=2, counter=9,
                                  values_given=False))
    # tests/expansion/value_texts_test.cpp
    cases.append(initparcompo(parts=[(1, ["0.5", "abc", "", "12x"])], values_given=False))
    cases.append(initparcompo(parts=[(1, ["0123456789abcdef"] * 20)], values_given=False))
    for kind in (0, 2, 4, 6, 7):
        cases.append(initparcompo(parts=[(kind, ["1"] * 20)], slots=7, values_given=False,
                                  given=[5, 60.0, 60.0, 60.0, 60.0, 60.0, 60.0], ref_count=3))

    # tests/expansion/limits_test.cpp: values_for(kind, n) with its filler
    # 0.5 as 0.98; the arrays longer than nine slots are left out.
    def values_for(kind, n):
        return ([kind] + [0.98] * (n - 1)) if n else []

    texts = [(0, ["1m", "0", "0"])] * 2
    # With values from texts the given value (the test's 9, here 60) is not read.
    for given, values_given, parts, component, slots, slot, counter in [
        ([60.0], False, texts, 2, 4, 0, 0),
        ([60.0], False, None, 0, 4, 0, 0),
        ([60.0], False, texts, 1, 4, 0, 0),
        (values_for(0, 4), True, texts, 2, 4, 0, 0),
        (values_for(2, 5), True, None, 0, 4, 0, 0),
        (values_for(5, 7), True, None, 0, 7, 0, 0),
        (values_for(0, 4), True, texts[:1], 0, 0, 0, 0),
        (values_for(1, 5), True, texts[:1], 0, 4, 4, 0),
        (values_for(1, 5), True, texts[:1], 0, 4, 3, 0),
        (values_for(3, 6), True, texts[:1], 0, 4, 0, 0),
        (values_for(4, 6), True, texts[:1], 0, 5, 0, 0),
        (values_for(5, 7), True, texts[:1], 0, 6, 2, 0),
        (values_for(6, 7), True, texts[:1], 0, 9, 2, 0),
        (values_for(0, 4), True, texts[:1], 0, 1, 0, 65535),
        ([NAN], True, texts[:1], 0, 1, 0, 65535),  # the test's 2.5: a kind outside the seven
        (values_for(0, 4), True, texts[:1], 0, 1, 0, 65534),
        (values_for(3, 6), True, texts[:1], 0, 5, 0, 65531),
        (values_for(3, 6), True, texts[:1], 0, 5, 0, 65530),
        (values_for(6, 7), True, texts[:1], 0, 7, 0, 65529),
        (values_for(6, 7), True, texts[:1], 0, 7, 0, 65528),
    ]:
        cases.append(initparcompo(parts=parts or [], component=component, slots=slots,
                                  given=given, values_given=values_given, slot=slot,
                                  counter=counter))
    minimum = [4, 5, 5, 6, 6, 7, 7]
    for kind in range(7):
        for n in (minimum[kind] - 1, minimum[kind]):
            cases.append(initparcompo(parts=texts[:1], slots=7, given=values_for(kind, n)))
    # tests/expansion/single_element_test.cpp: kinds outside the seven
    for p0 in (7, NAN, 1e308, -INF):
        cases.append(initparcompo(slots=4, slot=1, counter=12, given=[p0]))  # the test counts from 41
    return {"expansion": cases}


def step_cases():
    calcompo_cases = []
    # tests/step/step_test.cpp: EachRequestWritesExactlyWhatItDefinesForEachElementType
    for arrange, requests in [("simple", range(8)), ("variable", (1, 2, 5, 6)),
                              ("transformer", range(8))]:
        for request in requests:
            calcompo_cases.append(calcompo(request, step_host(arrange)))
    for request in (1, 2, 3, 5, 6):  # resistive mode
        calcompo_cases.append(calcompo(request, step_host("simple", mode=2.0)))
    calcompo_cases.append(calcompo(1, step_host("transformer", mode=2.0)))
    # ElementsOfOtherTypesWriteNothingForAnyRequest
    for etype in (0, 3):
        calcompo_cases.append(calcompo(2, step_host("simple", element_type=etype)))
    # EffectiveValueFollowsTheSwitchAndTheAdjustedValueBounds (switch on)
    for arrange in ("variable", "transformer"):
        calcompo_cases.append(calcompo(2, step_host(arrange, switch=1.0)))
    # SwitchIsTheFirstValueOfTheBlockOfTheManagerInTheModuleList
    for modules in [[("partmgr.dll", 2, 8)], [("host.exe", 1, 0), ("partmgr.dll", 2, 8)],
                    [("host.exe", 1, 8), ("valconv.dll", 1, 8), ("partmgr.dll", 2, 0)],
                    [("host.exe", 1, 0xFFF7), ("partmgr.dll", 2, 8)],
                    [("partmgr.dll", 2, 8), ("valconv.dll", 1, 8)],
                    [("host.exe", 1, 8), ("PARTMGR.DLL", 2, 8)],
                    [("host.exe", 1, 0), ("partmgr.dll", 2, 0)],
                    [("host.exe", 1, 8), ("partmgr.dll", 0, 8)],
                    [("partmgr.dl", 2, 8), ("host.exe", 1, 8)]]:
        calcompo_cases.append(calcompo(2, step_host("variable", switch=1.0, modules=modules)))
    # SwitchValueIsTruncatedTowardZero and BrokenLimitsRaiseTheFailure...
    for switch in (0.5, 1.0, 2.0, 65535.0, -1.0, 65536.0, NAN, -INF):
        calcompo_cases.append(calcompo(3, step_host("variable", switch=switch)))
    calcompo_cases += [
        calcompo(6, step_host(modules=[])),
        calcompo(3, step_host(claims={"blocks": 60})),
        calcompo(2, step_host(claims={"blocks": 19})),
        calcompo(3, element_index=-1),
        calcompo(3, element_index=3),
        calcompo(3, step_host(component_index=2)),
        calcompo(1, branch=3),
        calcompo(2, branch=-1),
        calcompo(2, branch_claims=(None, None, 2, None)),
        calcompo(2, branch_claims=(None, None, None, 2)),
        calcompo(1, branch_claims=(None, 2, None, None)),
        calcompo(1, branch_claims=(2, None, None, None)),
        # messages near the capacity
        calcompo(5, text="0101;earlier report;", capacity=21),
        calcompo(5, text="x" * 120, capacity=120),
        calcompo(5, capacity=0),
        calcompo(5, capacity=-1),
    ]
    calopera_cases = []
    # tests/step/operating_values_test.cpp
    for arrange in ("simple", "variable", "transformer"):
        for switch in (0.0, 1.0):
            calopera_cases.append(calopera(step_host(arrange, switch=switch)))
    for adjusted in (0.0, 1e20, -1.0, 1e21, 1e-21):
        host = step_host("variable", switch=1.0)
        host["components"][1] = component_record(1, adjusted=adjusted)
        calopera_cases.append(calopera(host))
    calopera_cases += [
        calopera(step_host(element_type=3)),
        calopera(step_host(modules=[])),
        calopera(step_host(claims={"blocks": 60})),
        calopera(step_host(modules=[("host.exe", 1, 8)])),
        calopera(element_index=-1),
        calopera(element_index=3),
        calopera(step_host(component_index=2)),
    ]
    visual = []
    # tests/step/adjustment_control_test.cpp
    for kind, texts in [(1, ["10m", "1", "0", "50"]), (1, ["10m", "", "", "62.5"]),
                        (1, ["10m", "", "", "63.5"]), (1, ["10m", "", "", "0.5"]),
                        (1, ["10m", "", "", "49.51"]), (1, ["10m", "", "", "-2.5"]),
                        (1, ["10m", "", "", "0"]), (1, ["10m", "", "", "1p"]),
                        (1, ["10m", "", "", "1.1p"]), (1, ["1f", "", "", "50"]),
                        (1, ["ten", "", "", "50"]), (1, ["10m", "", "", "0000000000000042"]),
                        (1, ["1", "", "", "2147483647.4"]), (1, ["1", "", "", "-2147483648.5"]),
                        (2, ["230", "12", "20", "50"]), (2, ["230", "0"]), (2, ["230", "-5"]),
                        (2, ["230", "twelve"]), (2, ["230", "1.5k"])]:
        visual.append(typecompovisual(kind, texts))
    for kind in (0, 3, 4, 5, 6, 7):
        visual.append(typecompovisual(kind, ["10m", "12", "20", "50"]))
    for medium in ("fifty", "", "3e9", "2147483647.5", "-2147483649", "1e400"):
        visual.append(typecompovisual(1, ["10m", "", "", medium]))
    return {"calcompo": {"step": calcompo_cases}, "calopera": {"operating_values": calopera_cases},
            "typecompovisual": {"adjustment_control": visual}}


def valconv_cases():
    # tests/valconv/valconv_test.cpp
    reads = ["1m", "3m", "2.5m", "-3", "+4k", "1e3", "1E3", "1.5e-3k", ".5", "5.", "0.98", "007",
             "1f", "1p", "4.7n", "1u", "1\u00b5", "1k", "1M", "1meg", "1Meg", "1MEG", "2G", "3T",
             "10M", "1mil", "1MEGA", "1mm", "1mH", "1e", "1x", "1K", "1F", "1U", "1megx", "1me",
             "0", "1e-310", "1e-3T", "0e999999", "1.7976931348623157e308",
             "4.9406564584124654e-324", "0.00000000000000000000000000000000000000001e41"]
    refused = ["", "m", "-", ".", "-m", "+.", "1 m", " 1", "1 ", "1e+", "e3",
               "1,5", "nan", "NaN", "inf", "-inf", "Infinity", "1e400", "-1e400", "1e-400",
               "0x10", "1mil2", "++1", "1.2.3", "1e3.5", "1k3",
               "\uff11", "1\u00a0"]
    normal = ["0.001", "1000", "2500m", "60", "220", "1e6", "-4.7e-9", "-0", "000001m", "1e-18",
              "3.3e-20", "1e15", "0.1", "123456789", "10p", "470e-6", "0.3",
              "-4.9406564584124654e-324", "0.30000000000000004", "-15e-301"]
    cases = [valconv(t) for t in reads + refused + normal]
    # NormalFormStaysWithinTheRoomItIsGiven: tight rooms, and a text without its NUL
    cases += [valconv("0.98", 4), valconv("0.98", 5), valconv("123456789", 15),
              valconv("1m", 2), valconv("1m", 3, terminated=False), valconv("1m", -1),
              valconv("1m", 0)]
    return {"valconv": cases}


TARGETS = {
    "ctlvalcompo": value_check_cases,
    "getvalcompo": parameter_sheet_cases,
    "getcompo": lambda: {"catalogue": catalogue_cases()["getcompo"]},
    "identity": lambda: {"catalogue": catalogue_cases()["identity"]},
    "printcompo": listing_cases,
    "initparcompo": expansion_cases,
    "calcompo": lambda: step_cases()["calcompo"],
    "calopera": lambda: step_cases()["calopera"],
    "typecompovisual": lambda: step_cases()["typecompovisual"],
    "valconv": valconv_cases,
}


def main():
    """Writes the seeds; with --check only compares them with the files."""
    check = sys.argv[1:] == ["--check"]
    total = 0
    stale = []
    for target, make in TARGETS.items():
        folder = CORPUS / target
        wanted = {}
        for test, seeds in make().items():
            for n, data in enumerate(seeds, 1):
                wanted[f"case-{test}-{n:02d}"] = data
        if check:
            present = {f.name for f in folder.glob("case-*")}
            stale += [f"{target}/{name}" for name in sorted(present ^ set(wanted))]
            stale += [f"{target}/{name}" for name in sorted(present & set(wanted))
                      if (folder / name).read_bytes() != wanted[name]]
            continue
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("case-*"):
            old.unlink()
        for name, data in wanted.items():
            (folder / name).write_bytes(data)
        size = sum(len(data) for data in wanted.values())
        total += size
        print(f"{target:16} {len(wanted):4} seeds {size:6} bytes")
    if check:
        for name in stale:
            print(f"stale: {name}")
        return 1 if stale else 0
    print(f"{'all':16} {total:17} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
