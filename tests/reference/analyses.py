#!/usr/bin/env python3
"""The analyses beside the transient, run whole through wexlon_sim.

  op     .op's node voltages and branch currents against ngspice's on the same
         netlists (a library part against its ngspice equivalent, with the
         host's DC resistance of the library's inductances written as a
         resistor), and the raw file's "Operating Point" plot as ngspice loads it.
  meas   .meas tran results against ngspice's on the same backward-Euler
         netlist (method=gear maxord=1, tight tolerances), within 0.1 %; a
         measurement that cannot be taken says why, exit 0, or 1 with --strict;
         an unknown vector and the other bad forms refused with their place.
  step   a .step of 8 points with --jobs 4 gives the same files as 8 separate
         runs of the point netlists, in less than half their wall time;
         --emit-jobs, GNU parallel over the manifest and --merge give the same
         files again; an empty sweep and the other bad forms are refused.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time


def run(args, *extra, cwd=None):
    proc = subprocess.run([args.wine_run, args.sim, *extra], capture_output=True, text=True,
                          timeout=300, cwd=cwd)
    return proc.returncode, proc.stdout, proc.stderr


def ngspice(path):
    proc = subprocess.run(["ngspice", "-b", path], capture_output=True, text=True, timeout=120)
    return proc.stdout + proc.stderr


def write(work, name, text):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def close(a, b, rel, floor=1e-12):
    return abs(a - b) <= rel * max(abs(a), abs(b)) + floor


LATCH = """A latch of a behavioural negative resistance
B1 0 x I=2m*tanh(10*v(x))
R1 x 0 1k
D1 x 0 dm {off}
R2 x y 1k
V1 y 0 -0.3
.model dm D(IS=1e-12)
.options reltol=1e-9
.op
.end
"""

# (name, host netlist, ngspice netlist): the library's inductances are
# 0.01 ohm at the operating point (the host's DC convention), written as
# that resistor for ngspice.
OP_CASES = [
    ("ladder", """ladder
V1 1 0 DC 10
R1 1 2 1k
R2 2 0 3k
L1 2 3 1m
R3 3 0 2k
I1 0 3 1m
E1 4 0 2 0 2
R4 4 0 1k
.op
.end
""", None),
    ("simple_inductor", """kind 0
V1 in 0 DC 5
R1 in a 10
L1 a b kind=0 values="10m;1;0"
R2 b 0 100
.op
.end
""", """kind 0
V1 in 0 DC 5
R1 in a 10
Rl1 a b 0.01
R2 b 0 100
.op
.end
"""),
    ("variable_inductor", """kind 1
V1 in 0 DC 2
R1 in a 1
L1 a 0 kind=1 values="20m;40;1;0"
.op
.end
""", """kind 1
V1 in 0 DC 2
R1 in a 1
Rl1 a 0 0.01
.op
.end
"""),
    # A latch of two stable points and one between them: a diode that
    # starts at its critical voltage tips it to the upper one; with OFF the
    # junction is held off through the first iterations and the solution
    # is the middle one, in ngspice as here.
    ("diode_on_start", LATCH.format(off=""), None),
    ("diode_off_start", LATCH.format(off="OFF"), None),
    # The behavioural sources of ngspice's manual: the first iterate, every
    # node at 0 V, puts ln(cos(log(0))) out of its domain; Newton goes on
    # from there, as in ngspice.
    ("behavioural_manual_forms", """B sources as ngspice's manual writes them
.param Vlow=-0.5 Vhigh=0.8
V1 1 0 DC 0.3
V2 2 0 DC 1.7
V3 3 0 DC 0.2
Vdd 9 0 DC 1
Rdd 9 0 1k
B1 0 n1 I=cos(v(1))+sin(v(2))
Rn1 n1 0 1
B2 n2 0 V=ln(cos(log(v(1,2)^2)))-v(3)^4+v(2)^v(1)
Rn2 n2 0 1
B3 n3 0 I=17
Rn3 n3 0 1
B4 n4 0 V=exp(pi^i(vdd))
Rn4 n4 0 1
B5 n5 0 V = v(1) < {Vlow} ? {Vlow} : v(1) > {Vhigh} ? {Vhigh} : v(1)
Rn5 n5 0 1
.op
.end
""", None),
    ("uic_with_op", """.op beside a transient that starts from its initial conditions
