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
  default  the built-in example runs, prints the choke's destruction message
           once, and leaves the CSV, the gnuplot script and, through gnuplot,
           the PNG.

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

# netlist, the line the message must name (0: none), a fragment of the message
ERRORS = [
    ("Q1 a 0 1k\n" + RC + ".tran 1m 10m\n", 1, "unknown element"),
    ("R1 a 1k\n" + RC + ".tran 1m 10m\n", 1, "needs two nodes and a value"),
    ("R2 a 0 1x2\n" + RC + ".tran 1m 10m\n", 1, "\"1x2\" is not a number"),
    ("R2 a 0 0\n" + RC + ".tran 1m 10m\n", 1, "a resistance of 0 ohm"),
    ("C1 a 0 -1u\n" + RC + ".tran 1m 10m\n", 1, "negative capacitance"),
    (RC + "R1 a 0 2k\n.tran 1m 10m\n", 3, "the name is used twice"),
    (RC + "R2 a a 2k\n.tran 1m 10m\n", 3, "both ends on node"),
    ("V2 a 0 TRI(0 1)\n" + RC + ".tran 1m 10m\n", 1, "unknown source \"tri\""),
    ("V2 a 0 SIN(0 1)\n" + RC + ".tran 1m 10m\n", 1, "sin takes 3 to 6 values, got 2"),
    ("V2 a 0 PULSE(0 1 2\n" + RC + ".tran 1m 10m\n", 1, "misses its closing \")\""),
    ("V2 a 0 DC\n" + RC + ".tran 1m 10m\n", 1, "DC needs a value"),
    ("I1 a 0\n" + RC + ".tran 1m 10m\n", 1, "needs two nodes and a value"),
    (RC + "L1 a 0 values=\"1m;0;0\"\n.tran 1m 10m\n", 3, "kind=K is missing"),
    (RC + "L1 a 0 kind=9 values=\"1m;0;0\"\n.tran 1m 10m\n", 3, "not a component kind"),
    (RC + "L1 a 0 kind=5 values=\"1m;1m;1;0.98;60;60\"\n.tran 1m 10m\n", 3,
     "kind 5 has 4 pins, got 2 nodes"),
    (RC + "L1 a 0 kind=0 values=\"1m;0\"\n.tran 1m 10m\n", 3, "takes 3 values"),
    (RC + "L1 a 0 kind=0\n.tran 1m 10m\n", 3, "values=\"...\" is missing"),
    (RC + "L1 a 0 kind=0 values=\"1m;0;0\" turns=3\n.tran 1m 10m\n", 3, "unknown option \"turns\""),
    (RC + "L1 a 0 kind=0 values=\"1m;0;0\n.tran 1m 10m\n", 3, "double quote is not closed"),
    (RC + "L1 a 0 kind=1 values=\"1m;1;0;50\" adjust=big\n.tran 1m 10m\n", 3,
     "\"big\" is not a number"),
    ("+ R9 a 0 1\n" + RC + ".tran 1m 10m\n", 1, "continuation line"),
    (RC, 0, "no \".tran step stop\" line"),
    (RC + ".tran 0 10m\n", 3, "the step must be above 0"),
    (RC + ".tran 1m 0.1m\n", 3, "shorter than one step"),
    (RC + ".tran 1m\n", 3, ".tran takes a step and a stop time"),
    (RC + ".tran 1m 10m 0 1m 2m\n", 3, ".tran takes a step and a stop time [start [max]]"),
    (RC + ".tran 1m 10m 10m\n", 3, "the start lies outside 0 to the stop time"),
    (RC + ".tran 1m 10m 0 -1u\n", 3, "a negative max step"),
    (RC + ".tran 1m 10m\n.tran 1m 20m\n", 4, "a second .tran line"),
    (RC + ".ac dec 10 1 1k\n.tran 1m 10m\n", 3, "unknown command \".ac\""),
    (RC + ".options itl4=10\n.tran 1m 10m\n", 3, "unknown option \"itl4=10\""),
    (RC + ".options reltol=0\n.tran 1m 10m\n", 3, "reltol must be above 0"),
    (RC + ".options vntol=x\n.tran 1m 10m\n", 3, "\"x\" is not a number"),
    (RC + ".plot v(a) x(b)\n.tran 1m 10m\n", 3, "neither v(node) nor i(element)"),
    (RC + ".plot v(nowhere)\n.tran 1m 10m\n", 3, ".plot: no node \"nowhere\""),
    (RC + ".plot i(r7)\n.tran 1m 10m\n", 3, ".plot: no element \"r7\""),
    ("V1 a b DC 1\nR1 a b 1k\n.tran 1m 10m\n", 0, "no element connects to the ground node 0"),
    ("* nothing\n.tran 1m 10m\n", 0, "the netlist has no elements"),
]


def run(args, *extra, cwd=None):
    proc = subprocess.run([args.wine_run, args.sim, *extra], capture_output=True, text=True,
                          timeout=120, cwd=cwd)
    return proc.returncode, proc.stdout, proc.stderr


def errors(args):
    os.makedirs(args.work, exist_ok=True)
    failed = 0
    for i, (text, line, fragment) in enumerate(ERRORS):
        path = os.path.join(args.work, f"bad{i}.cir")
        with open(path, "w") as f:
            f.write(text)
        rc, out, err = run(args, "-o", os.path.join(args.work, f"bad{i}"), path)
        where = f"line {line}: " if line else ": "
        good = rc == 1 and fragment in err and where in err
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
    else:
        problems.append("gnuplot is not installed")
    print("problems: " + "; ".join(problems) if problems else "default example: ok")
    return 1 if problems else 0


TRACED = """L1 a 0 kind=0 values="10m;1;0"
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


# A pulse whose edges make the step control reject steps, an inductance and
# a mains transformer of the library, both over their ratings.
REJECTING = """V1 in 0 PULSE(0 5 0.1m 10u 10u 0.2m 1m)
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
        f.write(RC + "C1 a 0 1u\n.tran 1m 10m 2m\n.options interp reltol=1e-4\n")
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


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--wine-run", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("what", choices=["errors", "trace", "default", "rejected_steps", "interpolated"])
    args = p.parse_args()
    return {"errors": errors, "trace": trace, "default": default,
            "rejected_steps": rejected_steps, "interpolated": interpolated}[args.what](args)


if __name__ == "__main__":
    sys.exit(main())
