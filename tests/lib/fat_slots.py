#!/usr/bin/env python3
"""Prints where each entry of a FAT12/16/32 directory begins, read from the bytes.

    fat_slots.py DEVICE [DIR] [vfat|msdos|times]

First "size N fixed F" (the directory's size in 32-byte slots; F 1 for a FAT12/16 root),
then one line an entry, in on-disk order: "FIRST |LONG" for an entry with long-name
slots (FIRST its first long-name slot), "FIRST SHORT|" for one without (SHORT its 8.3
name in upper case). As the kernel's drivers list them: deleted and free slots, the
volume label and (in the root) no "." or ".." are left out; under msdos long-name
slots are not read, so every entry begins at its 8.3 slot. DIR is a path of folders
below the root ("" or absent for the root), matched without regard to case. Read from
the bytes alone, so it is independent of every driver. With "times" (long names read,
as vfat) each entry's line is instead: its modification time as the
entry holds it (local time, two-second steps), counted as seconds of a day number,
"d" or "f" for a folder or a file, and its name: "SECONDS f NAME".
"""
import struct
import sys


def main():
    device = sys.argv[1]
    path = sys.argv[2] if len(sys.argv) > 2 else ""
    mode = sys.argv[3] if len(sys.argv) > 3 else "vfat"
    long_names = mode in ("vfat", "times")
    with open(device, "rb") as f:
        data = f.read()
    bps, spc = struct.unpack_from("<H", data, 11)[0], data[13]
    reserved, fats, root_entries = struct.unpack_from("<H", data, 14)[0], data[16], struct.unpack_from("<H", data, 17)[0]
    total = struct.unpack_from("<H", data, 19)[0] or struct.unpack_from("<I", data, 32)[0]
    fat_size = struct.unpack_from("<H", data, 22)[0] or struct.unpack_from("<I", data, 36)[0]
    root_sectors = (root_entries * 32 + bps - 1) // bps
    first_data = reserved + fats * fat_size + root_sectors
    clusters = (total - first_data) // spc
    # As the kernel decides it: FAT32 by the boot sector, whatever the cluster count.
    bits = 32 if struct.unpack_from("<H", data, 22)[0] == 0 else 12 if clusters <= 4084 else 16
    fat = reserved * bps

    def next_cluster(c):
        if bits == 12:
            v = struct.unpack_from("<H", data, fat + c * 3 // 2)[0]
            v = v >> 4 if c & 1 else v & 0xFFF
            return v if v < 0xFF8 else None
        if bits == 16:
            v = struct.unpack_from("<H", data, fat + 2 * c)[0]
            return v if v < 0xFFF8 else None
        v = struct.unpack_from("<I", data, fat + 4 * c)[0] & 0x0FFFFFFF
        return v if v < 0x0FFFFFF8 else None

    def chain(c):
        out = bytearray()
        while c is not None and c >= 2:
            at = (first_data + (c - 2) * spc) * bps
            out += data[at: at + spc * bps]
            c = next_cluster(c)
        return bytes(out)

    def sets(raw, root):
        run, k = [], 0
        for k in range(len(raw) // 32):
            e = raw[32 * k: 32 * k + 32]
            if e[0] in (0x00, 0xE5):
                run = []
                continue
            if e[11] == 0x0F:
                if long_names:
                    run.append((k, e))
                continue
            if e[11] & 0x08:
                run = []
                continue
            name = bytes([0xE5]) + e[1:11] if e[0] == 0x05 else e[:11]
            short = name[:8].rstrip(b" ").decode("cp437")
            if name[8:].rstrip(b" "):
                short += "." + name[8:].rstrip(b" ").decode("cp437")
            long_name = ""
            if run:
                units = b"".join(x[1:11] + x[14:26] + x[28:32] for _, x in reversed(run))
                long_name = units.decode("utf-16-le", "replace").split("\x00")[0]
            first = run[0][0] if run else k
            run = []
            if root and short in (".", ".."):
                continue
            cluster = struct.unpack_from("<H", e, 20)[0] << 16 | struct.unpack_from("<H", e, 26)[0]
            time, date = struct.unpack_from("<H", e, 22)[0], struct.unpack_from("<H", e, 24)[0]
            days = ((date >> 9) * 12 + ((date >> 5) & 15)) * 31 + (date & 31)
            seconds = days * 86400 + (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2
            yield {"first": first, "short": short.upper(), "long": long_name,
                   "dir": bool(e[11] & 0x10), "cluster": cluster, "seconds": seconds}

    if bits == 32:
        raw, fixed = chain(struct.unpack_from("<I", data, 44)[0]), 0
    else:
        at = (reserved + fats * fat_size) * bps
        raw, fixed = data[at: at + root_entries * 32], 1
    root = True
    for part in [p for p in path.split("/") if p]:
        found = [s for s in sets(raw, root) if s["dir"] and part.upper() in (s["short"], s["long"].upper())]
        if not found:
            sys.exit(f"fat_slots.py: no folder {part}")
        raw, fixed, root = chain(found[0]["cluster"]), 0, False
    if mode == "times":
        for s in sets(raw, root):
            print(s["seconds"], "d" if s["dir"] else "f", s["long"] or s["short"])
        return
    print(f"size {len(raw) // 32} fixed {fixed}")
    for s in sets(raw, root):
        print(f"{s['first']} |{s['long']}" if s["long"] else f"{s['first']} {s['short']}|")


if __name__ == "__main__":
    main()
