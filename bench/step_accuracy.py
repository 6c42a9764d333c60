#!/usr/bin/env python3
"""The reference host's step control against ngspice's, on every kind's
example and on two ladders.

For each circuit and for the default tolerances and 10 and 100 times
tighter ones (reltol, abstol, vntol and chgtol all divided):

  host     wexlon_sim with its own step control, output at its accepted points
  ngspice  ngspice with backward Euler (method=gear maxord=1) and its own step
           control, the same .tran line and tolerances

Both are compared with a fine reference: ngspice, trapezoidal, at most a
twentieth of the .tran step. The error of a trace is the largest difference
at the simulator's own points from the reference (interpolated linearly)
over the reference's largest magnitude; a circuit's error is that of its
worst trace. Also shown: accepted and rejected points, and the analysis
time (the host times its own loop, ngspice reports its "Transient analysis
time"), the median of --repeats runs with the spread (lowest to highest).

  bench/step_accuracy.py --sim build/bin/wexlon_sim.exe --wine-run tools/wine-run.sh
  bench/step_accuracy.py ... --smoke     one circuit, default tolerances (a test runs it)

Prints a markdown table (docs/performance.md keeps one) and, with --smoke,
exits 1 when a run fails or the host's error is more than 5 % above
ngspice's.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "reference"))
sys.path.insert(0, HERE)
import ngspice_compare  # noqa: E402  the examples' equivalent circuits
import scaling  # noqa: E402  the ladders

TIGHTER = [1, 10, 100]
DEFAULTS = {"reltol": 1e-3, "abstol": 1e-12, "vntol": 1e-6, "chgtol": 1e-14}
LADDER_SIZE = 10
LADDER_STEP, LADDER_STOP = 10e-6, 20e-3


def circuits(examples):
    """name: (host netlist text, ngspice body, step, stop, [(host column, ngspice vector)])"""
    out = {}
    for name, (example, step, stop, body, traces) in ngspice_compare.CASES.items():
        with open(os.path.join(examples, example)) as f:
            out[name] = (f.read(), body, step, stop, traces)
    for name, make in scaling.CIRCUITS.items():
        host, spice, plots = make(LADDER_SIZE)
        text = "\n".join(host + [".tran %g %g" % (LADDER_STEP, LADDER_STOP),
                                 ".plot " + " ".join(plots)]) + "\n"
        out["%s_ladder_%d" % (name, LADDER_SIZE)] = (
            text, "\n".join(spice[1:]), LADDER_STEP, LADDER_STOP, [(p, p) for p in plots])
    return out


def options_line(factor):
    return ".options " + " ".join("%s=%g" % (k, v / factor) for k, v in DEFAULTS.items())


def without_end(text):
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.strip().lower() == ".end":
            return "\n".join(lines[:i]) + "\n"
    return text


def ngspice(work, tag, body, tran, options, vectors):
    cir = os.path.join(work, tag + ".cir")
    data = os.path.join(work, tag + ".txt")
    with open(cir, "w") as f:
        f.write("\n".join(["* " + tag, body.strip(), options, tran, ".control",
                           "set wr_singlescale", "set wr_vecnames", "run", "rusage all",
                           "wrdata " + data + " " + " ".join(vectors), ".endc", ".end"]) + "\n")
    if os.path.exists(data):
        os.remove(data)
    proc = subprocess.run(["ngspice", "-b", cir], capture_output=True, text=True, timeout=600)
    text = proc.stdout + proc.stderr
    if not os.path.exists(data):
        raise RuntimeError("ngspice failed on %s:\n%s" % (tag, text[-2000:]))
    with open(data) as f:
        rows = [list(map(float, l.split())) for l in f.read().split("\n")[1:] if l.strip()]
    found = lambda what: re.search(r"^%s = ([0-9.e+-]+)" % what, text, re.M)
    # ngspice can give up before the stop time ("Timestep too small"):
    # its data then end there, and its error and points say nothing.
    stopped = re.search(r"Timestep too small; time = ([0-9.e+-]+)", text)
    return {"time": [r[0] for r in rows],
            "stopped": float(stopped.group(1)) if stopped else None,
            "traces": {v: [r[i + 1] for r in rows] for i, v in enumerate(vectors)},
            "accepted": int(found("Accepted timepoints").group(1)),
            "rejected": int(found("Rejected timepoints").group(1)),
            "seconds": float(found("Transient analysis time").group(1))}


def host(args, work, tag, text, options):
    cir = os.path.join(work, tag + ".cir")
    with open(cir, "w") as f:
        f.write(without_end(text) + options + "\n")
    prefix = os.path.join(work, tag)
    proc = subprocess.run([args.wine_run, args.sim, "--save-all", "-o", prefix, cir], capture_output=True,
                          text=True, timeout=600)
    out = proc.stdout + proc.stderr
    counts = re.search(r"^points: (\d+) accepted, (\d+) rejected, \d+ written in ([0-9.e+-]+) s",
                       out, re.M)
    if proc.returncode != 0 or not counts:
        raise RuntimeError("wexlon_sim failed on %s (%d):\n%s" % (tag, proc.returncode, out))
    cols = ngspice_compare.read_csv(prefix + ".csv")
    return {"time": cols["time"], "traces": cols, "accepted": int(counts.group(1)),
            "rejected": int(counts.group(2)), "seconds": float(counts.group(3))}


def error(run, column, reference, vector, slack=0.0):
    """The largest distance of a run's trace from the reference's over the
    reference's largest magnitude. With slack, a value counts as agreeing
    when it lies within the range the reference takes within slack of its
    time: a switch's jump, which each simulator places at its own point
    after the crossing, is then not an error of the step control."""
    ts, vs = reference["time"], reference["traces"][vector]
    scale = max(abs(v) for v in vs)
    ours = run["traces"][column]
    return max(ngspice_compare.distance(ts, vs, t, a, slack)
               for t, a in zip(run["time"], ours)) / scale


def ngspice_error(row):
    stopped = row["ng"][0]["stopped"]
    if stopped is not None:
        return "stopped at %.4g s (timestep too small)" % stopped
    return "%.3g %%" % (100 * row["ng_error"])


def ngspice_points(run):
    return "-" if run["stopped"] is not None else "%d / %d" % (run["accepted"], run["rejected"])


def timed(runs):
    seconds = sorted(r["seconds"] for r in runs)
    return "%.4f (%.4f-%.4f)" % (statistics.median(seconds), seconds[0], seconds[-1])


def against(args, work, name, text, body, tran, traces, fine, factors, slack=0.0):
    """The host and ngspice BE at each tolerance factor, with their errors
    against the reference run `fine` (slack: see error)."""
    vectors = [v for _, v in traces]
    rows = []
    for factor in factors:
        opts = options_line(factor)
        ours = [host(args, work, "%s.host%d" % (name, factor), text, opts)
                for _ in range(args.repeats)]
        theirs = [ngspice(work, "%s.be%d" % (name, factor), body, tran,
                          opts + " method=gear maxord=1", vectors) for _ in range(args.repeats)]
        rows.append({
            "factor": factor,
            "host_error": max(error(ours[0], c, fine, v, slack) for c, v in traces),
            "ng_error": max(error(theirs[0], v, fine, v, slack) for _, v in traces),
            "host": ours, "ng": theirs})
    return rows


def measure(args, work, name, circuit, factors):
    text, body, step, stop, traces = circuit
    fine = ngspice(work, name + ".fine", body, ".tran %g %g 0 %g" % (step / 20, stop, step / 20),
                   "", [v for _, v in traces])
    # A switch's jump is matched within a quarter step, as the fidelity
    # comparison matches it.
    slack = step / 4 if name in ngspice_compare.SWITCHED else 0.0
    return against(args, work, name, text, body, ".tran %g %g" % (step, stop), traces, fine,
                   factors, slack)


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sim", required=True)
    p.add_argument("--wine-run", required=True)
    p.add_argument("--examples", default=os.path.join(HERE, "..", "examples"))
    p.add_argument("--work", default="step_accuracy")
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--smoke", action="store_true")
    p.add_argument("circuits", nargs="*")
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    every = circuits(args.examples)
    names = args.circuits or (["variable_inductor"] if args.smoke else list(every))
    factors = [1] if args.smoke else TIGHTER
    if args.smoke:
        args.repeats = 1
    print("| circuit | tolerances | host error | ngspice BE error | host accepted / rejected "
          "| ngspice accepted / rejected | host s | ngspice s |")
    print("|---|---|---|---|---|---|---|---|")
    failed = False
    for name in names:
        try:
            rows = measure(args, args.work, name, every[name], factors)
        except RuntimeError as e:
            print(e, file=sys.stderr)
            failed = True
            continue
        for r in rows:
            h, n = r["host"][0], r["ng"][0]
            print("| %s | %s | %.3g %% | %s | %d / %d | %s | %s | %s |" % (
                name, "default" if r["factor"] == 1 else "%d x tighter" % r["factor"],
                100 * r["host_error"], ngspice_error(r), h["accepted"], h["rejected"],
                ngspice_points(n), timed(r["host"]), timed(r["ng"])))
            failed = failed or (args.smoke and not r["host_error"] <= 1.05 * r["ng_error"])
        sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
