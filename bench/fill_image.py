#!/usr/bin/env python3
"""Writes COUNT empty files into a new folder of a freshly made FAT12/16/32 or exFAT image.

    fill_image.py IMAGE FOLDER COUNT [short]

The entries are written straight into the image, one pass: the folder is made in the
root, its clusters taken from the free ones at the end of the volume, and every name's
entries written in a shuffled order (seeded, so every run builds the same image).
Names are "Track N - a title.mp3" with long-name entries; with "short" (FAT only) they
are 8.3 names "TN.MP3" of one entry each, as a folder near FAT's 65,536 entries needs.
A tool that makes files one at a time (mtools, a driver) looks the whole folder over
for each name, which takes hours at 65,000 names; this takes seconds. fsck clean.
"""
import random
import struct
import sys

STAMP_DATE = ((2024 - 1980) << 9) | (6 << 5) | 1  # 2024-06-01
STAMP_TIME = (12 << 11) | (0 << 5)


def names(count, short):
    order = list(range(1, count + 1))
    random.Random(1).shuffle(order)
    if short:
        return ["T%d.MP3" % n for n in order]
    return ["Track %d - a title.mp3" % n for n in order]


class Image:
    def __init__(self, path):
        self.f = open(path, "r+b")

    def read(self, at, n):
        self.f.seek(at)
        return self.f.read(n)

    def write(self, at, data):
        self.f.seek(at)
        self.f.write(data)


# --- FAT12/16/32 ---------------------------------------------------------------------

def lfn_checksum(short11):
    s = 0
    for b in short11:
        s = (((s & 1) << 7) + (s >> 1) + b) & 0xFF
    return s


def fat_entries(name, alias11):
    """The long-name entries (last first) and the 8.3 entry of one file."""
    out = []
    if name is not None:
        units = list(name.encode("utf-16-le"))
        units = [units[i] | (units[i + 1] << 8) for i in range(0, len(units), 2)]
        parts = [units[i:i + 13] for i in range(0, len(units), 13)]
        last = parts[-1]
        if len(last) < 13:
            last += [0] + [0xFFFF] * (12 - len(last))
        check = lfn_checksum(alias11)
        for k in range(len(parts), 0, -1):
            p = parts[k - 1]
            order = k | (0x40 if k == len(parts) else 0)
            e = struct.pack("<B5HBBB6HH2H", order, *p[0:5], 0x0F, 0, check, *p[5:11], 0, *p[11:13])
            out.append(e)
    out.append(struct.pack("<11sBBBHHHHHHHI", alias11, 0x20, 0, 0, STAMP_TIME, STAMP_DATE,
                           STAMP_DATE, 0, STAMP_TIME, STAMP_DATE, 0, 0))
    return out


def short11(name):
    base, _, ext = name.partition(".")
    return (base.ljust(8) + ext.ljust(3)).encode("ascii")


