#!/usr/bin/env python3
"""Whole runs of the reference host.

  errors   every kind of mistake in a netlist (and on the command line) ends
           with a clear message naming the line and what is wrong, and exit
           status 1 (64 for the command line); never a crash.
  trace    --trace prints every export call in the host's order with its
           arguments, its result and the fields it changed.
  rejected_steps
           the step control's rejected trials make no check request (5);
           every accepted one makes one per library element.
  interpolated
           .options interp writes a row at every .tran step from tstart.
  values   what the library did with the parts' values: normalised (stdout) or
           replaced, with the reason (a warning on stderr); --strict makes a
           replacement an error.
  default  the built-in example runs, prints the choke's destruction message
           once, and leaves the CSV, the gnuplot script and, through gnuplot,
           the PNG.
  output   the files hold the traces the netlist asks for and no others
           (every one with --save-all), and the raw file, binary and ASCII,
           loads in ngspice with the CSV's values.

Exit status: 0 passed, 1 failed, 77 the library lacks an export (skipped).
"""
import argparse
import csv
import os
import re
import shutil
import subprocess
import sys

SKIP = 77
RC = "V1 a 0 SIN(0 1 50)\nR1 a 0 1k\n"
T = "A title line\n"

# netlist, the line and column the message must name (0: none), a fragment
# of the message
ERRORS = [
    (T + "Q1 a 0 1k\n" + RC + ".tran 1m 10m\n", 2, 1, "\"Q1\": this element is not read"),
    (T + "R1 a 1k\n" + RC + ".tran 1m 10m\n", 2, 1, "needs two nodes and a value"),
    (T + "R2 a 0 1x2\n" + RC + ".tran 1m 10m\n", 2, 8, "\"1x2\" is not a number"),
    (T + "R2 a 0 0x10\n" + RC + ".tran 1m 10m\n", 2, 8, "\"0x10\" is not a number"),
    (T + "R2 a 0 inf\n" + RC + ".tran 1m 10m\n", 2, 8, "\"inf\" is not a number"),
    (T + "R2 a 0 0\n" + RC + ".tran 1m 10m\n", 2, 1, "a resistance of 0 ohm"),
    (T + "C1 a 0 -1u\n" + RC + ".tran 1m 10m\n", 2, 1, "negative capacitance"),
    (T + "C1 a 0 1u IC 1\n" + RC + ".tran 1m 10m\n", 2, 14, "\"=\" is missing after IC"),
    (T + RC + "R1 a 0 2k\n.tran 1m 10m\n", 4, 1, "the name is used twice"),
    (T + RC + "R2 a A 2k\n.tran 1m 10m\n", 4, 1, "both ends on node"),
    (T + "V2 a 0 TRI(0 1)\n" + RC + ".tran 1m 10m\n", 2, 8, "unknown source function \"tri\""),
    (T + "V2 a 0 SFFM(0 1 1k 5 1)\n" + RC + ".tran 1m 10m\n", 2, 8, "\"sffm\" is not read"),
    (T + "V2 a 0 SIN(0)\n" + RC + ".tran 1m 10m\n", 2, 8, "sin takes 2 to 6 values, got 1"),
    (T + "V2 a 0 PULSE(0 1 2\n" + RC + ".tran 1m 10m\n", 2, 19, "the closing \")\" is missing"),
    (T + "V2 a 0 PWL(0 0 1m)\n" + RC + ".tran 1m 10m\n", 2, 8, "pairs of time and value"),
    (T + "V2 a 0 PWL(0 0 2m 1 1m 2)\n" + RC + ".tran 1m 10m\n", 2, 8,
     "pwl time 3 is before the one ahead of it"),
    (T + "V2 a 0 PWL(0 0 1m 1) r=0\n" + RC + ".tran 1m 10m\n", 2, 22, "(r=, td=) are not read"),
    (T + "V2 a 0 DC\n" + RC + ".tran 1m 10m\n", 2, 10, "v2: the DC value is missing"),
    (T + "I1 a 0\n" + RC + ".tran 1m 10m\n", 2, 1, "needs two nodes and a value"),
    (T + "E1 a 0 poly(1) b 0 1\n" + RC + ".tran 1m 10m\n", 2, 8, "only the linear form"),
    (T + "E1 a 0 value={v(b)}\n" + RC + ".tran 1m 10m\n", 2, 15, "v(...) is a circuit quantity"),
    (T + "F1 a 0 R1 2\n" + RC + ".tran 1m 10m\n", 2, 1, "\"r1\" is not a voltage source"),
    (T + "L1 a 0 1m\nL2 b 0 1m\nK1 L1 R1 0.5\nRb b 0 1\n" + RC + ".tran 1m 10m\n", 4, 1,
     "\"r1\" is not an inductor"),
    (T + "L1 a 0 1m\nL2 b 0 1m\nK1 L1 L2 1.5\nRb b 0 1\n" + RC + ".tran 1m 10m\n", 4, 1,
     "a coupling factor beyond 1"),
    (T + RC + "L1 a 0 values=\"1m;0;0\"\n.tran 1m 10m\n", 4, 23, "kind=K is missing"),
    (T + RC + "L1 a 0 kind=9 values=\"1m;0;0\"\n.tran 1m 10m\n", 4, 13, "not a component kind"),
    (T + RC + "L1 a 0 kind=5 values=\"1m;1m;1;0.98;60;60\"\n.tran 1m 10m\n", 4, 1,
     "kind 5 has 4 pins, got 2 nodes"),
    (T + RC + "L1 a 0 kind=0 values=\"1m;0\"\n.tran 1m 10m\n", 4, 22, "takes 3 values"),
    (T + RC + "L1 a 0 kind=0\n.tran 1m 10m\n", 4, 14, "values=\"...\" is missing"),
    (T + RC + "L1 a 0 kind=0 values=\"1m;0;0\" turns=3\n.tran 1m 10m\n", 4, 31,
     "unknown option \"turns\""),
    (T + RC + "L1 a 0 kind=0 values=\"1m;0;0\n.tran 1m 10m\n", 4, 22, "double quote is not closed"),
    (T + RC + "L1 a 0 kind=1 values=\"1m;1;0;50\" adjust=big\n.tran 1m 10m\n", 4, 41,
     "\"big\" is not a number"),
    (T + RC + "L1 a a a a kind=6 values=\"1m;1m;1;0.98;1;1\"\n.tran 1m 10m\n", 4, 1,
     "every pin is on node \"a\""),
    (T + "+ R9 a 0 1\n" + RC + ".tran 1m 10m\n", 2, 1, "continuation line"),
    (T + RC, 0, 0, "no \".tran step stop\" line"),
    (T + RC + ".tran 0 10m\n", 4, 1, "the step must be above 0"),
    (T + RC + ".tran 1m 0.1m\n", 4, 1, "shorter than one step"),
    (T + RC + ".tran 1m\n", 4, 1, ".tran takes a step and a stop time"),
    (T + RC + ".tran 1e308meg 1e308meg\n", 4, 7, "\"1e308meg\" is not a number"),
    (T + RC + ".tran 1m 10m 10m\n", 4, 1, "before the stop time"),
    (T + RC + ".tran 1m 10m\n.tran 1m 20m\n", 5, 1, "a second .tran line"),
    (T + RC + ".ac dec 10 1 1k\n.tran 1m 10m\n", 4, 1, "the command \".ac\" is not read"),
    (T + RC + ".options reltol\n+ = abc\n.tran 1m 10m\n", 5, 5, ".options reltol: \"abc\" is not a number"),
    (T + RC + ".options method=5\n.tran 1m 10m\n", 4, 10, "not an integration method"),
    (T + RC + ".print v(a)\n.tran 1m 10m\n", 4, 8, "only \".print tran\" is read"),
    (T + RC + ".plot v(a) x(b)\n.tran 1m 10m\n", 4, 12, "neither v(node) nor i(element)"),
    (T + RC + ".save v(a,b)\n.tran 1m 10m\n", 4, 11, "v(a,b) and other expressions"),
    (T + RC + ".ic v(nowhere)=1\n.tran 1m 10m\n", 4, 5, ".ic: no node \"nowhere\""),
    (T + RC + ".plot v(nowhere)\n.tran 1m 10m\n", 4, 7, "v(nowhere): no node \"nowhere\" in the circuit"),
    (T + RC + ".plot i(r7)\n.tran 1m 10m\n", 4, 7, "i(r7): no element \"r7\" in the circuit"),
    (T + RC + "R3 a 0 {rx}\n.tran 1m 10m\n", 4, 9, "{rx}: no parameter \"rx\""),
    (T + RC + ".param rx={2*ry}\n.tran 1m 10m\n", 4, 14, ".param rx: no parameter \"ry\""),
    (T + RC + ".include \"absent.inc\"\n.tran 1m 10m\n", 4, 10, ".include: cannot read"),
    (T + RC + ".param a={b} b={a}\n.tran 1m 10m\n", 4, 11,
     ".param a: the definitions form a cycle, a -> b -> a"),
    (T + "R2 a 0 1\0x\n" + RC + ".tran 1m 10m\n", 2, 8, "r2: \"1\\x00x\" is not a number"),
    (T + RC + ".print tran {v(a)+0.2}\n.tran 1m 10m\n", 4, 13,
     ".print: the output expression {v(a)+0.2} is not read"),
    (T + RC + "X1 a 0 nothing\n.tran 1m 10m\n", 4, 8, "x1: no subcircuit \"nothing\""),
    (T + RC + "X1 a 0 s\n.subckt s p q\nR1 p q 0\n.ends\n.tran 1m 10m\n", 6, 1,
     "line 4): x1.r1: a resistance of 0 ohm"),
    (T + "V1 a b DC 1\nR1 a b 1k\n.tran 1m 10m\n", 0, 0, "no element connects to the ground node 0"),
    ("* nothing\n.tran 1m 10m\n", 0, 0, "the netlist has no elements"),
    # The checks of the circuit: floating nodes, voltage loops, the
    # library's element counter.
    (T + RC + "I2 x 0 1\n.tran 1m 10m\n", 4, 1,
     "node \"x\" has no DC path to ground; it connects only to i2 (line 4)"),
    (T + RC + "C1 a b 1u\nC2 b c 1u\nR3 c b 1k\n.tran 1m 10m\n", 4, 1,
     "nodes \"b\", \"c\" have no DC path to ground; they connect only to c1 (line 4), "
     "c2 (line 5), r3 (line 6)"),
    (T + RC + "Lt a 0 b c kind=6 values=\"1m;1m;1;0.98;1;1\"\nRb b c 1k\n.tran 1m 10m\n", 4, 1,
     "nodes \"b\", \"c\" have no DC path to ground"),
    (T + RC + "E1 b 0 x 0 2\n.tran 1m 10m\n", 4, 1, "node \"x\" has no DC path to ground"),
    (T + RC + "V2 a 0 2\n.tran 1m 10m\n", 4, 1,
     "a loop of voltage sources, v1 (line 2), v2 (line 4)"),
    (T + RC + "L1 a b 1m\nL2 b 0 1m\n.tran 1m 10m\n", 5, 1,
     "a loop of voltage sources and inductors, l1 (line 4), v1 (line 2), l2 (line 5)"),
    (T + RC + "Lm a 0 kind=2 values=\"230;12;12;50\"\n.tran 1m 10m\n", 4, 1,
     "a loop of voltage sources, v1 (line 2), lm (line 4)"),
    (T + RC + "".join(f"L{k} a 0 kind=6 values=\"1m;1m;1;0.98;1;1\"\n".replace(" a 0 ", f" a 0 s{k} 0 ")
                      for k in range(9363)) + ".tran 1m 10m\n", 9366, 1,
     "l9362: the parts up to here expand into 65541 elements, more than the 65535"),
    (T + RC + ".options reltol=0\n.tran 1m 10m\n", 4, 10, "reltol must be above 0"),
    (T + RC + ".options trtol=-1\n.tran 1m 10m\n", 4, 10, "trtol must be above 0"),
]


