#!/usr/bin/env python3
"""A fair race of the reference host with ngspice and gnucap on ladders of
library parts.

Two generated circuits, 10 us steps:

  rl  an RL ladder: a 50 Hz source, then per stage a 10 mH simple inductor
      (kind 0) and 0.1 ohm in series, and 1 Mohm to ground. (With the
      inductors to ground instead the far stages' voltages fall below 1e-300
      and ngspice's step control then takes a hundred times more points.)
  lc  an LC ladder: per stage a 10 mH simple inductor in series and a 1 uF
      capacitor to ground, every tenth stage an iron-core transformer
      (kind 6, 10 mH : 10 mH, turns ratio 1, K 0.98, windings of 1 ohm)
      from the stage before to the next instead, ended in its 100 ohm
      characteristic impedance. An iron-core transformer is 7 library
      elements, so the LC ladder fits the library's 16-bit element counters
      up to 40950 parts: its largest size is cut to 40000.

Like for like: every simulator writes the same two columns (the first and
the last stage's voltage) to a file as it goes: the reference host its CSV
and binary raw file (wexlon_scaling.exe, the loop as wexlon_sim runs it),
ngspice its binary raw file (-r, with .save of exactly those columns),
gnucap its .print columns (> file). Backward Euler on all three (ngspice
method=gear maxord=1, gnucap method=euler), the same step as the maximum.
The host takes fixed steps of that maximum (wexlon_sim --fixed-step);
--host-step-control runs it with its own step control instead.
Two times on every side: the analysis by itself (start-up left out: the
host's loop timed by itself, its set-up reported apart; ngspice's
"Transient analysis time"; gnucap's tran time from .status, 10 ms
resolution), and the whole process's wall time as /usr/bin/time reports it
(Wine's start, the reading and the set-up included: what a user waits for).
ngspice and gnucap adapt their steps below the maximum, so the table gives
the time per accepted point, the total time for the same simulated
interval and the whole process's time.
Memory is each process's peak resident set as /usr/bin/time reports it
(Wine's own share included for the host, wineserver not).

Each size runs --repeats times, the simulators in a different order each
time (alternated), and the table gives medians with their spread (lowest to
highest); a ratio is the median of the ratios of the same repeat. A peer
run past --timeout seconds is ended and shown as unfinished with the bound
it gives, and not run again at that size.

Prints the table, and writes scaling.csv, scaling.gp and (with gnuplot)
scaling.png into the work folder. --smoke runs the smallest size once
with a few steps and checks that every side wrote the same columns, and
that the host sets up a 40000-part ladder within 10 s.
"""
import argparse
import math
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import time

STEP = 10e-6
# Steps per size: the same simulated interval for every simulator at a size,
# shorter for the large circuits so that ngspice ends in minutes.
STEPS = {10: 10000, 100: 10000, 1000: 10000, 10000: 1000, 40000: 100, 60000: 100}
LC_LARGEST = 40950
# A peer run that takes longer is ended and shown as unfinished; it is not
# run again at that size. Set by --timeout.
TIMEOUT = 120


def rl_ladder(n):
    host = ["* RL ladder of %d simple inductors" % n, "V1 n0 0 SIN(0 10 50)"]
    spice = ["* RL ladder of %d inductors" % n, "V1 n0 0 SIN(0 10 50)"]
    for k in range(1, n + 1):
        a, m, b = "n%d" % (k - 1), "m%d" % k, "n%d" % k
        host.append('L%d %s %s kind=0 values="10m;0;0"' % (k, a, m))
        spice.append("L%d %s %s 10m" % (k, a, m))
        for line in ("R%d %s %s 0.1" % (k, m, b), "RG%d %s 0 1meg" % (k, b)):
            host.append(line)
            spice.append(line)
    return host, spice, ["v(n1)", "v(n%d)" % n]


