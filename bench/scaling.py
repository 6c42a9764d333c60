#!/usr/bin/env python3
"""The reference host's solver against ngspice on ladders of library parts.

Two generated circuits at 10, 100, 1000 and 10000 library parts, 10000 steps
of 10 us each:

  rl  an RL ladder: a 50 Hz source, then per stage a 10 mH simple inductor
      (kind 0) and 0.1 ohm in series, and 1 Mohm to ground. (With the
      inductors to ground instead the far stages' voltages fall below 1e-300
      and ngspice's step control then takes a hundred times more points.)
  lc  an LC ladder: per stage a 10 mH simple inductor in series and a 1 uF
      capacitor to ground, every tenth stage an iron-core transformer
      (kind 6, 10 mH : 10 mH, turns ratio 1, K 0.98, windings of 1 ohm)
      from the stage before to the next instead, ended in its 100 ohm characteristic impedance.

The reference host's side is wexlon_scaling.exe under Wine: the reference
host's solver and its calls of Wexlon.dll, the loop timed by itself (start-up
left out), streaming the .plot traces to a CSV. ngspice runs the equivalent
circuits in batch mode with backward Euler (method=gear maxord=1) and the
same maximum step; its "Transient analysis time" over its "Accepted
timepoints" is its time per point. Memory is each process's peak resident
set as the kernel reports it (Wine's own share included for the host).

Prints the table, and writes scaling.csv, scaling.gp and (with gnuplot)
scaling.png into the work folder.
"""
import argparse
import math
import os
import re
import subprocess
import sys
import time

STEP = 10e-6
STEPS = 10000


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


def run_measured(command, out_path, timeout):
    """Runs a command with its output in a file; returns (status, seconds,
    peak resident set in bytes)."""
    start = time.monotonic()
    with open(out_path, "w") as out:
        proc = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
    took = time.monotonic() - start
    if took > timeout:
        print("warning: %s took %.0f s" % (command[0], took), file=sys.stderr)
    return proc.returncode, took, usage.ru_maxrss * 1024


def run_host(args, work, name, host_lines, plots, library_share=False):
    cir = os.path.join(work, name + ".cir")
    with open(cir, "w") as f:
        f.write("\n".join(host_lines + [".tran %g %g" % (STEP, STEP * STEPS),
                                        ".plot " + " ".join(plots), ".end"]) + "\n")
    out = os.path.join(work, name + (".share.txt" if library_share else ".host.txt"))
    command = [args.wine_run, args.scaling] + (["--library-share"] if library_share else [])
    status, _, rss = run_measured(command + [cir, os.path.join(work, name + ".csv")], out, 3600)
    text = open(out, errors="replace").read()
    values = dict(re.findall(r"^(\w+) ([0-9.e+-]+)\s*$", text, re.M))
    if status != 0 or "loop_seconds" not in values:
        raise RuntimeError("the reference host failed on %s:\n%s" % (name, text[-2000:]))
    points = int(values["points"])
    return {"seconds": float(values["loop_seconds"]), "points": points,
            "per_point": float(values["loop_seconds"]) / points,
            "factorisations": int(values["factorisations"]), "rss": rss,
            "calls": int(values["calcompo_calls"]),
            "library_seconds": float(values.get("library_seconds", "nan"))}


def run_ngspice(work, name, spice_lines):
    cir = os.path.join(work, name + ".ngspice.cir")
    with open(cir, "w") as f:
        f.write("\n".join(spice_lines + [
            ".options method=gear maxord=1",
            ".tran %g %g 0 %g" % (STEP, STEP * STEPS, STEP),
            ".control", "run", "rusage all", ".endc", ".end"]) + "\n")
    out = os.path.join(work, name + ".ngspice.txt")
    _, _, rss = run_measured(["ngspice", "-b", cir], out, 3600)
    text = open(out, errors="replace").read()
    analysis = re.search(r"^Transient analysis time = ([0-9.e+-]+)", text, re.M)
    accepted = re.search(r"^Accepted timepoints = (\d+)", text, re.M)
    if not analysis or not accepted:
        raise RuntimeError("ngspice failed on %s:\n%s" % (name, text[-2000:]))
    points = int(accepted.group(1))
    return {"seconds": float(analysis.group(1)), "points": points,
            "per_point": float(analysis.group(1)) / points, "rss": rss}