def run(args, *extra, cwd=None):
    proc = subprocess.run([args.wine_run, args.sim, *extra], capture_output=True, text=True,
                          timeout=120, cwd=cwd)
    return proc.returncode, proc.stdout, proc.stderr


def errors(args):
    os.makedirs(args.work, exist_ok=True)
    failed = 0
    for i, (text, line, column, fragment) in enumerate(ERRORS):
        path = os.path.join(args.work, f"bad{i}.cir")
        with open(path, "w") as f:
            f.write(text)
        rc, out, err = run(args, "-o", os.path.join(args.work, f"bad{i}"), path)
        # Inside a subcircuit the place is followed by the X lines that led there.
        where = f"bad{i}.cir: line {line}, column {column}" if line else f"bad{i}.cir"
        good = rc == 1 and fragment in err and (where + ": " in err or where + " (in " in err)
        # Nothing was set up: the library was not even connected.
        good = good and "modules:" not in out
        if len(text) > 2000:
            err = err[:300]
        failed += not good
        print(f"{'ok' if good else 'FAILED'} bad{i}.cir: exit {rc}: {err.strip()}")
    for extra, want, fragment in [(["--bogus"], 64, "unknown option --bogus"),
                                  (["a.cir", "b.cir"], 64, "one netlist at most"),
                                  (["--language", "x"], 64, "--language takes"),
                                  ([os.path.join(args.work, "absent.cir")], 1, "cannot read")]:
        rc, out, err = run(args, *extra)
        good = rc == want and fragment in err
        failed += not good
        print(f"{'ok' if good else 'FAILED'} {' '.join(extra)}: exit {rc}: {err.strip()}")
    print(f"{len(ERRORS) + 4 - failed} passed, {failed} failed")
    return 1 if failed else 0


