"""Prints the benchmark's table from the records that bench/run collected.

Record lines: PLACE WORKLOAD METHOD RUN WALL_NS MAXRSS_KIB STATUS WRITTEN_BYTES CHECK ORDER [FLUSHES/FILES]
Extra lines (RECORDS.extra): "sort: N RUNS MEDIAN_NS MIN_NS MAX_NS PASSES" (and
"sort-before:" for an earlier build), "list: N RUNS MEDIAN_NS MIN_NS MAX_NS" and
"calls: PLACE WORKLOAD METHOD CALLS FILES" (strace -c -f of one run; two moves a file)
"order: N RUNS MEDIAN_NS MIN_NS MAX_NS", "recursive: RUN WALL_NS RSS_KIB STATUS CHECK",
"dryrun: N now|before RUN WALL_NS RSS_KIB STATUS" (--dry-run --order=dos on N names)
Arguments: RECORDS NOTES DIVISOR SEED RUNS
"""
import os
import statistics
import sys

records_path, notes_path, divisor, seed, runs = sys.argv[1:6]
divisor = int(divisor)

PLACES = ["tmpfs", "btrfs", "vfat", "stick"]
WORKLOADS = ["small", "large", "mixed"]
METHODS = ["kovalin", "kovalin-before", "shell", "floor", "floor-rw", "floor-phys", "move", "move-before", "unmount", "image", "fatsort", "rename-floor", "rename-phys", "renames", "mv", "empty", "empty-before", "empty-natural", "empty-natural-before", "dry-run"]
# Where kovalin's process starts, listing, sort and output of 999 names are timed:
# --dry-run lists through the DOS layer, not through DIR.
LABELS = {
    "kovalin": "kovalin",
    "kovalin-before": "kovalin (before)",
    "move-before": "kovalin --move (before)",
    "shell": "shell cp+rm",
    "floor": "floor (copy)",
    "floor-rw": "floor (rw 128K)",
    "floor-phys": "physical copy floor",
    "move": "kovalin --move",
    "rename-floor": "rename floor",
    "rename-phys": "physical rename floor",
    "renames": "renames alone",
    "mv": "mv out+back",
    "unmount": "kovalin --unmount",
    "image": "kovalin --image",
    "fatsort": "fatsort -a",
    "dry-run": "kovalin --dry-run",
    "empty": "kovalin, no files",
    "empty-before": "kovalin, no files (before)",
    "empty-natural": "--order=natural, no files",
    "empty-natural-before": "--order=natural, no files (before)",
}

calls = {}
extra = records_path + ".extra"
if os.path.exists(extra):
    with open(extra) as f:
        for line in f:
            p = line.split()
            if len(p) == 6 and p[0] == "calls:":
                calls[(p[1], p[2], p[3])] = (int(p[4]), int(p[5]))


def per_move(place, workload, method):
    c = calls.get((place, workload, method))
    if not c or not c[1]:
        return None
    return c[0] / (2 * c[1])


groups = {}
with open(records_path) as f:
    for line in f:
        parts = line.split()
        if len(parts) not in (10, 11):
            continue
        place, workload, method, _run, wall, rss, _status, written, check, order = parts[:10]
        flushes, files = (parts[10].split("/") + ["-"])[:2] if len(parts) == 11 else ("-", "-")
        g = groups.setdefault((place, workload, method), [])
        g.append({
            "wall": int(wall) / 1e6,  # ms
            "rss": int(rss),
            "written": None if written == "-" else int(written),
            "flushes": None if flushes in ("-", "") else int(flushes),
            "files": None if files in ("-", "", "0") else int(files),
            "check": check,
            "order": order,
        })


def summary(key):
    g = groups.get(key)
    if not g:
        return None
    walls = [r["wall"] for r in g]
    written = [r["written"] for r in g if r["written"] is not None]
    flushes = [r["flushes"] / r["files"] for r in g if r["flushes"] is not None and r["files"]]
    written_per_file = [r["written"] / r["files"] for r in g if r["written"] is not None and r["files"]]
    checks = sorted({r["check"] for r in g})
    orders = {r["order"] for r in g}
    return {
        "median": statistics.median(walls),
        "min": min(walls),
        "max": max(walls),
        "runs": len(g),
        "written": statistics.median(written) if written else None,
        "flushes_per_file": statistics.median(flushes) if flushes else None,
        "flushes": statistics.median(r["flushes"] for r in g) if all(r["flushes"] is not None for r in g) else None,
        "written_per_file": statistics.median(written_per_file) if written_per_file else None,
        "rss": max(r["rss"] for r in g),
        "check": "ok" if checks == ["ok"] else ",".join(c for c in checks if c != "ok"),
        "order": orders.pop() if len(orders) == 1 else "varies",
    }