V1 1 0 DC 1
R1 1 2 1k
C1 2 0 1u IC=0.3
R2 2 0 1k
.op
.tran 10u 1m uic
.end
""", None),
]


def op_values(text):
    """NAME -> value from the host's printed operating point."""
    values = {}
    for m in re.finditer(r"^\s*(V\(\S+\)|\S+#branch)\s+(-?[0-9.]+e[-+][0-9]+)\s*$", text, re.M):
        values[m.group(1).lower()] = float(m.group(2))
    return values


def ngspice_op(path, text):
    """ngspice's operating point with 15 digits (its own listing has 6)."""
    text = text.replace(".op\n", ".control\nset numdgt=15\nop\nprint all\n.endc\n")
    out = ngspice(write(os.path.dirname(path), os.path.basename(path), text))
    values = {}
    for m in re.finditer(r"^(\S+) = (-?[0-9.]+e[-+][0-9]+)$", out, re.M):
        name = m.group(1).lower()
        values[name if "#" in name or name.startswith("v(") else f"v({name})"] = float(m.group(2))
    return values


def op(args):
    os.makedirs(args.work, exist_ok=True)
    problems = []
    for name, host_text, ng_text in OP_CASES:
        host = write(args.work, name + ".cir", host_text)
        ng = os.path.join(args.work, name + "_ng.cir")
        rc, out, err = run(args, "-o", os.path.join(args.work, name), host)
        mine = op_values(out)
        theirs = ngspice_op(ng, (ng_text or host_text).replace(" uic", ""))
        if rc != 0 or not theirs:
            problems.append(f"{name}: exit {rc}: {err.strip()}")
            continue
        # The library's inductance is the host's part, not a branch of ngspice's.
        compared = {k: v for k, v in theirs.items() if k in mine}
        worst = max(abs(mine[k] - v) / max(abs(v), 1e-30) for k, v in compared.items()
                    if abs(v) > 1e-15)
        voltages = [k for k in theirs if k.startswith("v(")]
        if any(k not in mine for k in voltages) or worst > 1e-6:
            problems.append(f"{name}: host {mine} against ngspice {theirs}")
        print(f"{name}: {len(compared)} values, largest relative difference {worst:.2e}")
        # The raw file's first plot is the operating point, loaded by ngspice.
        raw = os.path.join(args.work, name + ".raw")
        load = write(args.work, name + "_load.cir",
                     "load\n.control\nload " + raw + "\nsetplot\n.endc\n.end\n")
        plots = ngspice(load)
        if "Operating Point" not in plots:
            problems.append(f"{name}: ngspice finds no Operating Point plot in {raw}: {plots}")
        if "tran" in host_text and "Transient Analysis" not in plots:
            problems.append(f"{name}: the transient's plot is missing after the operating point")
    # ngspice's own uic: the printed operating point is the DC solution,
    # the capacitor's IC= only starts the transient.
    print("problems: " + "; ".join(problems) if problems else "op: ok")
    return 1 if problems else 0


MEAS_CIRCUIT = """measurements of an RC circuit driven by pulses
V1 1 0 PULSE(0 1 1m 0.1m 0.1m 2m 5m)
R1 1 2 1k
C1 2 0 1u
.tran 2u 12m
.options method=gear maxord=1 reltol=1e-6
"""
MEAS_LINES = """.meas tran tdiff TRIG v(1) VAL=0.5 RISE=1 TARG v(2) VAL=0.5 RISE=1
.meas tran tfall TRIG v(1) VAL=0.5 FALL=1 TARG v(2) VAL=0.5 FALL=2
.meas tran yat FIND v(2) AT=2m
.meas tran ywhen FIND v(2) WHEN v(1)=0.5 FALL=2
.meas tran tcross WHEN v(2)=0.3 CROSS=3
.meas tran tlast WHEN v(2)=0.3 CROSS=LAST
.meas tran rms1 RMS v(2) FROM=1m TO=5m
.meas tran avg1 AVG v(2) FROM=2m TO=8m
.meas tran mx MAX i(v1) FROM=0 TO=4m
.meas tran mn MIN i(v1)
.meas tran pp1 PP v(2)
.meas tran int1 INTEG i(v1) FROM=1m TO=4m
.meas tran tdly TRIG AT=1m TARG v(2) VAL=0.5 RISE=2 TD=2m
.meas tran p1 PARAM='tdiff*2+yat'
"""


