#!/usr/bin/env python3
"""Runs the reference host on the example netlists and ngspice on their
equivalent circuits, and compares the waveforms.

ngspice integrates with backward Euler (method=gear, maxord=1) at a maximum
step of a quarter of the reference host's fixed step; its waveforms are
interpolated linearly at the host's time points. A trace agrees when its
largest difference is at most TOLERANCE times the largest magnitude of the
ngspice trace.

For the iron-core kinds the run also checks the power balance of the ideal
transformer: the power into the current source #2 plus that into the
voltage source #5 is zero at every step.

It also checks the destruction messages: one, at its first time, for the
parts whose rating the example exceeds, none for the others.

Exit status: 0 agreed, 1 a difference or a failed run, 77 the library lacks
an export the run needs (skipped).
"""
import argparse
import bisect
import csv
import os
import subprocess
import sys

TOLERANCE = 0.01
SKIP = 77


def ngspice_netlist(body, step, stop):
    return "\n".join([
        "* equivalent circuit for ngspice",
        body.strip(),
        ".options method=gear maxord=1",
        f".tran {step} {stop} 0 {step / 4}",
        ".end",
    ]) + "\n"


# name: (example, step, stop, ngspice body, traces: (host column, ngspice vector))
CASES = {
    "simple_inductor": ("simple_inductor.cir", 5e-6, 5e-3, """
V1 in 0 PULSE(0 5 0.2m 10u 10u 3m 6m)
R1 in a 20
L1 a 0 10m
""", [("v(a)", "v(a)"), ("i(l1)", "i(l1)")]),
    "variable_inductor": ("variable_inductor.cir", 10e-6, 20e-3, """
V1 in 0 SIN(0 10 100)
R1 in a 10
L1 a 0 8m
""", [("v(a)", "v(a)"), ("i(l1)", "i(l1)")]),
    "variable_inductor_adjusted": ("variable_inductor_adjusted.cir", 10e-6, 20e-3, """
V1 in 0 SIN(0 10 100)
R1 in a 10
L1 a 0 15m
""", [("v(a)", "v(a)"), ("i(l1)", "i(l1)")]),
    "mains_transformer": ("mains_transformer.cir", 20e-6, 40e-3, """
V1 sec 0 SIN(0 12 50)
Rload sec 0 10
""", [("v(sec)", "v(sec)")]),
    # Kinds 3 and 4: two coupled inductors sharing one node y, from which R1
    # and R2 lead to pins 1 and 3 (the T circuit's topology).
    "reversing_transformer": ("reversing_transformer.cir", 5e-6, 10e-3, """
V1 in 0 SIN(0 10 200)
L1 in y 20m
L2 out y 30m
K1 L1 L2 0.8
R1 y 0 5
R2 y ret 10
Rload out ret 100
""", [("v(out)", "v(out)"), ("v(ret)", "v(ret)")]),
    "transformer": ("transformer.cir", 5e-6, 10e-3, """
V1 in 0 SIN(0 10 200)
L1 in y 20m
L2 out y 30m
K1 L1 L2 -0.8
R1 y 0 5
R2 y ret 10
Rload out ret 100
""", [("v(out)", "v(out)"), ("v(ret)", "v(ret)")]),
    # Kinds 5 and 6: two isolated coupled inductors with series resistances,
    # the secondary's dot reversed for kind 6.
    "reversing_iron_transformer": ("reversing_iron_transformer.cir", 20e-6, 60e-3, """
V1 in 0 SIN(0 10 50)
L1 in y1 100m
R1 y1 0 1
R2 out z 2
L2 z 0 400m
K1 L1 L2 0.98
Rload out 0 200
""", [("v(out)", "v(out)"), ("i(v1)", "i(v1)")]),
    "iron_transformer": ("iron_transformer.cir", 20e-6, 60e-3, """
V1 in 0 SIN(0 10 50)
L1 in y1 100m
R1 y1 0 1
R2 out z 2
L2 0 z 400m
K1 L1 L2 0.98
Rload out 0 200
""", [("v(out)", "v(out)"), ("i(v1)", "i(v1)")]),
}

IRON_CORE = {"reversing_iron_transformer", "iron_transformer"}

# The destruction message each run prints first; the others destroy nothing.
DESTRUCTION = {
    "simple_inductor": "Self L1 was destroyed (P) ",
    "mains_transformer": "Transformer Lm1 was destroyed (VA) ",
}


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    head = rows[0]
    cols = {name: [float(r[i]) for r in rows[1:]] for i, name in enumerate(head)}
    return cols