def lc_ladder(n):
    host = ["* LC ladder of %d parts, every tenth an iron-core transformer" % n,
            "V1 in 0 SIN(0 10 50)", "Rs in n0 1"]
    spice = ["* LC ladder of %d parts" % n, "V1 in 0 SIN(0 10 50)", "Rs in n0 1"]
    for k in range(1, n + 1):
        a, b = "n%d" % (k - 1), "n%d" % k
        if k % 10 == 0:
            host.append('LT%d %s 0 %s 0 kind=6 values="10m;10m;1;0.98;1;1"' % (k, a, b))
            # Kind 6: primary L1 with R1 to its return, secondary L2 with
            # R2, the secondary's dot reversed (see docs/reference-host.md).
            spice += ["LP%d %s y%d 10m" % (k, a, k), "RP%d y%d 0 1" % (k, k),
                      "RS%d %s z%d 1" % (k, b, k), "LS%d 0 z%d 10m" % (k, k),
                      "K%d LP%d LS%d 0.98" % (k, k, k)]
        else:
            host.append('L%d %s %s kind=0 values="10m;0;0"' % (k, a, b))
            spice.append("L%d %s %s 10m" % (k, a, b))
        host.append("C%d %s 0 1u" % (k, b))
        spice.append("C%d %s 0 1u" % (k, b))
    host.append("Rend n%d 0 100" % n)
    spice.append("Rend n%d 0 100" % n)
    return host, spice, ["v(n1)", "v(n%d)" % n]


CIRCUITS = {"rl": rl_ladder, "lc": lc_ladder}
SMOKE_SETUP_PARTS, SMOKE_SETUP_LIMIT = 40000, 10.0


class Unfinished(Exception):
    """A peer that ran past the time limit; it was ended."""


def run_measured(command, out_path, cwd=None, timeout=None):
    """Runs a command with its output in a file; returns (status, peak
    resident set in bytes, whole-process wall seconds). Past the timeout the
    command is ended and Unfinished raised. The peak and the wall time come
    from /usr/bin/time, whose child is forked from that small program: a
    child forked from this script would count the script's own memory as
    its peak."""
    rss_path = out_path + ".rss"
    with open(out_path, "w") as out:
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M %e", "-o", rss_path] + command,
                                stdout=out, stderr=subprocess.STDOUT, cwd=cwd,
                                start_new_session=True)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            raise Unfinished()
    with open(rss_path) as f:
        kb, wall = f.read().split()[-2:]
    return proc.returncode, int(kb) * 1024, float(wall)


def raw_columns(path):
    """The variable names of a SPICE raw file, and its point count."""
    with open(path, "rb") as f:
        head = f.read(4096).split(b"Binary:")[0].decode(errors="replace")
    names = re.findall(r"^\t\d+\t(\S+)\t", head, re.M)
    points = int(re.search(r"^No\. Points:\s*(\d+)", head, re.M).group(1))
    return names, points


def run_host(args, work, name, lines, saves, steps, library_share=False):
    cir = os.path.join(work, name + ".cir")
    with open(cir, "w") as f:
        f.write("\n".join(lines + [".tran %g %g" % (STEP, STEP * steps),
                                   ".save " + " ".join(saves), ".end"]) + "\n")
    prefix = os.path.join(work, name + ".host")
    out = prefix + (".share.txt" if library_share else ".txt")
    command = [args.wine_run, args.scaling] + (["--library-share"] if library_share else []) + \
        ([] if args.host_step_control else ["--fixed-step"])
    status, rss, whole = run_measured(command + [cir, prefix], out)
    text = open(out, errors="replace").read()
    values = dict(re.findall(r"^(\w+) ([0-9.e+-]+)\s*$", text, re.M))
    if status != 0 or "loop_seconds" not in values:
        raise RuntimeError("the reference host failed on %s:\n%s" % (name, text[-2000:]))
    columns, points = raw_columns(prefix + ".raw")
    r = {"seconds": float(values["loop_seconds"]), "points": int(values["points"]),
         "setup": float(values["setup_seconds"]), "rss": rss, "whole": whole,
         "columns": columns[1:],
         "calls": int(values["calcompo_calls"])}
    for key in ("library_side_seconds", "calcompo_seconds", "output_seconds",
                "timing_pair_seconds", "model_calls"):
        if key in values:
            r[key] = float(values[key])
    if points != r["points"]:
        raise RuntimeError("%s: the host's raw file holds %d points of %d" %
                           (name, points, r["points"]))
    return r


