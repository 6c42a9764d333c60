#!/usr/bin/env python3
"""Where the step control's error on the coupled transformers is made: for
each example named, the host with its step control, the host with
--fixed-step and ngspice's backward Euler (method=gear maxord=1), each
against the fine trapezoidal reference of bench/step_accuracy.py: accepted
points, where the first step of full length (tmax) begins, and per trace the
largest error and the mean error over the run's second half (both over the
reference's largest magnitude). For iron_transformer it also prints the
difference of the input current between the two host runs over time, and
checks the host's inductance currents against backward Euler solved here,
independently, on the host's own time points.

  tools/wine-prefix.sh start build
  python3 bench/step_start.py [--build BUILD] [--work DIR] NAME...

NAME: an example of examples/ (e.g. iron_transformer transformer).
"""
import argparse
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "reference"))
import ngspice_compare as nc  # noqa: E402
import step_accuracy as sa  # noqa: E402


def host(args, tag, text, extra):
    cir = os.path.join(args.work, tag + ".cir")
    with open(cir, "w") as f:
        f.write(sa.without_end(text) + sa.options_line(1) + "\n")
    subprocess.run([os.path.join(ROOT, "tools", "wine-run.sh"),
                    os.path.join(args.build, "bin", "wexlon_sim.exe"), "--save-all", "-o",
                    os.path.join(args.work, tag)] + extra + [cir],
                   capture_output=True, text=True, check=True)
    columns = nc.read_csv(os.path.join(args.work, tag) + ".csv")
    return {"time": columns["time"], "traces": columns}


def first_full_step(times, step):
    """Where the first step of full length (tmax) after the start begins."""
    for a, b in zip(times[1:], times[2:]):
        if b - a >= 0.999 * step:
            return a
    return float("nan")


def errors(run, columns, traces, fine, stop):
    out = []
    for column, (_, vector) in zip(columns, traces):
        ts, vs = fine["time"], fine["traces"][vector]
        scale = max(abs(v) for v in vs)
        e = [(v - nc.interpolate(ts, vs, t)) / scale
             for t, v in zip(run["time"], run["traces"][column])]
        late = [x for t, x in zip(run["time"], e) if t > stop / 2]
        out.append("%s max %.4f %% mean (2nd half) %+.4f %%" % (
            vector, 100 * max(abs(x) for x in e), 100 * sum(late) / len(late)))
    return ", ".join(out)


# The iron-core example's expansion by the library (Lt: 100m;400m;2;0.98;1;2):
# inductances of 2 mH, 98 mH and 8 mH, winding resistances of 1 and 2 ohm,
# the ideal transformer of ratio 2 as a current-controlled current source
# and a voltage-controlled voltage source, the 200 ohm load.
IRON = {"l0": 2e-3, "l1": 0.098, "l6": 8e-3, "ratio": 2.0, "r1": 1.0, "r2": 2.0,
        "load": 200.0, "amplitude": 10.0, "frequency": 50.0}


def solve_dense(a, b):
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c and m[r][c] != 0:
                f = m[r][c] / m[c][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [m[i][n] / m[i][i] for i in range(n)]


def iron_step(t, dt, previous):
    """One backward-Euler step of the expanded iron-core circuit: the three
    inductance currents at t from those at t - dt."""
    p = IRON
    IN, N1, N2, N3, N4, OUT, IV, IE = range(8)
    a = [[0.0] * 8 for _ in range(8)]
    b = [0.0] * 8
    for n in range(6):
        a[n][n] += 1e-12

    def conductance(x, y, g):  # y = -1: ground
        for r, s in [(x, 1), (y, -1)]:
            if r < 0:
                continue
            if x >= 0:
                a[r][x] += s * g
            if y >= 0:
                a[r][y] -= s * g

    def current(x, y, i):
        if x >= 0:
            b[x] -= i
        if y >= 0:
            b[y] += i

    conductance(IN, N1, dt / p["l0"])
    current(IN, N1, previous[0])
    conductance(N1, N2, dt / p["l1"])
    current(N1, N2, previous[1])
    conductance(N4, -1, dt / p["l6"])
    current(N4, -1, previous[2])
    conductance(N2, -1, 1 / p["r1"])
    conductance(OUT, N3, 1 / p["r2"])
    conductance(OUT, -1, 1 / p["load"])
    # n1 -> n2 carries ratio times the secondary winding's current
    k = p["ratio"] / p["r2"]
    for r, s in [(N1, 1), (N2, -1)]:
        a[r][OUT] += s * k
        a[r][N3] -= s * k
    a[IN][IV] += 1
    a[IV][IN] = 1
    b[IV] = p["amplitude"] * math.sin(2 * math.pi * p["frequency"] * t)
    # v3 - v4 = -ratio (v1 - v2)
    a[N3][IE] += 1
    a[N4][IE] -= 1
    a[IE][N3] = 1
    a[IE][N4] = -1
    a[IE][N1] = p["ratio"]
    a[IE][N2] = -p["ratio"]
    x = solve_dense(a, b)
    return [dt / p["l0"] * (x[IN] - x[N1]) + previous[0],
            dt / p["l1"] * (x[N1] - x[N2]) + previous[1],
            dt / p["l6"] * x[N4] + previous[2]]


def iron_check(adaptive, fixed):
    for label, run in [("host", adaptive), ("fixed", fixed)]:
        ts, worst, state = run["time"], 0.0, [0.0, 0.0, 0.0]
        for k in range(1, len(ts)):
            state = iron_step(ts[k], ts[k] - ts[k - 1], state)
            for j, column in enumerate(["i(lt#0)", "i(lt#1)", "i(lt#6)"]):
                worst = max(worst, abs(state[j] - run["traces"][column][k]))
        print("  %s: largest |host - independent backward Euler| over i(lt#0), i(lt#1), "
              "i(lt#6), %d points: %.3g A" % (label, len(ts) - 1, worst))
    ts, vs = fixed["time"], fixed["traces"]["i(v1)"]
    for t in [1e-4, 1e-3, 1e-2, 3e-2, 5.9e-2]:
        diff = nc.interpolate(adaptive["time"], adaptive["traces"]["i(v1)"], t) - \
            nc.interpolate(ts, vs, t)
        print("  t = %g s: i(v1), host minus fixed steps: %+.3e A" % (t, diff))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--work", default=None)
    p.add_argument("names", nargs="+")
    args = p.parse_args()
    args.work = args.work or os.path.join(args.build, "step_start")
    os.makedirs(args.work, exist_ok=True)
    everything = sa.circuits(os.path.join(ROOT, "examples"))
    for name in args.names:
        text, body, step, stop, traces = everything[name]
        vectors = [v for _, v in traces]
        columns = [c for c, _ in traces]
        fine = sa.ngspice(args.work, name + ".fine", body,
                          ".tran %g %g 0 %g" % (step / 20, stop, step / 20), "", vectors)
        be = sa.ngspice(args.work, name + ".be", body, ".tran %g %g" % (step, stop),
                        sa.options_line(1) + " method=gear maxord=1", vectors)
        adaptive = host(args, name + ".host", text, [])
        fixed = host(args, name + ".fixed", text, ["--fixed-step"])
        for label, run, cols in [("host", adaptive, columns), ("fixed", fixed, columns),
                                 ("ngspice", be, vectors)]:
            print("%s %s: %d points, first full step at t = %.3g s | %s" % (
                name, label, len(run["time"]) - 1, first_full_step(run["time"], step),
                errors(run, cols, traces, fine, stop)))
        if name == "iron_transformer":
            iron_check(adaptive, fixed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