def ms(v):
    return f"{v:.1f}" if v < 1000 else f"{v:.0f}"


def ratio(a, b):
    return f"{a / b:.2f}x" if a is not None and b else "-"


rows = []
for place in PLACES:
    for workload in WORKLOADS:
        s = {m: summary((place, workload, m)) for m in METHODS}
        for m in METHODS:
            r = s[m]
            if r is None:
                continue
            notes = []
            pm = per_move(place, workload, m)
            if pm is not None:
                notes.append(f"{pm:.1f} calls/move")
            if r["flushes_per_file"] is not None and place != "tmpfs":
                notes.append(f"{r['flushes_per_file']:.2f} flushes/file")
            if r["written_per_file"] is not None and place != "tmpfs" and not m.startswith("empty"):
                notes.append(f"{r['written_per_file'] / 1024:.1f} KiB written/file")
            if m in ("kovalin", "kovalin-before"):
                if s["floor"]:
                    notes.append(f"{ratio(r['median'], s['floor']['median'])} floor")
                if s["floor-rw"]:
                    notes.append(f"{ratio(r['median'], s['floor-rw']['median'])} floor-rw")
                if s["floor-phys"]:
                    notes.append(f"{ratio(r['median'], s['floor-phys']['median'])} physical floor")
                if s["shell"]:
                    notes.append(f"{ratio(r['median'], s['shell']['median'])} shell")
            if m == "kovalin" and s["kovalin-before"]:
                notes.append(f"{ratio(r['median'], s['kovalin-before']['median'])} before")
            if m == "move-before" and s["rename-floor"]:
                notes.append(f"{ratio(r['median'], s['rename-floor']['median'])} rename floor")
            if m == "move" and s["move-before"]:
                notes.append(f"{ratio(r['median'], s['move-before']['median'])} before")
            if m == "move":
                if s["rename-floor"]:
                    notes.append(f"{ratio(r['median'], s['rename-floor']['median'])} rename floor")
                if s["rename-phys"]:
                    notes.append(f"{ratio(r['median'], s['rename-phys']['median'])} physical floor")
                if s["rename-floor"] and s["empty"]:
                    per_file = r["median"] - s["empty"]["median"]
                    notes.append(f"{ratio(per_file, s['rename-floor']['median'])} without the fixed start")
                if s["kovalin"]:
                    notes.append(f"{ratio(r['median'], s['kovalin']['median'])} kovalin")
                    k = s["kovalin"]["written"]
                    if r["written"] is not None and k:
                        notes.append(f"writes {100.0 * r['written'] / k:.2f}% of kovalin's bytes")
            if m in ("image", "fatsort") and r["flushes"] is not None:
                notes.append(f"{r['flushes']:g} flushes in all")
            if m == "image" and s["fatsort"]:
                notes.append(f"{ratio(r['median'], s['fatsort']['median'])} fatsort")
            if m == "floor-phys":
                notes.append("read/write loop, no commit, one syncfs")
            if m == "rename-phys":
                notes.append("renames, no commit, one syncfs")
            if m == "rename-floor" and s["renames"]:
                notes.append(f"{ratio(r['median'], s['renames']['median'])} renames alone: what the commits cost")
            if m == "empty":
                notes.append("listing, MD and DELTREE children, checks: the fixed cost of a run")
            if m == "empty-natural":
                notes.append("the start and the text module's load: nothing to order")
            if m in ("empty", "empty-natural") and s[m + "-before"]:
                notes.append(f"{ratio(r['median'], s[m + '-before']['median'])} before")
            if m == "dry-run":
                notes.append("start, listing through the layer, sort, 999 names out")
            written = "-" if r["written"] is None else f"{r['written'] / 2**20:.1f}"
            order = "-" if place == "tmpfs" or m == "dry-run" else r["order"]
            rows.append([place, workload, LABELS[m], ms(r["median"]), ms(r["min"]), ms(r["max"]),
                         str(r["runs"]), written, f"{r['rss'] / 1024:.1f}", order, r["check"],
                         ", ".join(notes)])

sorts = {"sort:": [], "sort-before:": []}
recursive = []
if os.path.exists(extra):
    with open(extra) as f:
        for line in f:
            p = line.split()
            if p and p[0] in sorts and len(p) >= 7:
                sorts[p[0]].append(p[1:7])
            if p and p[0] == "order:":
                n, nruns, med, lo, hi = p[1:6]
                rows.append(["-", f"{n} names", "natural order alone", ms(int(med) / 1e6),
                             ms(int(lo) / 1e6), ms(int(hi) / 1e6), nruns, "-", "-", "-", "ok",
                             "ArrangeItems --order=natural, collation keys included"])
            if p and p[0] == "recursive:":
                recursive.append((int(p[2]), int(p[3]), p[5]))
            if p and p[0] == "list:":
                n, nruns, med, lo, hi = p[1:6]
                rows.append(["tmpfs", f"{n} names", "listing step", ms(int(med) / 1e6),
                             ms(int(lo) / 1e6), ms(int(hi) / 1e6), nruns, "-", "-", "-", "ok",
                             "ReadFileList: DIR via kvcommand + list file"])