def default(args):
    os.makedirs(args.work, exist_ok=True)
    prefix = os.path.join(args.work, "default")
    for ext in (".csv", ".gp", ".png"):
        if os.path.exists(prefix + ext):
            os.remove(prefix + ext)
    rc, out, err = run(args, "-o", prefix)
    print(out + err)
    if "has no export" in err:
        return SKIP
    problems = []
    if rc != 0:
        problems.append(f"exit {rc}")
    messages = [l for l in out.splitlines() if l.startswith("t = ") and "was destroyed" in l]
    if len(messages) != 1 or "Self L1 was destroyed (P) " not in messages[0]:
        problems.append(f"destruction messages {messages}")
    with open(prefix + ".csv", newline="") as f:
        rows = list(csv.reader(f))
    # A row at time 0 and one at every accepted point.
    counts = re.search(r"^points: (\d+) accepted, \d+ rejected, (\d+) written", out, re.M)
    if not counts or len(rows) != int(counts.group(1)) + 2 or "v(out)" not in rows[0]:
        problems.append(f"CSV of {len(rows)} rows for {counts and counts.group(0)}, "
                        f"columns {rows[0] if rows else None}")
    # The load is isolated from the mains by the iron-core transformer, whose
    # ratio 0.5 halves the voltage (and reverses it, kind 6).
    out_col = rows[0].index("v(out)")
    peak = max(abs(float(r[out_col])) for r in rows[1:])
    if not 10 < peak < 12.5:
        problems.append(f"load voltage peak {peak}")
    if shutil.which("gnuplot"):
        subprocess.run(["gnuplot", "default.gp"], cwd=args.work, check=True, timeout=60)
        if not os.path.getsize(prefix + ".png"):
            problems.append("empty PNG")
        # The title and the names are text in the script, whatever quotes
        # they hold: gnuplot runs nothing of them.
        quoted = os.path.join(args.work, "quoted.cir")
        with open(quoted, "w") as f:
            f.write("x'; system('touch marker'); y='\n"
                    "V1 a' 0 SIN(0 1 50)\nR1 a' 0 1k\n.tran 1m 4m\n")
        rc, out, err = run(args, "-o", os.path.join(args.work, "quoted"), quoted)
        gp = subprocess.run(["gnuplot", "quoted.gp"], cwd=args.work, timeout=60,
                            capture_output=True, text=True)
        if rc != 0 or gp.returncode != 0 or os.path.exists(os.path.join(args.work, "marker")):
            problems.append(f"quotes in the title: exit {rc}, gnuplot {gp.returncode} "
                            f"{gp.stderr.strip()}, marker {os.path.exists(os.path.join(args.work, 'marker'))}")
    else:
        problems.append("gnuplot is not installed")
    print("problems: " + "; ".join(problems) if problems else "default example: ok")
    return 1 if problems else 0


