#!/usr/bin/env python3
"""What the reference host's step control costs on the race's ladders
(bench/scaling.py): accepted points, rejected trials, factorisations of the
circuit matrix and the time loop per accepted point, for the RL and the LC
ladder at the sizes asked, each run --repeats times in a row; with
--against-fixed the step control and fixed steps (--fixed-step) alternate in
one run, and a row per ladder gives the step control's loop time over the
fixed steps', repeat by repeat.

  python3 bench/step_cost.py [--build BUILD] [--sizes 10,1000] [--repeats 3]
                             [--fixed-step | --against-fixed]

Runs BUILD/bin/wexlon_scaling.exe (the loop of wexlon_sim, timed by itself)
under tools/wine-run.sh; the Wine prefix must be started
(tools/wine-prefix.sh start BUILD). Counts are the same on every repeat;
times are the median with the lowest and highest.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import scaling  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    p.add_argument("--sizes", default="10,1000")
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--fixed-step", action="store_true")
    p.add_argument("--against-fixed", action="store_true")
    args = p.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.join(build, "step_cost")
    os.makedirs(work, exist_ok=True)
    run = [os.path.join(HERE, "..", "tools", "wine-run.sh"),
           os.path.join(build, "bin", "wexlon_scaling.exe")]
    modes = {"steps": [], "fixed": ["--fixed-step"]}
    if not args.against_fixed:
        modes = {"fixed": modes["fixed"]} if args.fixed_step else {"steps": modes["steps"]}
    env = dict(os.environ, WEXLON_BUILD=build)
    print("| ladder | parts | | accepted | rejected | factorisations | us/point | loop s |")
    print("|---|---:|---|---:|---:|---:|---:|---:|")
    for name in ("lc", "rl"):
        for n in (int(s) for s in args.sizes.split(",")):
            host, _, saves = scaling.CIRCUITS[name](n)
            cir = os.path.join(work, "%s%d.cir" % (name, n))
            with open(cir, "w") as f:
                f.write("\n".join(host + [
                    ".tran %g %g" % (scaling.STEP, scaling.STEP * scaling.STEPS[n]),
                    ".save " + " ".join(saves), ".end"]) + "\n")
            runs = {mode: [] for mode in modes}
            for rep in range(args.repeats):
                # The modes in a different order on every repeat.
                order = list(modes)[rep % len(modes):] + list(modes)[:rep % len(modes)]
                for mode in order:
                    proc = subprocess.run(run + modes[mode] + [cir, cir[:-4]],
                                          capture_output=True, text=True, env=env)
                    values = dict(re.findall(r"^(\w+) ([0-9.e+-]+)\s*$", proc.stdout, re.M))
                    if proc.returncode != 0 or "loop_seconds" not in values:
                        raise RuntimeError("wexlon_scaling failed on %s:\n%s" %
                                           (cir, proc.stdout + proc.stderr))
                    runs[mode].append(values)
            for mode, values in runs.items():
                accepted = int(values[0]["points"]) - 1  # the operating point is a point too
                loops = sorted(float(v["loop_seconds"]) for v in values)
                per = [s / accepted * 1e6 for s in loops]
                print("| %s | %d | %s | %d | %s | %s | %.3g [%.3g-%.3g] | %.3g [%.3g-%.3g] |" % (
                    name.upper(), n, mode, accepted, values[0]["rejected"],
                    values[0]["factorisations"], statistics.median(per), per[0], per[-1],
                    statistics.median(loops), loops[0], loops[-1]), flush=True)
            if len(runs) == 2:
                ratios = sorted(float(a["loop_seconds"]) / float(b["loop_seconds"])
                                for a, b in zip(runs["steps"], runs["fixed"]))
                print("| %s | %d | steps / fixed | | | | | %.3g [%.3g-%.3g] |" % (
                    name.upper(), n, statistics.median(ratios), ratios[0], ratios[-1]),
                    flush=True)


if __name__ == "__main__":
    sys.exit(main())