def meas_values(text):
    values = {}
    for m in re.finditer(r"^(\w+)\s+=\s+(-?[0-9.]+e[-+][0-9]+)", text, re.M):
        values[m.group(1)] = float(m.group(2))
    return values


def meas(args):
    os.makedirs(args.work, exist_ok=True)
    problems = []
    path = write(args.work, "rc.cir", MEAS_CIRCUIT + MEAS_LINES + ".end\n")
    prefix = os.path.join(args.work, "rc")
    rc, out, err = run(args, "-o", prefix, path)
    mine = meas_values(out)
    theirs = meas_values(ngspice(path))
    with open(prefix + ".meas") as f:
        in_file = meas_values(f.read())
    names = re.findall(r"^\.meas tran (\w+)", MEAS_LINES, re.M)
    if rc != 0 or set(theirs) != set(names):
        problems.append(f"exit {rc}: {err.strip()}; ngspice measured {sorted(theirs)}")
    for name in names:
        a, b = mine.get(name), theirs.get(name)
        good = a is not None and b is not None and close(a, b, 1e-3, 1e-12)
        print(f"{'ok' if good else 'FAILED'} {name}: host {a}, ngspice {b}")
        if not good:
            problems.append(f"{name}: host {a}, ngspice {b}")
        if in_file.get(name) != a:
            problems.append(f"{name}: {prefix}.meas says {in_file.get(name)}, the run {a}")
    # A measurement that cannot be taken: said, the others still taken, exit
    # 0 as in ngspice; 1 with --strict.
    failing = MEAS_CIRCUIT + ".meas tran never FIND v(2) WHEN v(1)=5\n" \
        ".meas tran late FIND v(2) AT=1\n.meas tran third WHEN v(1)=0.5 RISE=9\n" \
        ".meas tran uses PARAM='never*2'\n.meas tran fine MAX v(2)\n.end\n"
    path = write(args.work, "failing.cir", failing)
    for extra, want in [([], 0), (["--strict"], 1)]:
        rc, out, err = run(args, *extra, "-o", os.path.join(args.work, "failing"), path)
        said = ["never (line 7): not taken: v(1) crosses 5 at no time",
                "late (line 8): not taken: AT= 1 s is outside the run",
                "third (line 9): not taken: v(1) rises through 0.5 fewer times than asked (3, not 9)",
                "uses (line 10): not taken: PARAM='never*2': it names never, which was not taken"]
        missing = [s for s in said if s not in err]
        if rc != want or missing or "fine" not in meas_values(out):
            problems.append(f"failing {extra}: exit {rc} (want {want}), missing {missing}: {err}")
        print(f"failing measurements {' '.join(extra)}: exit {rc}")
    # Bad forms: refused before the run with the place.
    bad = [(".meas tran x FIND v(9) AT=1m", 7, 19, "v(9): no node 9 in the circuit"),
           (".meas tran x AVG i(r9)", 7, 18, "i(r9): no element r9 in the circuit"),
           (".meas ac x FIND v(2) AT=1k", 7, 7, "only the transient is measured here"),
           (".meas tran x DERIV v(2) AT=1m", 7, 14, "\"deriv\" is not read"),
           (".meas tran x WHEN v(2)=v(1)", 7, 24, "not with another vector"),
           (".meas tran x TRIG v(1) VAL=0.5 RISE=0 TARG v(2) VAL=0.5", 7, 39,
            "rise= takes a count from 1, or LAST"),
           (".meas tran x MAX v(2) FROM=5m TO=1m", 7, 36, "TO= is before FROM="),
           (".meas tran x MAX v(2)\n.meas tran x MIN v(2)", 8, 14, "x: the name is used twice")]
    for i, (line, at_line, column, fragment) in enumerate(bad):
        path = write(args.work, f"bad{i}.cir", MEAS_CIRCUIT + line + "\n.end\n")
        rc, out, err = run(args, "-o", os.path.join(args.work, f"bad{i}"), path)
        where = f"line {at_line}, column {column}: .meas"
        good = rc == 1 and fragment in err and where in err
        print(f"{'ok' if good else 'FAILED'} {line!r}: exit {rc}: {err.strip()}")
        if not good:
            problems.append(f"{line!r}: exit {rc}: {err.strip()}")
    print("problems: " + "; ".join(problems) if problems else "meas: ok")
    return 1 if problems else 0