TRACED = """A traced run
L1 a 0 kind=0 values="10m;1;0"
V1 a 0 SIN(0 1 50)
.tran 1m 2m
"""


def trace(args):
    os.makedirs(args.work, exist_ok=True)
    path = os.path.join(args.work, "traced.cir")
    with open(path, "w") as f:
        f.write(TRACED)
    rc, out, err = run(args, "--trace", "--fixed-step", "-o", os.path.join(args.work, "traced"),
                       path)
    if "has no export" in err:
        print(err)
        return SKIP
    calls = [l[2:l.index("(")] + (" " + l.split("Request=")[1].split(",")[0]
                                  if "Request=" in l else "")
             for l in out.splitlines() if l.startswith("> ")]
    # Connection, sheet, check, expansion; then per solution (the operating
    # point and two steps) two probes of request 2 and the check request 5.
    expected = ["PElectro", "GetValCompo", "CtlValCompo", "InitParCompo"] + \
        ["CalCompo 2", "CalCompo 2", "CalCompo 5"] * 3
    problems = []
    if rc != 0:
        problems.append(f"exit {rc}: {err}")
    if calls != expected:
        problems.append(f"calls {calls}")
    for fragment in ["  = 1\n  ElementCounter: 0 -> 1\n",
                     "Elements[0].Values[0]: 0 -> 0.01\n",
                     "ModeValue=2,", "ModeValue=0,",
                     "  Currents[0]: 0 -> 100\n",  # the probe of 1 V through 0.01 ohm
                     "  Behaviour: 0 -> 4\n", "  Behaviour: 0 -> 2\n"]:
        if fragment not in out:
            problems.append(f"no {fragment!r} in the trace")
    print(out)
    print("problems: " + "; ".join(problems) if problems else "trace: ok")
    return 1 if problems else 0