def growth(rows, key, i):
    """The exponent of the growth from the size before: 1 is linear."""
    if i == 0:
        return None
    (n0, a), (n1, b) = rows[i - 1], rows[i]
    return math.log(b[key]["per_point"] / a[key]["per_point"]) / math.log(n1 / n0)


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--scaling", required=True, help="wexlon_scaling.exe")
    p.add_argument("--wine-run", required=True, help="tools/wine-run.sh")
    p.add_argument("--work", required=True)
    p.add_argument("--sizes", default="10,100,1000,10000")
    p.add_argument("--circuits", default="rl,lc")
    p.add_argument("--share-size", type=int, default=1000,
                   help="the size whose library side is timed in a run of its own")
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    sizes = [int(s) for s in args.sizes.split(",")]

    results = {}
    for circuit in args.circuits.split(","):
        rows = []
        for n in sizes:
            name = "%s%d" % (circuit, n)
            host_lines, spice_lines, plots = CIRCUITS[circuit](n)
            host = run_host(args, args.work, name, host_lines, plots)
            spice = run_ngspice(args.work, name, spice_lines)
            rows.append((n, {"host": host, "ngspice": spice}))
            print("  %s: host %.4g ms/point, ngspice %.4g ms/point" %
                  (name, host["per_point"] * 1e3, spice["per_point"] * 1e3), flush=True)
        results[circuit] = rows

    print("\n%-7s %6s %13s %13s %7s %7s %7s %9s %9s %5s" % (
        "circuit", "parts", "host ms/pt", "ngspice ms/pt", "ratio", "host^", "spice^",
        "host MB", "spice MB", "fact"))
    with open(os.path.join(args.work, "scaling.csv"), "w") as csv:
        csv.write("circuit,parts,host_ms_per_point,ngspice_ms_per_point,ratio,"
                  "host_points,ngspice_points,host_mb,ngspice_mb,factorisations\n")
        for circuit, rows in results.items():
            for i, (n, r) in enumerate(rows):
                h, s = r["host"], r["ngspice"]
                gh, gs = growth(rows, "host", i), growth(rows, "ngspice", i)
                fmt = lambda g: "-" if g is None else "%.2f" % g
                print("%-7s %6d %13.4g %13.4g %7.3f %7s %7s %9.1f %9.1f %5d" % (
                    circuit, n, h["per_point"] * 1e3, s["per_point"] * 1e3,
                    h["per_point"] / s["per_point"], fmt(gh), fmt(gs), h["rss"] / 2**20,
                    s["rss"] / 2**20, h["factorisations"]))
                csv.write("%s,%d,%.6g,%.6g,%.4f,%d,%d,%.1f,%.1f,%d\n" % (
                    circuit, n, h["per_point"] * 1e3, s["per_point"] * 1e3,
                    h["per_point"] / s["per_point"], h["points"], s["points"],
                    h["rss"] / 2**20, s["rss"] / 2**20, h["factorisations"]))
    shares = []
    for circuit in results:
        if args.share_size not in sizes:
            continue
        host_lines, _, plots = CIRCUITS[circuit](args.share_size)
        r = run_host(args, args.work, "%s%d" % (circuit, args.share_size), host_lines, plots,
                     library_share=True)
        shares.append((circuit, r))
    print("\nhost^, spice^: growth exponent of the time per point from the size before "
          "(1 is linear); fact: numeric factorisations of the host's matrix")

    for circuit, r in shares:
        print("%s%d: the host's library side (CalCompo and the host's work around each call) "
              "takes %.0f %% of the loop, %.0f ns a CalCompo call" % (
                  circuit, args.share_size, 100 * r["library_seconds"] / r["seconds"],
                  1e9 * r["library_seconds"] / r["calls"]))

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
            "set ylabel 'analysis time per accepted time point (ms)'",
            "set title 'Reference host (Wexlon.dll calls included) and ngspice, 10000 steps'",
            "plot " + ", ".join(
                "'scaling.csv' using 2:(strcol(1) eq '%s' ? $%d : NaN) with linespoints title '%s'"
                % (c, col, label)
                for c in results for col, label in
                ((3, "%s ladder, reference host" % c.upper()),
                 (4, "%s ladder, ngspice" % c.upper()))),
        ]) + "\n")
    if subprocess.run(["which", "gnuplot"], capture_output=True).returncode == 0:
        subprocess.run(["gnuplot", "scaling.gp"], cwd=args.work, check=False)
        print("plot: " + os.path.join(args.work, "scaling.png"))


if __name__ == "__main__":
    main()