def run_ngspice(work, name, lines, saves, steps):
    cir = os.path.join(work, name + ".ngspice.cir")
    raw = os.path.join(work, name + ".ngspice.raw")
    with open(cir, "w") as f:
        f.write("\n".join(lines + [
            ".options method=gear maxord=1 acct",
            ".save " + " ".join(saves),
            ".tran %g %g 0 %g" % (STEP, STEP * steps, STEP), ".end"]) + "\n")
    out = os.path.join(work, name + ".ngspice.txt")
    _, rss, whole = run_measured(["ngspice", "-b", "-r", raw, cir], out, timeout=TIMEOUT)
    text = open(out, errors="replace").read()
    analysis = re.search(r"^Transient analysis time = ([0-9.e+-]+)", text, re.M)
    accepted = re.search(r"^Accepted timepoints = (\d+)", text, re.M)
    if not analysis or not accepted or not os.path.exists(raw):
        raise RuntimeError("ngspice failed on %s:\n%s" % (name, text[-2000:]))
    columns, _ = raw_columns(raw)
    return {"seconds": float(analysis.group(1)), "points": int(accepted.group(1)), "rss": rss,
            "whole": whole, "columns": columns[1:]}


def run_gnucap(work, name, lines, saves, steps):
    ckt = os.path.join(work, name + ".gnucap.ckt")
    data = os.path.join(work, name + ".gnucap.txt")
    # gnucap reads the first line as the title and SPICE's elements as they
    # are; sin() in lower case.
    body = [l.replace("SIN(", "sin(") for l in lines]
    with open(ckt, "w") as f:
        f.write("\n".join(body + [
            ".options method=euler",
            ".print tran " + " ".join(saves),
            ".tran %g %g 0 > %s" % (STEP, STEP * steps, data),
            ".status", ".end"]) + "\n")
    out = os.path.join(work, name + ".gnucap.out")
    _, rss, whole = run_measured(["gnucap", "-b", ckt], out, timeout=TIMEOUT)
    text = open(out, errors="replace").read()
    tran = re.search(r"^\s+tran\s+([0-9.]+)\s+([0-9.]+)", text, re.M)
    accepted = re.search(r"accepted=(\d+)", text)
    if not tran or not accepted or not os.path.exists(data):
        raise RuntimeError("gnucap failed on %s:\n%s" % (name, text[-2000:]))
    with open(data) as f:
        columns = f.readline().split()[1:]
    return {"seconds": float(tran.group(1)), "points": int(accepted.group(1)), "rss": rss,
            "whole": whole, "columns": columns}


def spread(values, scale=1.0, digits=3):
    """median [lowest-highest], scaled."""
    v = [x * scale for x in values]
    fmt = "%%.%dg" % digits
    return (fmt % statistics.median(v)) + " [" + (fmt % min(v)) + "-" + (fmt % max(v)) + "]"