SAVED = """* a choke and a resistor
V1 in 0 SIN(0 1 50)
R1 in a 10
L1 a 0 kind=0 values="10m;1;0"
R2 a 0 1k
.save v(a) i(l1)
.print tran v(a)
.plot v(in) v(a)
.tran 100u 5m
"""


def ngspice_load(work, raw, vectors):
    """The vectors of a raw file as ngspice loads it, or an error text."""
    out = os.path.join(work, "loaded.txt")
    if os.path.exists(out):
        os.remove(out)
    cir = os.path.join(work, "load.cir")
    with open(cir, "w") as f:
        f.write("* load\n.control\nset wr_singlescale\nload " + raw + "\nwrdata " + out +
                " " + " ".join(vectors) + "\n.endc\n.end\n")
    proc = subprocess.run(["ngspice", "-b", cir], capture_output=True, text=True, timeout=60)
    if not os.path.exists(out):
        return None, proc.stdout + proc.stderr
    with open(out) as f:
        return [list(map(float, l.split())) for l in f if l.strip()], ""


def output(args):
    os.makedirs(args.work, exist_ok=True)
    path = os.path.join(args.work, "saved.cir")
    with open(path, "w") as f:
        f.write(SAVED)
    problems = []
    with open(os.path.join(args.work, "saved_all.cir"), "w") as f:
        f.write(SAVED + ".save all\n")
    every = ["time", "v(in)", "v(a)", "i(v1)", "i(r1)", "i(l1)", "i(r2)"]
    # the command line, the netlist, the raw file's header, the columns
    for extra, netlist, raw_kind, want in [([], "saved", b"Binary:\n", None),
                                           (["--ascii"], "saved", b"Values:\n", None),
                                           (["--save-all"], "saved", b"Binary:\n", every),
                                           ([], "saved_all", b"Binary:\n", every)]:
        prefix = os.path.join(args.work, netlist + "".join(e.strip("-") for e in extra))
        rc, out, err = run(args, *extra, "-o", prefix,
                           os.path.join(args.work, netlist + ".cir"))
        if "has no export" in err:
            print(err)
            return SKIP
        if rc != 0:
            problems.append(f"{netlist} {extra}: exit {rc}: {err}")
            continue
        with open(prefix + ".csv", newline="") as f:
            rows = list(csv.reader(f))
        want = want or ["time", "v(a)", "i(l1)", "v(in)"]
        if rows[0] != want:
            problems.append(f"{extra}: CSV columns {rows[0]}, expected {want}")
            continue
        with open(prefix + ".raw", "rb") as f:
            raw = f.read()
        header = raw[:raw.find(raw_kind)].decode()
        if raw_kind not in raw or f"No. Points: {len(rows) - 1} " not in header:
            problems.append(f"{extra}: raw header {header!r}")
        if not shutil.which("ngspice"):
            problems.append("ngspice is not installed")
            continue
        loaded, text = ngspice_load(args.work, prefix + ".raw", want[1:])
        if loaded is None:
            problems.append(f"{extra}: ngspice did not load the raw file: {text[-800:]}")
            continue
        if len(loaded) != len(rows) - 1:
            problems.append(f"{extra}: ngspice loaded {len(loaded)} points of {len(rows) - 1}")
            continue
        # ngspice prints what it loaded with about 9 digits, the CSV has 12:
        # a column taken for another or shifted by a point differs far more.
        scale = [max(abs(float(r[i])) for r in rows[1:]) or 1.0 for i in range(len(want))]
        worst = max(abs(a - float(b)) / scale[i] for line, row in zip(loaded, rows[1:])
                    for i, (a, b) in enumerate(zip(line, row)))
        print(f"{extra}: {len(loaded)} points of {len(want)} columns loaded by ngspice, "
              f"largest difference to the CSV {worst:.1e} of the column's largest value")
        if worst > 1e-7:
            problems.append(f"{extra}: the loaded values differ from the CSV by {worst}")
    print("problems: " + "; ".join(problems) if problems else "output: ok")
    return 1 if problems else 0


