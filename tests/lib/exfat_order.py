#!/usr/bin/env python3
"""Prints the entries of a directory of an unmounted exFAT image in on-disk order.

    exfat_order.py IMAGE [DIR]

One name a line, a folder's name ending in "/"; DIR is a path below the root ("" or
absent for the root). A set whose checksum does not match its entries is printed as
"!torn NAME" (a set half written when the power went). Read from the bytes alone, so
it is independent of every driver.
"""
import struct
import sys


def main():
    image, path = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else "")
    with open(image, "rb") as f:
        data = f.read()
    sector = 1 << data[108]
    cluster = sector << data[109]
    fat = struct.unpack_from("<I", data, 80)[0] * sector
    heap = struct.unpack_from("<I", data, 88)[0] * sector
    root = struct.unpack_from("<I", data, 96)[0]

    def chain(first, contiguous, length):
        out, c = bytearray(), first
        while 2 <= c < 0xFFFFFFF7:
            out += data[heap + (c - 2) * cluster: heap + (c - 1) * cluster]
            if contiguous:
                if len(out) >= length:
                    break
                c += 1
            else:
                c = struct.unpack_from("<I", data, fat + 4 * c)[0]
        return bytes(out)

    def sets(raw):
        k, n = 0, len(raw) // 32
        while k < n:
            e = raw[32 * k: 32 * k + 32]
            if e[0] == 0:
                break
            if e[0] != 0x85:
                k += 1
                continue
            count = e[1]
            whole = raw[32 * k: 32 * (k + 1 + count)]
            checksum = 0
            for i, b in enumerate(whole):
                if i in (2, 3):
                    continue
                checksum = (((checksum << 15) | (checksum >> 1)) + b) & 0xFFFF
            stream = whole[32:64]
            name = b"".join(whole[32 * s + 2: 32 * s + 32] for s in range(2, count + 1))
            name = name[: 2 * stream[3]].decode("utf-16-le", "replace")
            torn = checksum != struct.unpack_from("<H", e, 2)[0] or stream[0] != 0xC0
            yield {
                "name": name,
                "dir": bool(e[4] & 0x10),
                "first": struct.unpack_from("<I", stream, 20)[0],
                "contiguous": bool(stream[1] & 2),
                "length": struct.unpack_from("<Q", stream, 24)[0],
                "torn": torn,
            }
            k += 1 + count

    raw = chain(root, False, 0)
    for part in [p for p in path.split("/") if p]:
        found = [s for s in sets(raw) if s["dir"] and s["name"].lower() == part.lower()]
        if not found:
            sys.exit("exfat_order.py: no folder %s" % part)
        d = found[0]
        raw = chain(d["first"], d["contiguous"], d["length"])
    for s in sets(raw):
        print(("!torn " if s["torn"] else "") + s["name"] + ("/" if s["dir"] else ""))


main()