def cell(runs, value, scale=1.0, digits=3):
    """The spread of a value over the runs; for a run ended at the time
    limit, the bound it gives ("> x", or "< x" for a ratio to it)."""
    if runs and runs[0].get("unfinished"):
        return "> %.3g (unfinished)" % (value(runs[0]) * scale)
    return spread([value(r) for r in runs], scale, digits)


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--scaling", required=True, help="wexlon_scaling.exe")
    p.add_argument("--wine-run", required=True, help="tools/wine-run.sh")
    p.add_argument("--work", required=True)
    p.add_argument("--sizes", default="10,100,1000,10000,60000")
    p.add_argument("--circuits", default="rl,lc")
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--share-size", type=int, default=1000,
                   help="the size whose library side is timed in a run of its own")
    p.add_argument("--timeout", type=float, default=120,
                   help="seconds after which a peer's run is ended as unfinished")
    p.add_argument("--host-step-control", action="store_true",
                   help="the host with its own step control instead of fixed steps")
    p.add_argument("--smoke", action="store_true",
                   help="one repeat of 10 parts over 50 steps; checks the columns only")
    args = p.parse_args()
    global TIMEOUT
    TIMEOUT = args.timeout
    os.makedirs(args.work, exist_ok=True)
    sizes = [int(s) for s in args.sizes.split(",")]
    if args.smoke:
        sizes, args.repeats, args.share_size = [10], 1, 0
    peers = ["ngspice"] + (["gnucap"] if shutil.which("gnucap") else [])
    if "gnucap" not in peers:
        print("gnucap is not installed (apt-get install gnucap): ngspice only", file=sys.stderr)
    runners = {"host": run_host, "ngspice": run_ngspice, "gnucap": run_gnucap}
    sides = ["host"] + peers

    results = []
    problems = []
    for circuit in args.circuits.split(","):
        for n in sizes:
            parts = min(n, LC_LARGEST // 10 * 10 // 1000 * 1000) if circuit == "lc" else n
            if parts != n:
                print("  lc%d: %d parts do not fit the library's 16-bit element counters "
                      "(%d elements); %d parts instead" % (n, n, n * 16 // 10, parts),
                      flush=True)
            steps = 50 if args.smoke else STEPS.get(parts, 1000)
            name = "%s%d" % (circuit, parts)
            host_lines, spice_lines, saves = CIRCUITS[circuit](parts)
            runs = {side: [] for side in sides}
            unfinished = set()
            for rep in range(args.repeats):
                order = sides[rep % len(sides):] + sides[:rep % len(sides)]
                for side in order:
                    lines = host_lines if side == "host" else spice_lines
                    if side == "host":
                        runs[side].append(run_host(args, args.work, name, lines, saves, steps))
                    elif side not in unfinished:
                        try:
                            runs[side].append(runners[side](args.work, name, lines, saves, steps))
                        except Unfinished:
                            unfinished.add(side)
            for side in peers:
                if side in unfinished:
                    # What is known: the analysis took longer than the limit.
                    runs[side] = [{"seconds": TIMEOUT, "points": steps, "rss": float("nan"),
                                   "whole": TIMEOUT,
                                   "unfinished": True, "columns": runs["host"][0]["columns"]}]
                if runs[side][0]["columns"] != runs["host"][0]["columns"]:
                    problems.append("%s: %s wrote %s, the host %s" % (
                        name, side, runs[side][0]["columns"], runs["host"][0]["columns"]))
            results.append((circuit, parts, steps, runs))
            print("  %s, %d steps: " % (name, steps) + ", ".join(
                "%s %s us/point" % (side, cell(runs[side], lambda r: r["seconds"] / r["points"],
                                               1e6)) for side in sides), flush=True)
    if args.smoke:
        # Set-up must stay close to linear: 40000 parts take under 2 s here;
        # a netlist reader that grew with the square of the size took 10.5 s
        # for 20000.
        lines, _, saves = CIRCUITS["rl"](SMOKE_SETUP_PARTS)
        setup = run_host(args, args.work, "rl%d" % SMOKE_SETUP_PARTS, lines, saves, 2)["setup"]
        if setup > SMOKE_SETUP_LIMIT:
            problems.append("set-up of %d parts took %.1f s (limit %g s)" % (
                SMOKE_SETUP_PARTS, setup, SMOKE_SETUP_LIMIT))
        print("\n".join(problems) if problems else
              "smoke: every side wrote the columns " + " ".join(results[0][3]["host"][0]["columns"]) +
              "; set-up of %d parts %.2f s" % (SMOKE_SETUP_PARTS, setup))
        return 1 if problems else 0

    def ratios(runs, side):
        return [h["seconds"] / h["points"] / (o["seconds"] / o["points"])
                for h, o in zip(runs["host"], runs[side])]

    def totals(runs, side):
        return [h["seconds"] / o["seconds"] if o["seconds"] > 0 else float("nan")
                for h, o in zip(runs["host"], runs[side])]

    def wholes(runs, side):
        return [h["whole"] / o["whole"] if o["whole"] > 0 else float("nan")
                for h, o in zip(runs["host"], runs[side])]

    def memories(runs, side):
        return [h["rss"] / o["rss"] for h, o in zip(runs["host"], runs[side])]

    def ratio_cell(runs, side, of):
        if runs[side][0].get("unfinished"):
            # The host's median against the peer's lower bound.
            host = statistics.median(of({"host": [h], side: runs[side]}, side)[0]
                                     for h in runs["host"])
            return "< %.2g" % host
        return spread(of(runs, side), 1, 2)

    with open(os.path.join(args.work, "scaling.csv"), "w") as csv:
        csv.write("circuit,parts,steps,side,repeat,seconds,points,us_per_point,mb,unfinished,"
                  "whole_seconds\n")
        for i, (circuit, parts, steps, runs) in enumerate(results):
            cells = [("circuit", circuit.upper()), ("parts", str(parts)), ("steps", str(steps))]
            cells += [(side + " us/pt", cell(runs[side], lambda r: r["seconds"] / r["points"], 1e6))
                      for side in sides]
            for side in peers:
                cells += [("host/" + side, ratio_cell(runs, side, ratios)),
                          ("host/" + side + " total", ratio_cell(runs, side, totals)),
                          ("host/" + side + " whole", ratio_cell(runs, side, wholes))]
            cells += [(side + " whole s", cell(runs[side], lambda r: r["whole"]))
                      for side in sides]
            # Everything but the analysis: start, reading, set-up, the end.
            cells += [(side + " outside s", "-" if runs[side][0].get("unfinished") else
                       spread([r["whole"] - r["seconds"] for r in runs[side]], 1, 2))
                      for side in sides]
            cells += [(side + " MB", "-" if runs[side][0].get("unfinished") else
                       spread([r["rss"] for r in runs[side]], 2**-20, 3)) for side in sides]
            cells += [("host/" + side + " MB", "-" if runs[side][0].get("unfinished") else
                       spread(memories(runs, side), 1, 2)) for side in peers]
            cells += [(side + " points", "%d" % statistics.median(
                [r["points"] for r in runs[side]])) for side in sides]
            cells += [("host set-up s", spread([r["setup"] for r in runs["host"]], 1, 2))]
            if i == 0:
                print("\n| " + " | ".join(c[0] for c in cells) + " |")
                print("|" + "---|" * len(cells))
            print("| " + " | ".join(c[1] for c in cells) + " |")
            for side in sides:
                for k, r in enumerate(runs[side]):
                    csv.write("%s,%d,%d,%s,%d,%.6g,%d,%.6g,%.1f,%d,%.3f\n" % (
                        circuit, parts, steps, side, k, r["seconds"], r["points"],
                        1e6 * r["seconds"] / r["points"], r["rss"] / 2**20,
                        1 if r.get("unfinished") else 0, r["whole"]))
    print("\nus/pt: analysis time per accepted time point, median [lowest-highest] of %d "
          "alternated repeats; a ratio below 1 is the host ahead; total: the same simulated "
          "interval; whole: the whole process's wall time (/usr/bin/time), start and set-up "
          "included; outside: whole minus the analysis; MB: peak resident set" % args.repeats)

    for circuit in args.circuits.split(","):
        if args.share_size not in sizes:
            continue
        lines, _, saves = CIRCUITS[circuit](args.share_size)
        r = run_host(args, args.work, "%s%d" % (circuit, args.share_size), lines, saves,
                     STEPS[args.share_size], library_share=True)
        # Every timed region holds the cost of its own timing, and the
        # library side's also that of the CalCompo calls' timing inside it.
        pair = r["timing_pair_seconds"]
        calcompo = r["calcompo_seconds"] - r["calls"] * pair
        around = r["library_side_seconds"] - r["model_calls"] * pair - r["calls"] * pair - calcompo
        output = r["output_seconds"] - r["points"] * pair
        untimed = statistics.median(x["seconds"] for x in next(
            runs for c, n, _, runs in results if c == circuit and n == args.share_size)["host"])
        print("%s%d, timed by parts (%.1f ns a timing, taken off): CalCompo %.3f s "
              "(%.1f ns a call), the host's work around the calls %.3f s (%.1f ns a call), "
              "output %.3f s (%.1f %% of the loop); the untimed loop %.3f s is %.2f times "
              "itself without the host's work around the calls" % (
                  circuit, args.share_size, 1e9 * pair, calcompo, 1e9 * calcompo / r["calls"],
                  around, 1e9 * around / r["calls"], output, 100 * output / untimed, untimed,
                  untimed / (untimed - around)))

    gp = os.path.join(args.work, "scaling.gp")
    with open(gp, "w") as f:
        f.write("\n".join([
            "set terminal pngcairo size 800,560",
            "set output 'scaling.png'",
            "set datafile separator ','",
            "set logscale xy",
            "set key top left",
            "set grid",
            "set xlabel 'library parts in the circuit'",
            "set ylabel 'analysis time per accepted time point (us)'",
            "set title 'Reference host (Wexlon.dll calls included), ngspice and gnucap'",
            "plot " + ", ".join(
                "'scaling.csv' using 2:(strcol(1) eq '%s' && strcol(4) eq '%s' && $10 == 0 ? $8 : NaN) "
                "with points title '%s ladder, %s'" % (c, side, c.upper(), side)
                for c in args.circuits.split(",") for side in sides),
        ]) + "\n")
    if shutil.which("gnuplot"):
        subprocess.run(["gnuplot", "scaling.gp"], cwd=args.work, check=False)
        print("plot: " + os.path.join(args.work, "scaling.png"))
    if problems:
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