# A pulse whose edges make the step control reject steps, an inductance and
# a mains transformer of the library, both over their ratings.
REJECTING = """Rejected steps
V1 in 0 PULSE(0 5 0.1m 10u 10u 0.2m 1m)
R1 in a 20
L1 a 0 kind=0 values="10m;0.01;0"
Lm sec 0 kind=2 values="230;12;0.1;50"
Rload sec 0 10
.tran 5u 0.6m
"""
LIBRARY_ELEMENTS = {"l1", "lm"}


def rejected_steps(args):
    """From the trace: every trial point is either rejected, with no check
    request for it, or accepted, with one check request (5) per library
    element at its time; the destruction messages name accepted times."""
    os.makedirs(args.work, exist_ok=True)
    path = os.path.join(args.work, "rejecting.cir")
    with open(path, "w") as f:
        f.write(REJECTING)
    rc, out, err = run(args, "--trace", "-o", os.path.join(args.work, "rejecting"), path)
    if "has no export" in err:
        print(err)
        return SKIP
    problems = [f"exit {rc}: {err}"] if rc != 0 else []
    trials = []  # [time, probes seen, {element: check requests}, rejected]
    for line in out.splitlines():
        call = re.match(r"> CalCompo\(Request=(\d), ElementIndex=\d+ \((\w+)\),.* Time=([^,]+),", line)
        if call:
            request, element, time = int(call.group(1)), call.group(2), call.group(3)
            if request != 5 and (not trials or trials[-1][2] or trials[-1][3] or
                                 trials[-1][0] != time):
                trials.append([time, 0, {}, False])
            if not trials or trials[-1][0] != time:
                problems.append(f"request {request} at {time} outside a trial at that time")
                continue
            if request == 5:
                trials[-1][2][element] = trials[-1][2].get(element, 0) + 1
            else:
                trials[-1][1] += 1
        rejected = re.match(r"step rejected: t = (\S+) s", line)
        if rejected:
            if not trials or trials[-1][0] != rejected.group(1) or trials[-1][2]:
                problems.append(f"{line!r} follows no unchecked trial at its time")
            else:
                trials[-1][3] = True
    accepted = {t[0] for t in trials if not t[3]}
    for time, probes, checks, was_rejected in trials:
        want = {} if was_rejected else {e: 1 for e in LIBRARY_ELEMENTS}
        if checks != want:
            problems.append(f"trial at {time} ({'rejected' if was_rejected else 'accepted'}): "
                            f"check requests {checks}")
    rejections = sum(t[3] for t in trials)
    counts = re.search(r"^points: (\d+) accepted, (\d+) rejected", out, re.M)
    if not counts or (int(counts.group(1)) + 1, int(counts.group(2))) != (
            len(trials) - rejections, rejections):
        problems.append(f"{len(trials) - rejections} accepted and {rejections} rejected "
                        f"trials in the trace against {counts and counts.group(0)}")
    if rejections == 0:
        problems.append("no step was rejected: the circuit no longer tests rejections")
    destroyed = re.findall(r"^t = (\S+) s: .*was destroyed", out, re.M)
    stamps = {float(t) for t in accepted}
    if len(destroyed) != 2 or any(min(abs(float(d) - s) for s in stamps) > 5e-6 * float(d)
                                  for d in destroyed):  # printed to 6 digits
        problems.append(f"destruction times {destroyed} are not all accepted points")
    print(f"{len(trials)} trials, {rejections} rejected, destruction messages at {destroyed}")
    print("problems: " + "; ".join(problems[:20]) if problems else "rejected steps: ok")
    return 1 if problems else 0


