#!/usr/bin/env python3
"""Reads the export and import tables of Wexlon.dll and fails on anything
the host does not expect: an export outside the library's interface, a
decorated name, or an import of a runtime the host would have to ship."""
import re
import subprocess
import sys

INTERFACE = {
    "PElectro", "GetTypOp", "RInCompo", "Identity", "GetCompo", "ImagCompo",
    "DonneCompo", "SupImage", "PointCompo", "MakeCompo", "ChangeCompo",
    "NumChgCompo", "PrintCompo", "GetValCompo", "CtlValCompo", "InitParCompo",
    "CalCompo", "CalOpera", "TypeCompoVisual",
}
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll",
               "advapi32.dll", "ntdll.dll"}
# Calls that control other threads or the process, which the library never
# makes: the posix thread model's static runtime would bring them in.
NEVER_IMPORTED = {"SuspendThread", "ResumeThread", "GetThreadContext",
                  "SetThreadContext", "OpenProcess", "SetProcessAffinityMask",
                  "TerminateProcess", "TerminateThread", "ExitProcess", "exit",
                  "_exit", "_beginthreadex", "CreateThread"}


def tables(dll):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", dll], check=True,
                          capture_output=True, text=True).stdout
    fmt = re.search(r"^Magic\s+(\w+)", dump, re.M)
    imports = {m.lower() for m in re.findall(r"^\s*DLL Name: (\S+)", dump, re.M)}
    # Entries of the import tables: hint-name RVA, hint, name.
    imported = set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)\s*$", dump, re.M))
    exports = set()
    section = dump.split("[Ordinal/Name Pointer] Table", 1)
    if len(section) == 2:
        for line in section[1].splitlines()[1:]:
            m = re.match(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", line)
            if not m:
                break
            exports.add(m.group(1))
    return fmt.group(1) if fmt else None, exports, imports, imported


def def_exports(path):
    """The names under EXPORTS of a module-definition file."""
    names, in_exports = set(), False
    for line in open(path):
        line = line.split(";", 1)[0].strip()
        if line == "EXPORTS":
            in_exports = True
        elif line and in_exports:
            names.add(line.split()[0])
    return names


def main():
    dll = sys.argv[1]
    magic, exports, imports, imported = tables(dll)
    failures = []
    if magic != "020b":
        failures.append(f"not a PE32+ image (magic {magic})")
    extra = sorted(exports - INTERFACE)
    if extra:
        failures.append(f"exports outside the interface: {extra}")
    foreign = sorted(imports - SYSTEM_DLLS)
    if foreign:
        failures.append(f"imports beyond the system DLLs: {foreign}")
    unwanted = sorted(imported & NEVER_IMPORTED)
    if unwanted:
        failures.append(f"imports the library never calls: {unwanted}")
    if not imported:
        failures.append("no import entries read")
    missing = sorted(INTERFACE - exports)
    if missing:
        failures.append(f"interface exports missing: {missing}")
    if len(sys.argv) > 2:
        listed = def_exports(sys.argv[2])
        if listed != INTERFACE:
            failures.append(f"module-definition file differs: {sorted(listed ^ INTERFACE)}")
    print(f"exports: {len(exports)} of {len(INTERFACE)}; imports: {sorted(imports)}, "
          f"{len(imported)} functions")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