# Each sort line is itself a median of its runs; with several lines, their median.
sort_median = {}
for key, label in (("sort:", "name sort alone"), ("sort-before:", "name sort alone (before)")):
    lines = sorts[key]
    if not lines:
        continue
    n, nruns, passes = lines[0][0], lines[0][1], lines[0][5]
    med = statistics.median(int(x[2]) for x in lines) / 1e6
    lo = min(int(x[3]) for x in lines) / 1e6
    hi = max(int(x[4]) for x in lines) / 1e6
    sort_median[key] = med
    note = f"SortFileList, {passes} passes"
    if len(lines) > 1:
        note += f", median of {len(lines)} timings of {nruns} runs"
    rows.append(["-", f"{n} names", label, ms(med), ms(lo), ms(hi), nruns, "-", "-", "-", "ok", note])
if "sort:" in sort_median and "sort-before:" in sort_median:
    for r in rows:
        if r[2] == "name sort alone":
            r[11] += f", {ratio(sort_median['sort:'], sort_median['sort-before:'])} before"

dryruns = {}
if os.path.exists(extra):
    with open(extra) as f:
        for line in f:
            p = line.split()
            if len(p) == 7 and p[0] == "dryrun:":
                dryruns.setdefault((int(p[1]), p[2]), []).append((int(p[4]) / 1e6, int(p[5]), p[6]))
for (n, label) in sorted(dryruns):
    g = dryruns[(n, label)]
    walls = sorted(w for w, _, _ in g)
    med = statistics.median(walls)
    note = "--dry-run --order=dos: start, listing, sort, names out"
    other = dryruns.get((n, "before"))
    if label == "now" and other:
        note += f", {ratio(med, statistics.median(w for w, _, _ in other))} before"
    rows.append(["tmpfs", f"{n} names", "--dry-run" + (" (before)" if label == "before" else ""), ms(med),
                 ms(walls[0]), ms(walls[-1]), str(len(g)), "-", f"{max(r for _, r, _ in g) / 1024:.1f}", "-",
                 "ok" if all(s == "0" for _, _, s in g) else "exit" + ",".join(sorted({s for _, _, s in g})), note])

if recursive:
    walls = sorted(w for w, _, _ in recursive)
    checks = sorted({c for _, _, c in recursive})
    rows.append(["btrfs", "50 folders", "--move --recursive", ms(walls[len(walls) // 2] / 1e6),
                 ms(walls[0] / 1e6), ms(walls[-1] / 1e6), str(len(walls)), "-",
                 f"{max(r for _, r, _ in recursive) / 1024:.1f}", "-", ",".join(checks),
                 "10 artists x 4 albums x 20 files, --order=natural --folders=first"])

size = "full size" if divisor == 1 else f"large and mixed at 1/{divisor} of full size"
print(f"kovalin benchmark: seed {seed}, {size}, {runs} runs each (times in ms: median, min, max)")
print("workloads: small = 999 files of 4 KiB (+ the list file = the table's 1000); large = 200 files, "
      f"{1024 // divisor} MiB in all; mixed = 300 files, 0 bytes to {20 / divisor:g} MiB"
      + (" (boundary sizes kept)" if divisor > 1 else ""))
header = ["place", "workload", "method", "median", "min", "max", "runs", "written MiB",
          "peak RSS MiB", "order", "check", "ratios (median)"]
widths = [max(len(header[i]), *(len(r[i]) for r in rows)) if rows else len(header[i])
          for i in range(len(header))]
numeric = {3, 4, 5, 6, 7, 8}


def fmt(cells):
    out = []
    for i, c in enumerate(cells):
        out.append(c.rjust(widths[i]) if i in numeric else c.ljust(widths[i]))
    return "  ".join(out).rstrip()


print(fmt(header))
print(fmt(["-" * w for w in widths]))
for r in rows:
    print(fmt(r))
print()
print("written: bytes the device took during the method (block device statistics after a sync;")
print("  '-' on tmpfs, which has none). peak RSS: largest resident set of the process and the")
print("  children it waited for. order: whether the file system then lists the files in name")
print("  order. check: every file back with its contents and nothing left over.")
with open(notes_path) as f:
    for line in f:
        print("note: " + line.rstrip())