def interpolated(args):
    """.options interp: rows at every .tran step from tstart, whatever
    steps the control took."""
    os.makedirs(args.work, exist_ok=True)
    path = os.path.join(args.work, "interp.cir")
    with open(path, "w") as f:
        f.write(T + RC + "C1 a 0 1u\n.tran 1m 10m 2m\n.options interp reltol=1e-4\n")
    prefix = os.path.join(args.work, "interp")
    rc, out, err = run(args, "-o", prefix, path)
    problems = [f"exit {rc}: {err}"] if rc != 0 else []
    with open(prefix + ".csv", newline="") as f:
        times = [float(r[0]) for r in list(csv.reader(f))[1:]]
    want = [k * 1e-3 for k in range(2, 11)]
    if len(times) != len(want) or any(abs(a - b) > 1e-12 for a, b in zip(times, want)):
        problems.append(f"rows at {times}")
    counts = re.search(r"^points: (\d+) accepted, \d+ rejected, (\d+) written", out, re.M)
    if not counts or int(counts.group(2)) != len(want) or int(counts.group(1)) <= 10:
        problems.append(f"counts {counts and counts.group(0)}")
    print(out + err)
    print("problems: " + "; ".join(problems) if problems else "interpolated output: ok")
    return 1 if problems else 0


