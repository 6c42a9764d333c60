#!/usr/bin/env python3
"""The step control where it decides: circuits whose steps the error
control sets, not tmax, against ngspice's own step control.

For each circuit, at the default tolerances and 10 times tighter ones
(reltol, abstol, vntol and chgtol all divided):

  host       wexlon_sim with its own step control, its accepted points
  ngspice    ngspice 39, backward Euler (.options method=gear maxord=1), its
             own step control, the same .tran line (no tmax: ngspice's
             default), default trtol
  reference  ngspice, trapezoidal, reltol 1e-6 (abstol, vntol, chgtol a
             thousand times tighter), tmax a fiftieth of the .tran step

The error of a trace is the largest difference at the simulator's own
points from the reference (interpolated linearly) over the reference's
largest magnitude; a circuit's error is that of its worst trace. Errors and
accepted points do not change from run to run; --repeats gives the loop
times' spread.

  bench/step_circuits.py --sim build/bin/wexlon_sim.exe --wine-run tools/wine-run.sh
  bench/step_circuits.py ... --smoke    two circuits, default tolerances;
                                        exits 1 when a target is missed

The targets: error at most max(0.5 %, 1.05 x ngspice's) in at most 1.1 x
ngspice's accepted points at the default tolerances, and a 10 times tighter
reltol giving at least 3 times smaller error (where the error at the
default tolerances is above the floor of 0.5 %: below it the steps are
tmax's). The two public netlists (ngspice's own inductor tests, 200 ps
edges) step at their tmax of 1 ps on both sides: they show agreement, not
the step control.
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "reference"))
import ngspice_compare  # noqa: E402  the library parts' equivalent circuits
import step_accuracy  # noqa: E402  the runs and the error measure

EXAMPLES = os.path.join(HERE, "..", "examples")

# Plain SPICE circuits that both simulators read as they are:
# name: (netlist without .tran, .tran line, traces).
SPICE = {
    # A series RLC with 1 ns edges: the steps must cross each edge in
    # several checked steps and ring down after it.
    "rlc_fast_edges": ("""RLC with 1 ns pulse edges
V1 in 0 PULSE(0 1 10n 1n 1n 200n 400n)
R1 in a 20
L1 a b 1u
C1 b 0 100p
""", ".tran 50n 1u", ["v(b)", "i(l1)"]),
    # An LC tank started with a current in its inductor and no source.
    "uic_inductor": ("""LC tank from an initial inductor current
L1 a 0 10m IC=100m
C1 a 0 10u
R1 a 0 100
""", ".tran 1m 20m uic", ["v(a)", "i(l1)"]),
    # Four inductors coupled pairwise by six K lines, driven at 1 kHz.
    "coupled_four": ("""Four coupled inductors