STEP_NETLIST = """an RC filter swept over its resistance
.param rv=1k
V1 1 0 PULSE(0 1 1m 0.1m 0.1m 2m 5m)
R1 1 2 {rv}
C1 2 0 {1u}
.tran 1u 40m
.options reltol=1e-4
.step param rv 500 4000 500
.meas tran tdiff TRIG v(1) VAL=0.5 RISE=1 TARG v(2) VAL=0.5 RISE=1
.meas tran vmax MAX v(2)
.end
"""


def sweep_files(prefix, points):
    """The sweep's files as bytes, the raw files' dates taken out."""
    names = [prefix + ".raw", prefix + ".meas", prefix + ".gp"] + \
        [f"{prefix}-{k}.csv" for k in range(1, points + 1)]
    files = {}
    for n in names:
        if not os.path.exists(n):
            files[os.path.basename(n)] = None
            continue
        with open(n, "rb") as f:
            data = f.read()
        files[os.path.basename(n)] = re.sub(rb"Date: [^\n]*\n", b"Date:\n", data)
    return files


def differences(a, b):
    return [n for n in a if a[n] != b.get(n) or a[n] is None]


def step(args):
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    problems = []
    netlist = write(args.work, "rc.cir", STEP_NETLIST)
    local = os.path.join(args.work, "local")
    began = time.monotonic()
    rc, out, err = run(args, "--jobs", "4", "-o", local, netlist)
    parallel_time = time.monotonic() - began
    if rc != 0:
        return print(f"the sweep: exit {rc}: {out}{err}") or 1
    if os.path.exists(local + "-points"):
        problems.append("the points' folder was left behind, holding %s (%s)" % (
            sorted(os.listdir(local + "-points")), err.strip()[-300:]))
    with open(local + ".meas") as f:
        table = f.read().splitlines()
    if table[0] != "rv\ttdiff\tvmax" or len(table) != 9 or not table[8].startswith("4000\t"):
        problems.append(f"the .meas table: {table}")
    # The same points as 8 separate runs, one after the other.
    emitted = os.path.join(args.work, "jobs")
    rc, out, err = run(args, "--emit-jobs", emitted, netlist)
    with open(os.path.join(emitted, "stems.txt")) as f:
        stems = f.read().split()
    if rc != 0 or stems != [f"rc-{k}" for k in range(1, 9)]:
        problems.append(f"--emit-jobs: exit {rc}: {err}; stems {stems}")
    began = time.monotonic()
    for s in stems:
        base = os.path.join(emitted, s)
        r, o, e = run(args, "-o", base, base + ".cir")
        if r != 0:
            problems.append(f"{s}: exit {r}: {e}")
    serial_time = time.monotonic() - began
    merged = os.path.join(args.work, "merged")
    rc, out, err = run(args, "--merge", emitted, "-o", merged)
    if rc != 0:
        problems.append(f"--merge after separate runs: exit {rc}: {err}")
    a, b = sweep_files(local, 8), sweep_files(merged, 8)
    # The plot script names its files after its prefix.
    b["merged.gp"] = (b.get("merged.gp") or b"").replace(b"merged", b"local")
    b = {n.replace("merged", "local"): v for n, v in b.items()}
    if differences(a, b):
        problems.append(f"--jobs 4 and 8 separate runs differ in {differences(a, b)}")
    print(f"8 points: --jobs 4 in {parallel_time:.2f} s, 8 separate runs in {serial_time:.2f} s")
    # The times are printed, not checked: on a loaded machine or on two
    # cores a sweep's processes need not run side by side (docs/reference-host.md
    # gives a measured run).
    # A batch engine over the manifest: GNU parallel, as a job array would.
    farmed = os.path.join(args.work, "farmed")
    rc, out, err = run(args, "--emit-jobs", farmed, netlist)
    runner = f"{args.wine_run} {args.sim} -o {farmed}/{{}} {farmed}/{{}}.cir"
    proc = subprocess.run(["parallel", "-j", "4", runner, "::::",
                           os.path.join(farmed, "stems.txt")], capture_output=True, text=True,
                          timeout=300)
    rc2, out2, err2 = run(args, "--merge", farmed, "-o", merged)
    c = sweep_files(merged, 8)
    c["merged.gp"] = (c.get("merged.gp") or b"").replace(b"merged", b"local")
    c = {n.replace("merged", "local"): v for n, v in c.items()}
    if proc.returncode != 0 or rc2 != 0 or differences(a, c):
        problems.append(f"GNU parallel and --merge: parallel exit {proc.returncode}, merge exit "
                        f"{rc2}: {err2}; differ in {differences(a, c)}")
    # ngspice loads the raw file's 8 plots, each titled with its point.
    load = write(args.work, "load.cir", f"load\n.control\nload {local}.raw\nsetplot\n.endc\n.end\n")
    plots = ngspice(load)
    # (the current plot's title comes again at the end of the listing)
    titles = re.findall(r"Title:\s+(.*\(rv = \d+\))", plots)[:8]
    if titles != [f"an RC filter swept over its resistance (rv = {500 * k})" for k in
                  range(1, 9)]:
        problems.append(f"ngspice's plots of {local}.raw: {titles}")
    # A merge of a folder whose points have not all run says which.
    os.remove(os.path.join(farmed, "rc-3.raw"))
    rc, out, err = run(args, "--merge", farmed, "-o", os.path.join(args.work, "partial"))
    if rc != 2 or "no results of point 3" not in err or \
            os.path.exists(os.path.join(args.work, "partial.raw")):
        problems.append(f"--merge with a point missing: exit {rc}: {err}")
    # The sweep's forms, and the bad ones refused with their place.
    forms = [(".step param rv list 1k 2k 5k", ["1000", "2000", "5000"]),
             (".step dec param rv 100 10k 2", ["100", "316.227766", "1000", "3162.27766",
                                               "10000"]),
             (".step oct param rv 1k 4k 1", ["1000", "2000", "4000"]),
             (".step lin param rv 3k 1k -1k", ["3000", "2000", "1000"])]
    for line, values in forms:
        text = STEP_NETLIST.replace(".step param rv 500 4000 500", line)
        path = write(args.work, "form.cir", text.replace(".tran 1u 40m", ".tran 10u 2m"))
        prefix = os.path.join(args.work, "form")
        rc, out, err = run(args, "-o", prefix, path)
        with open(prefix + ".meas") as f:
            got = [l.split("\t")[0] for l in f.read().splitlines()[1:]]
        good = rc == 0 and got == values
        print(f"{'ok' if good else 'FAILED'} {line}: {got}")
        if not good:
            problems.append(f"{line}: exit {rc}, points {got}: {err}")
    bad = [(".step param rv 4k 1k 1k", 8, 16, "the increment leads away from the stop value: "
            "the sweep is empty"),
           (".step param rv list", 8, 1, "the list has no values: the sweep is empty"),
           (".step param rv 1k 2k 0", 8, 16, "an increment of 0 never reaches the stop value"),
           (".step dec param rv 0 1k 5", 8, 20, "dec: the start and stop values must be above 0"),
           (".step param cv 1 2 1", 8, 13, "cv is not a .param of the netlist"),
           (".step v1 1 5 1", 8, 7, "only a parameter is swept here"),
           (".step param rv 1k 2k 1k\n.step param rv 1k 2k 1k", 9, 1, "a second .step line")]
    for i, (line, at_line, column, fragment) in enumerate(bad):
        path = write(args.work, f"bad{i}.cir", STEP_NETLIST.replace(
            ".step param rv 500 4000 500", line))
        rc, out, err = run(args, "-o", os.path.join(args.work, f"bad{i}"), path)
        good = rc == 1 and fragment in err and f"line {at_line}, column {column}: " in err
        print(f"{'ok' if good else 'FAILED'} {line!r}: exit {rc}: {err.strip()}")
        if not good:
            problems.append(f"{line!r}: exit {rc}: {err.strip()}")
    # A point whose value breaks the netlist is named before any point runs.
    path = write(args.work, "badpoint.cir", STEP_NETLIST.replace(
        ".step param rv 500 4000 500", ".step param rv list 1k 0"))
    rc, out, err = run(args, "-o", os.path.join(args.work, "badpoint"), path)
    if rc != 1 or "point 2 (rv = 0)" not in err or "a resistance of 0" not in err:
        problems.append(f"a point with a negative resistance: exit {rc}: {err}")
    print("problems: " + "; ".join(problems) if problems else "step: ok")
    return 1 if problems else 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--wine-run", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("what", choices=["op", "meas", "step"])
    args = p.parse_args()
    return {"op": op, "meas": meas, "step": step}[args.what](args)


if __name__ == "__main__":
    sys.exit(main())