VALUES = """Values the user can trust
V1 a 0 SIN(0 1 50)
R1 a 0 1k
L1 a b kind=0 values="10mH;0.2W;0"
R2 b 0 10
Lv a c kind=1 values="20m;1;0;100"
Rc c 0 10
Lm m 0 kind=2 values="230V;12;12;60Hz"
Rm m 0 100
Lk a d x 0 kind=3 values="20m;30m;1;5;10"
Rd d x 100
Lt a 0 y 0 kind=5 values="100m;400m;10;0.98;1;2"
Ry y 0 100
Lq a 0 q 0 kind=6 values="100m;400m;2;0.98;1;abc"
Rq q 0 100
.tran 1m 2m
"""

# What the library did with each value that came back changed: the same
# number in a new text on standard output, a replacement as a warning on
# standard error with its reason.
NORMALISED = [
    'l1: Self "10mH" normalised to "10m"',
    'l1: Power "0.2W" normalised to "200m"',
    'lm: Primary "230V" normalised to "230"',
]
REPLACED = [
    'warning: lv: Medium "100" replaced by the default "50": out of range',
    'warning: lm: Frequency "60Hz" replaced by the default "50": this position takes a plain '
    'number: a scale suffix or unit letters are not read here',
    'warning: lk: K "1" replaced by the default "0.98": out of range',
    'warning: lt: Ratio n2/n1 "10" replaced by "2.0004": the ratio rule: with L1, L2 and K as '
    'checked the ratio must lie between 1.96 and 2.0408, and the library takes their midpoint',
    'warning: lq: Secondary Resi. "abc" replaced by the default "60": not a value',
]


def values(args):
    os.makedirs(args.work, exist_ok=True)
    path = os.path.join(args.work, "values.cir")
    with open(path, "w") as f:
        f.write(VALUES)
    prefix = os.path.join(args.work, "values")
    rc, out, err = run(args, "-o", prefix, path)
    if "has no export" in err:
        print(err)
        return SKIP
    problems = []
    if rc != 0:
        problems.append(f"exit {rc}")
    said = [l for l in out.splitlines() if "normalised" in l or "replaced" in l]
    if said != NORMALISED:
        problems.append(f"standard output says {said}")
    warned = [l for l in err.splitlines() if "normalised" in l or "replaced" in l]
    if warned != REPLACED:
        problems.append(f"standard error says {warned}")
    # --strict: a replaced value is an error, before the run; without a
    # replaced value the run goes on.
    rc, out, err = run(args, "--strict", "-o", prefix, path)
    if rc != 1 or "5 values were replaced; --strict stops here" not in err or "transient:" in out:
        problems.append(f"--strict: exit {rc}: {err}")
    with open(path, "w") as f:
        f.write("\n".join(l for l in VALUES.splitlines()
                          if l.split()[0].lower() in ("values", "v1", "r1", "l1", "r2", ".tran")))
    rc, out, err = run(args, "--strict", "-o", prefix, path)
    if rc != 0 or "warning" in err:
        problems.append(f"--strict without a replaced value: exit {rc}: {err}")
    print("problems: " + "; ".join(problems) if problems else "values: ok")
    return 1 if problems else 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--wine-run", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("what", choices=["errors", "trace", "default", "values", "output",
                                    "rejected_steps", "interpolated"])
    args = p.parse_args()
    return {"errors": errors, "trace": trace, "default": default, "values": values,
            "output": output, "rejected_steps": rejected_steps,
            "interpolated": interpolated}[args.what](args)


if __name__ == "__main__":
    sys.exit(main())