V1 in 0 SIN(0 10 1k)
R1 in a 10
L1 a 0 10m
L2 b 0 10m
L3 c 0 20m
L4 d 0 5m
K12 L1 L2 0.9
K13 L1 L3 0.5
K14 L1 L4 0.3
K23 L2 L3 0.4
K24 L2 L4 0.2
K34 L3 L4 0.1
R2 b 0 50
R3 c 0 100
R4 d 0 20
""", ".tran 100u 5m", ["v(b)", "i(l1)", "i(l3)"]),
}

# The library's kinds: name: (example, .tran line, ngspice body, traces),
# the ngspice body the example's equivalent circuit.
LIBRARY = {
    # A pulse with breakpoints into the simple inductor, which its rating
    # makes the library report destroyed when the pulse ends.
    "pulse_destroyed_inductor": ("simple_inductor", ".tran 50u 5m"),
    # A sine into the variable inductor, with a PWL source after the sine's delay.
    "variable_inductor_pwl": ("variable_inductor", ".tran 1m 20m"),
    # The iron-core transformer on the mains with no tmax: 1 ms steps at most.
    "iron_transformer_mains": ("iron_transformer", ".tran 1m 60m"),
    # A coupled transformer (kind 4) at 200 Hz.
    "coupled_transformer": ("transformer", ".tran 200u 10m"),
}
# Public netlists run as they were published (tests/netlists/public/):
# path, traces. Their .tran line is theirs; their .print and .end lines are
# left out of ngspice's copy, which writes its own.
PUBLIC = {
    "public_inductor_200ps_edges": ("ngspice/Test_Inductor_Model.cir", ["v(2)", "i(l1)"]),
    "public_coupled_200ps_edges": ("ngspice/Test_Mutual_Inductor_Model.cir", ["v(2)", "i(l1)"]),
}
PUBLIC_DIR = os.path.join(HERE, "..", "tests", "netlists", "public")
PWL_AFTER_DELAY = "V2 in2 0 PWL(0 0 5m 0 6m 2 12m 2 14m -1)\nR9 in2 in 100\n"


def with_tran(text, tran):
    lines = [l for l in step_accuracy.without_end(text).splitlines()
             if not l.strip().lower().startswith(".tran")]
    return "\n".join(lines) + "\n" + tran + "\n"


def circuits():
    """name: (host netlist, ngspice body with its .tran, step, stop, traces)"""
    out = {}
    for name, (text, tran, traces) in SPICE.items():
        out[name] = (with_tran(text, tran) + print_line(traces),
                     "\n".join(text.splitlines()[1:]), tran, [(t, t) for t in traces])
    for name, (path, traces) in PUBLIC.items():
        with open(os.path.join(PUBLIC_DIR, path)) as f:
            text = f.read()
        lines = text.splitlines()[1:]
        tran = next(l for l in lines if l.strip().lower().startswith(".tran"))
        body = "\n".join(l for l in lines if not l.strip().lower().startswith(
            (".tran", ".print", ".end")))
        out[name] = (text, body, tran.strip(), [(t, t) for t in traces])
    for name, (case, tran) in LIBRARY.items():
        example, _, _, body, traces = ngspice_compare.CASES[case]
        with open(os.path.join(EXAMPLES, example)) as f:
            text = f.read()
        if name == "variable_inductor_pwl":
            text = with_tran(text, "").replace("SIN(0 10 100)", "SIN(0 10 100 2m)")
            text += PWL_AFTER_DELAY
            body = body.replace("SIN(0 10 100)", "SIN(0 10 100 2m)") + PWL_AFTER_DELAY
        out[name] = (with_tran(text, tran), body, tran, traces)
    return out


def float_spice(text):
    """A SPICE number with its scale suffix and unit letters: 10n, 1ps, 5m."""
    m = re.fullmatch(r"([-+0-9.eE]+?)(meg|[fpnumkgt])?[a-z]*", text.lower())
    scale = {"f": 1e-15, "p": 1e-12, "n": 1e-9, "u": 1e-6, "m": 1e-3, "k": 1e3, "meg": 1e6,
             "g": 1e9, "t": 1e12}
    return float(m.group(1)) * scale.get(m.group(2), 1.0)


def print_line(traces):
    return ".print tran " + " ".join(traces) + "\n"


def measure(args, name, circuit, factors):
    text, body, tran, traces = circuit
    step, stop = map(float_spice, tran.split()[1:3])
    rest = " ".join(tran.split()[3:])  # uic
    fine_opts = ".options reltol=1e-6 abstol=1e-15 vntol=1e-9 chgtol=1e-17"
    fine = step_accuracy.ngspice(args.work, name + ".fine", body,
                                 ".tran %g %g 0 %g %s" % (step, stop, step / 50, rest),
                                 fine_opts, [v for _, v in traces])
    return step_accuracy.against(args, args.work, name, text, body, tran, traces, fine, factors)


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sim", required=True)
    p.add_argument("--wine-run", required=True)
    p.add_argument("--work", default="step_circuits")
    p.add_argument("--repeats", type=int, default=1)
    p.add_argument("--smoke", action="store_true")
    p.add_argument("circuits", nargs="*")
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    every = circuits()
    names = args.circuits or (["rlc_fast_edges", "uic_inductor"] if args.smoke else list(every))
    factors = [1] if args.smoke else [1, 10]
    print("| circuit | tolerances | host error | ngspice BE error | host accepted / rejected "
          "| ngspice accepted / rejected | points host/ngspice | host s | ngspice s |")
    print("|---|---|---|---|---|---|---:|---|---|")
    missed = []
    for name in names:
        try:
            rows = measure(args, name, every[name], factors)
        except RuntimeError as e:
            print(e, file=sys.stderr)
            missed.append(name + ": failed")
            continue
        for r in rows:
            h, n = r["host"][0], r["ng"][0]
            if n["stopped"] is not None:
                print("| %s | %d x | %.3g %% | %s | %d / %d | - | - | %s | %s |" % (
                    name, r["factor"], 100 * r["host_error"], step_accuracy.ngspice_error(r),
                    h["accepted"], h["rejected"], step_accuracy.timed(r["host"]),
                    step_accuracy.timed(r["ng"])))
                continue
            points = h["accepted"] / n["accepted"]
            print("| %s | %s | %.3g %% | %.3g %% | %d / %d | %d / %d | %.2f | %s | %s |" % (
                name, "default" if r["factor"] == 1 else "%d x tighter" % r["factor"],
                100 * r["host_error"], 100 * r["ng_error"], h["accepted"], h["rejected"],
                n["accepted"], n["rejected"], points, step_accuracy.timed(r["host"]),
                step_accuracy.timed(r["ng"])))
            if r["factor"] == 1:
                if r["host_error"] > max(0.005, 1.05 * r["ng_error"]):
                    missed.append("%s: error %.3g %%" % (name, 100 * r["host_error"]))
                if points > 1.1:
                    missed.append("%s: %.2f x the points" % (name, points))
        # Below the error floor of 0.5 % the steps are tmax's, not the error's.
        if len(rows) > 1 and rows[0]["host_error"] > 0.005 and \
                not 3 * rows[1]["host_error"] <= rows[0]["host_error"]:
            missed.append("%s: 10 x tighter gives %.2f x smaller error" % (
                name, rows[0]["host_error"] / rows[1]["host_error"]))
        sys.stdout.flush()
    for m in missed:
        print("missed: " + m)
    return 1 if args.smoke and missed else 0


if __name__ == "__main__":
    sys.exit(main())