def fill_fat(img, boot, folder, count, short):
    bps, spc = struct.unpack_from("<H", boot, 11)[0], boot[13]
    reserved, nfats, root_entries = struct.unpack_from("<HBH", boot, 14)
    total = struct.unpack_from("<H", boot, 19)[0] or struct.unpack_from("<I", boot, 32)[0]
    fatsz = struct.unpack_from("<H", boot, 22)[0] or struct.unpack_from("<I", boot, 36)[0]
    root_sectors = (root_entries * 32 + bps - 1) // bps
    first_data = reserved + nfats * fatsz + root_sectors
    clusters = (total - first_data) // spc
    bits = 12 if clusters < 4085 else 16 if clusters < 65525 else 32
    cluster_bytes = bps * spc
    fat_at = reserved * bps
    fat = bytearray(img.read(fat_at, fatsz * bps))

    def get(c):
        if bits == 12:
            v = struct.unpack_from("<H", fat, c * 3 // 2)[0]
            return v >> 4 if c & 1 else v & 0xFFF
        if bits == 16:
            return struct.unpack_from("<H", fat, 2 * c)[0]
        return struct.unpack_from("<I", fat, 4 * c)[0] & 0x0FFFFFFF

    def put(c, v):
        if bits == 12:
            at = c * 3 // 2
            old = struct.unpack_from("<H", fat, at)[0]
            new = (old & 0x000F) | (v << 4) if c & 1 else (old & 0xF000) | v
            struct.pack_into("<H", fat, at, new)
        elif bits == 16:
            struct.pack_into("<H", fat, 2 * c, v)
        else:
            struct.pack_into("<I", fat, 4 * c, v)

    end = {12: 0xFFF, 16: 0xFFFF, 32: 0x0FFFFFFF}[bits]

    def offset(c):
        return (first_data + (c - 2) * spc) * bps

    listed = names(count, short)
    entries = [b"", b""]  # "." and "..", filled below
    for i, n in enumerate(listed):
        alias = short11(n) if short else ("TR%06d" % i).encode() + b"MP3"
        entries += fat_entries(None if short else n, alias)
    if len(entries) > 65536:
        sys.exit("fill_image.py: %d entries do not fit in one FAT folder" % len(entries))
    need = (len(entries) * 32 + cluster_bytes - 1) // cluster_bytes
    free = [c for c in range(2, clusters + 2) if get(c) == 0][-need:]
    if len(free) < need:
        sys.exit("fill_image.py: the volume has no room for %d clusters" % need)
    for a, b in zip(free, free[1:] + [None]):
        put(a, end if b is None else b)
    first = free[0]
    entries[0] = struct.pack("<11sBBBHHHHHHHI", b".          ", 0x10, 0, 0, STAMP_TIME, STAMP_DATE,
                             STAMP_DATE, first >> 16 if bits == 32 else 0, STAMP_TIME, STAMP_DATE,
                             first & 0xFFFF, 0)
    entries[1] = struct.pack("<11sBBBHHHHHHHI", b"..         ", 0x10, 0, 0, STAMP_TIME, STAMP_DATE,
                             STAMP_DATE, 0, STAMP_TIME, STAMP_DATE, 0, 0)
    raw = b"".join(entries).ljust(need * cluster_bytes, b"\0")
    for k, c in enumerate(free):  # contiguous as a rule, but written cluster by cluster
        img.write(offset(c), raw[k * cluster_bytes:(k + 1) * cluster_bytes])

    # The folder's own entry: the first free slot of the root.
    folder11 = folder.upper().ljust(11).encode("ascii")
    me = struct.pack("<11sBBBHHHHHHHI", folder11, 0x10, 0, 0, STAMP_TIME, STAMP_DATE, STAMP_DATE,
                     first >> 16 if bits == 32 else 0, STAMP_TIME, STAMP_DATE, first & 0xFFFF, 0)
    if bits == 32:
        root = struct.unpack_from("<I", boot, 44)[0]
        slots = [offset(root) + 32 * k for k in range(cluster_bytes // 32)]
    else:
        slots = [(reserved + nfats * fatsz) * bps + 32 * k for k in range(root_entries)]
    for at in slots:
        if img.read(at, 1)[0] in (0, 0xE5):
            img.write(at, me)
            break
    else:
        sys.exit("fill_image.py: no free slot in the root")
    for k in range(nfats):
        img.write(fat_at + k * fatsz * bps, bytes(fat))
    if bits == 32:  # the free count the FSInfo sector keeps
        info = struct.unpack_from("<H", boot, 48)[0] * bps
        left = sum(1 for c in range(2, clusters + 2) if get(c) == 0)
        img.write(info + 488, struct.pack("<II", left, 0xFFFFFFFF))


# --- exFAT -----------------------------------------------------------------------------

def set_checksum(raw):
    s = 0
    for i, b in enumerate(raw):
        if i not in (2, 3):
            s = (((s << 15) | (s >> 1)) + b) & 0xFFFF
    return s


def name_hash(name):
    h = 0
    for ch in name.upper().encode("utf-16-le"):
        h = (((h << 15) | (h >> 1)) + ch) & 0xFFFF
    return h


def exfat_set(name, attributes, flags, first, length):
    units = name.encode("utf-16-le")
    parts = [units[i:i + 30] for i in range(0, len(units), 30)]
    stamp = (STAMP_DATE << 16) | STAMP_TIME
    file = bytearray(struct.pack("<BBHH2sIIIBBBBB7s", 0x85, 1 + len(parts), 0, attributes, b"",
                                 stamp, stamp, stamp, 0, 0, 0, 0, 0, b""))
    stream = struct.pack("<BBBBH2sQ4sIQ", 0xC0, flags, 0, len(name), name_hash(name), b"", length,
                         b"", first, length)
    raw = bytes(file) + stream + b"".join(struct.pack("<BB30s", 0xC1, 0, p) for p in parts)
    return raw[:2] + struct.pack("<H", set_checksum(raw)) + raw[4:]


def fill_exfat(img, boot, folder, count):
    bps, spc = 1 << boot[108], 1 << boot[109]
    cluster_bytes = bps * spc
    heap = struct.unpack_from("<I", boot, 88)[0] * bps
    clusters = struct.unpack_from("<I", boot, 92)[0]
    root = struct.unpack_from("<I", boot, 96)[0]

    def offset(c):
        return heap + (c - 2) * cluster_bytes

    root_raw = img.read(offset(root), cluster_bytes)
    bitmap_at = None
    for k in range(0, cluster_bytes, 32):
        if root_raw[k] == 0x81:
            bitmap_at = offset(struct.unpack_from("<I", root_raw, k + 20)[0])
    bitmap = bytearray(img.read(bitmap_at, (clusters + 7) // 8))

    raw = b"".join(exfat_set(n, 0x20, 0x01, 0, 0) for n in names(count, False))
    need = (len(raw) + cluster_bytes - 1) // cluster_bytes
    # A contiguous run of free clusters at the end of the heap (no FAT chain needed).
    run, c = 0, clusters + 1
    while c >= 2 and run < need:
        run = run + 1 if not bitmap[(c - 2) // 8] & (1 << ((c - 2) % 8)) else 0
        c -= 1
    if run < need:
        sys.exit("fill_image.py: the volume has no room for %d clusters" % need)
    first = c + 1
    for k in range(first, first + need):
        bitmap[(k - 2) // 8] |= 1 << ((k - 2) % 8)
    img.write(offset(first), raw.ljust(need * cluster_bytes, b"\0"))
    img.write(bitmap_at, bytes(bitmap))
    me = exfat_set(folder, 0x10, 0x03, first, need * cluster_bytes)
    for k in range(0, cluster_bytes - len(me), 32):
        if all(root_raw[j] < 0x80 for j in range(k, k + len(me), 32)):
            img.write(offset(root) + k, me)
            break
    else:
        sys.exit("fill_image.py: no free slots in the root's first cluster")


def main():
    path, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    short = len(sys.argv) > 4 and sys.argv[4] == "short"
    img = Image(path)
    boot = img.read(0, 512)
    if boot[3:11] == b"EXFAT   ":
        fill_exfat(img, boot, folder, count)
    else:
        fill_fat(img, boot, folder, count, short)
    img.f.close()


main()
