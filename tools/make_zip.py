#!/usr/bin/env python3
"""Zips a folder reproducibly: entries in sorted order, every time stamp the
given one (seconds since 1970, UTC), fixed permissions, deflate at level 9.
Usage: make_zip.py FOLDER ZIP EPOCH (entries are named FOLDER's name/...)."""
import os
import sys
import time
import zipfile


def main():
    folder, target, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    # A zip time stamp cannot lie before 1980.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    top = os.path.basename(os.path.normpath(folder))
    files = []
    for base, dirs, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            files.append(os.path.relpath(path, folder).replace(os.sep, "/"))
    with zipfile.ZipFile(target, "w") as zf:
        for rel in sorted(files):
            info = zipfile.ZipInfo(f"{top}/{rel}", date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the permissions below count
            info.external_attr = 0o644 << 16
            with open(os.path.join(folder, rel), "rb") as f:
                zf.writestr(info, f.read(), compresslevel=9)


if __name__ == "__main__":
    main()