def run_ngspice(work, name, body, step, stop, vectors):
    cir = os.path.join(work, name + ".ngspice.cir")
    out = os.path.join(work, name + ".ngspice.txt")
    control = "\n".join([".control", "set wr_singlescale", "set wr_vecnames", "run",
                         "wrdata " + out + " " + " ".join(vectors), ".endc"])
    text = ngspice_netlist(body, step, stop).replace(".end\n", control + "\n.end\n")
    with open(cir, "w") as f:
        f.write(text)
    if os.path.exists(out):
        os.remove(out)
    # In batch mode ngspice ends with status 1 after a .control block ("no
    # simulations run" of its own); the data file tells whether it ran.
    proc = subprocess.run(["ngspice", "-b", cir], capture_output=True, text=True, timeout=60)
    if not os.path.exists(out):
        raise RuntimeError("ngspice failed:\n" + proc.stdout + proc.stderr)
    with open(out) as f:
        lines = f.read().split("\n")
    data = [list(map(float, l.split())) for l in lines[1:] if l.strip()]
    return [r[0] for r in data], {v: [r[i + 1] for r in data] for i, v in enumerate(vectors)}


def interpolate(ts, vs, t):
    i = bisect.bisect_left(ts, t)
    if i <= 0:
        return vs[0]
    if i >= len(ts):
        return vs[-1]
    a = (t - ts[i - 1]) / (ts[i] - ts[i - 1])
    return vs[i - 1] + a * (vs[i] - vs[i - 1])


def run_host(args, work, name, example):
    prefix = os.path.join(work, name)
    # Every voltage and current: the comparison and the power balance read
    # columns that the examples do not plot.
    cmd = [args.wine_run, args.sim, "--save-all", "-o", prefix,
           os.path.join(args.examples, example)]
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    output = proc.stdout + proc.stderr
    if "has no export" in output:
        print(f"{name}: skipped, the library lacks an export:\n{output}")
        sys.exit(SKIP)
    if proc.returncode != 0:
        raise RuntimeError(f"wexlon_sim failed ({proc.returncode}):\n{output}")
    return read_csv(prefix + ".csv"), output


def power_balance(cols):
    """Largest |p2 + p5| and largest |p5| over the run."""
    v = lambda n: cols["v(" + n + ")"]
    v2 = [a - b for a, b in zip(v("lt.1"), v("lt.2"))]
    v5 = [a - b for a, b in zip(v("lt.3"), v("lt.4"))]
    p2 = [a * b for a, b in zip(v2, cols["i(lt#2)"])]
    p5 = [a * b for a, b in zip(v5, cols["i(lt#5)"])]
    return max(abs(a + b) for a, b in zip(p2, p5)), max(abs(b) for b in p5)


def check(args, name):
    example, step, stop, body, traces = CASES[name]
    work = args.work
    os.makedirs(work, exist_ok=True)
    cols, output = run_host(args, work, name, example)
    expected = DESTRUCTION.get(name)
    messages = [l for l in output.splitlines() if "was destroyed" in l and l.startswith("t = ")]
    destroyed_ok = (len(messages) == 1 and expected in messages[0]) if expected else (
        not messages and "destroyed parts: none" in output)
    print(f"{name}: destruction messages {messages or 'none'} "
          f"{'ok' if destroyed_ok else 'WRONG, expected ' + repr(expected)}")
    ts, ng = run_ngspice(work, name, body, step, stop, [t[1] for t in traces])
    ok = destroyed_ok
    for column, vector in traces:
        ours = cols[column]
        # Both count a source's current from its + node through it to its - node.
        ref = [interpolate(ts, ng[vector], t) for t in cols["time"]]
        scale = max(abs(r) for r in ref)
        worst = max(abs(a - b) for a, b in zip(ours, ref))
        rel = worst / scale if scale > 0 else worst
        verdict = "ok" if rel <= TOLERANCE and scale > 0 else "DIFFERS"
        ok = ok and verdict == "ok"
        print(f"{name}: {column} largest difference {worst:.3e} of {scale:.3e} "
              f"({100 * rel:.3f} %, tolerance {100 * TOLERANCE:.1f} %) {verdict}")
    if name in IRON_CORE:
        worst, largest = power_balance(cols)
        balanced = largest > 0 and worst <= 1e-6 * largest
        ok = ok and balanced
        print(f"{name}: power balance of #2 and #5: largest |p2 + p5| {worst:.3e} W "
              f"against |p5| up to {largest:.3e} W {'ok' if balanced else 'BROKEN'}")
    return ok


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return 0
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--wine-run", required=True)
    p.add_argument("--examples", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("cases", nargs="*", default=list(CASES))
    args = p.parse_args()
    ok = True
    for name in args.cases:
        try:
            ok = check(args, name) and ok
        except RuntimeError as e:
            print(f"{name}: {e}")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
