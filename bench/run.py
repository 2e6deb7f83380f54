"""make bench: makes the inputs with the peer tools, runs every row as whole processes against
the peers doing the same work, and writes bench/results.md (and results.json in the work tree).

Every row is a command run as a whole process, QZ's (`qz --batch` of a small macro) and each
peer's; each is run once to warm up, then several times, timed from the start of the process to
its end (wall) with its peak resident set (the wait4 rusage of the process and its children, what
GNU time reports). Each tool's start-up is the same command on an 8 x 8 input; "net" is the total
less that start-up's median. Outputs go to a memory file system (/dev/shm) and to the disk under
the build tree; every output is deleted before each run (untimed), so every tool creates a new
file. The in-process Google Benchmark programs run last, as a secondary table.

usage: run.py --build BUILD [--quick] [--only TEXT[,TEXT]] [--sizes 1024,4096,8192]
              [--media tmpfs,disk] [--runs N] [--jobs N] [--no-inproc] [--work DIR] [--out FILE]
The environment's BENCH_ONLY, BENCH_QUICK and BENCH_SIZES do the same as the options (make bench
passes them on). Only a full run writes bench/results.md; a quick or partial one writes
results-partial.md in the work directory (build-bench/bench-data/ by default).
"""
import argparse
import datetime
import json
import os
import pathlib
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
PY = "/usr/bin/python3"
PIL = [PY, str(ROOT / "bench" / "pil_peer.py")]
IM = "/usr/bin/convert"  # ImageMagick itself, whatever else is first on the PATH
SMALL = 8  # the side of the start-up inputs

# Peers whose warm-up run is within this factor of the fastest peer's (in total or net time) get
# the full timed runs; the others keep the warm-up as their one figure (marked ¹). At the larger
# sizes only the peers that were within it at the size before are run at all (on the same row
# and medium): the others cannot be the fastest there, and at 8192 x 8192 they cost minutes.
CONTENDER = 1.5


# ---- the rows ---------------------------------------------------------------------------------
# A command is ("qz", [macro lines]) or an argument list. Templates: {S} the side, {c} and {w}
# the corner and side of the cut (the centre three quarters), {c2} the last row and column of it.
def fill(text, side):
    c, w = side // 8, side * 3 // 4
    return (text.replace("{S}", str(side)).replace("{c2}", str(c + w - 1)).replace("{c}", str(c))
            .replace("{w}", str(w)))


# The batch path: open, the operation, save as, from and to the same format.
BATCH_FORMATS = [
    # name, QZ input, QZ output, vips input/output, ImageMagick input/output, Pillow input/output
    ("native 16-bit", "w{S}.i", "o.i", ("w{S}.v", "o.v"), ("w{S}.miff", "o.miff"), ("w{S}.i", "o.i")),
    ("TIFF 8-bit grey", "g{S}.tif", "o.tif", ("g{S}.tif", "o.tif"), ("g{S}.tif", "o.tif"), ("g{S}.tif", "o.tif")),
    ("GIF 256 colours", "p{S}.gif", "o.gif", ("p{S}.gif", "o.gif"), ("p{S}.gif", "o.gif"), ("p{S}.gif", "o.gif")),
    # vips filters PNG rows with "none" unless told; QZ (libpng), Pillow and ImageMagick choose a
    # filter for each row, which costs more and writes a file a tenth or more smaller.
    ("PNG 8-bit grey", "g{S}.png", "o.png", ("g{S}.png", "o.png[filter=all]"), ("g{S}.png", "o.png"),
     ("g{S}.png", "o.png")),
]
BATCH_OPERATIONS = [
    # name, QZ command (on image N), vips, ImageMagick, Pillow
    ("scale 1/2", "scale 1 2 1 2 N", ["subsample", "2", "2"], ["-sample", "50%"], "half"),
    ("rotate 90", "rotate 90 N", ["rot", "d90"], ["-rotate", "90"], "rotate90"),
    ("mirror", "mirror N", ["flip", "horizontal"], ["-flop"], "mirror"),
    ("cut", "cut N {c} {c} {c2} {c2}", ["crop", "{c}", "{c}", "{w}", "{w}"], ["-crop", "{w}x{w}+{c}+{c}", "+repage"],
     "cut"),
]


def batch_rows():
    rows = []
    for fname, qin, qout, vio, imio, pio in BATCH_FORMATS:
        image = qin.split(".")[0]
        for oname, qop, vips, magick, pil in BATCH_OPERATIONS:
            vips_cmd = ["vips", vips[0], vio[0], vio[1]] + vips[1:]
            rows.append(dict(
                group="batch", name="%s, %s" % (fname, oname),
                qz=("qz", ["open " + qin, qop.replace("N", image), "save as %s.01 %s" % (image, qout)]),
                peers={"vips": vips_cmd, "ImageMagick": [IM, imio[0]] + magick + [imio[1]],
                       "Pillow": PIL + ["batch", pil, pio[0], pio[1]]},
                target=("batch",)))
    return rows


def pil(*a):
    return PIL + list(a)


def format_rows():
    return [
        # ---- decode: a foreign file to a native one (the peers to their raw or own formats) ----
        dict(name="GIF decode", qz=("qz", ["convert p{S}.gif d.i"]),
             peers={"Pillow": pil("decode", "p{S}.gif", "d.raw"), "ImageMagick": [IM, "p{S}.gif", "d.miff"],
                    "vips": ["vips", "copy", "p{S}.gif", "d.v"], "gif2rgb": ["gif2rgb", "-o", "d.rgb", "p{S}.gif"]}),
        dict(name="BMP decode", qz=("qz", ["convert p{S}.bmp d.i"]),
             peers={"Pillow": pil("decode", "p{S}.bmp", "d.raw"), "ImageMagick": [IM, "p{S}.bmp", "d.miff"]}),
        dict(name="PCX decode", qz=("qz", ["convert p{S}.pcx d.i"]),
             peers={"Pillow": pil("decode", "p{S}.pcx", "d.raw"), "ImageMagick": [IM, "p{S}.pcx", "d.miff"]}),
        dict(name="PNG 8-bit decode", qz=("qz", ["convert g{S}.png d.i"]),
             peers={"Pillow": pil("decode", "g{S}.png", "d.raw"), "ImageMagick": [IM, "g{S}.png", "d.miff"],
                    "vips": ["vips", "copy", "g{S}.png", "d.v"]}),
        dict(name="TIFF 8-bit decode", qz=("qz", ["convert g{S}.tif d.i"]),
             peers={"tiffcp": ["tiffcp", "g{S}.tif", "d.tif"], "Pillow": pil("decode", "g{S}.tif", "d.raw"),
                    "ImageMagick": [IM, "g{S}.tif", "d.miff"], "vips": ["vips", "copy", "g{S}.tif", "d.v"]}),
        dict(name="TIFF 16-bit decode", qz=("qz", ["convert w{S}.tif d.i"]),
             peers={"tiffcp": ["tiffcp", "w{S}.tif", "d.tif"], "Pillow": pil("decode", "w{S}.tif", "d.raw"),
                    "ImageMagick": [IM, "w{S}.tif", "d.miff"], "vips": ["vips", "copy", "w{S}.tif", "d.v"]}),
        dict(name="JPEG colour decode to 256", qz=("qz", ["convert p{S}.jpg d.i"]),
             peers={"djpeg": ["djpeg", "-colors", "256", "-pnm", "-outfile", "d.ppm", "p{S}.jpg"],
                    "Pillow": pil("quantize", "p{S}.jpg", "d.raw"),
                    "ImageMagick": [IM, "p{S}.jpg", "-colors", "256", "d.miff"]}),
        dict(name="JPEG grey decode", qz=("qz", ["convert g{S}.jpg d.i"]),
             peers={"djpeg": ["djpeg", "-pnm", "-outfile", "d.pgm", "g{S}.jpg"],
                    "Pillow": pil("decode", "g{S}.jpg", "d.raw"), "ImageMagick": [IM, "g{S}.jpg", "d.miff"],
                    "vips": ["vips", "copy", "g{S}.jpg", "d.v"]}),
        # ---- encode: a native file to a foreign one (the peers from raw or their own formats) ----
        dict(name="GIF encode", qz=("qz", ["convert p{S}.i e.gif"]),
             peers={"Pillow": pil("encode", "p{S}.i", "e.gif"), "ImageMagick": [IM, "p{S}.miff", "e.gif"]}),
        dict(name="BMP encode", qz=("qz", ["convert p{S}.i e.bmp"]),
             peers={"Pillow": pil("encode", "p{S}.i", "e.bmp"), "ImageMagick": [IM, "p{S}.miff", "e.bmp"]}),
        dict(name="PCX encode", qz=("qz", ["convert p{S}.i e.pcx"]),
             peers={"Pillow": pil("encode", "p{S}.i", "e.pcx"), "ImageMagick": [IM, "p{S}.miff", "e.pcx"]}),
        dict(name="PNG 8-bit encode", qz=("qz", ["convert g{S}.i e.png"]),
             peers={"Pillow": pil("encode", "g{S}.i", "e.png"), "ImageMagick": [IM, "g{S}.miff", "e.png"],
                    "vips": ["vips", "copy", "g{S}.v", "e.png[filter=all]"]}),
        dict(name="TIFF 8-bit encode", qz=("qz", ["convert g{S}.i e.tif"]),
             peers={"raw2tiff": ["raw2tiff", "-w", "{S}", "-l", "{S}", "-d", "byte", "g{S}.raw", "e.tif"],
                    "tiffcp": ["tiffcp", "g{S}.tif", "e.tif"],
                    "Pillow": pil("encode", "g{S}.i", "e.tif"), "ImageMagick": [IM, "g{S}.miff", "e.tif"],
                    "vips": ["vips", "copy", "g{S}.v", "e.tif"]}),
        dict(name="TIFF 16-bit encode", qz=("qz", ["convert w{S}.i e.tif"]),
             peers={"raw2tiff": ["raw2tiff", "-w", "{S}", "-l", "{S}", "-d", "short", "w{S}.raw", "e.tif"],
                    "tiffcp": ["tiffcp", "w{S}.tif", "e.tif"],
                    "Pillow": pil("encode", "w{S}.i", "e.tif"), "ImageMagick": [IM, "w{S}.miff", "e.tif"],
                    "vips": ["vips", "copy", "w{S}.v", "e.tif"]}),
        dict(name="JPEG encode q75", qz=("qz", ["convert p{S}.i e.jpg"]),
             peers={"cjpeg": ["cjpeg", "-quality", "75", "-outfile", "e.jpg", "p{S}.ppm"],
                    "Pillow": pil("encode", "p{S}.i", "e.jpg", "75"),
                    "ImageMagick": [IM, "p{S}.miff", "-quality", "75", "e.jpg"],
                    "vips": ["vips", "copy", "p{S}.v", "e.jpg[Q=75]"]},
             target=("peer", "cjpeg", 1.0, 1.0)),
        # ---- both ways ----
        dict(name="native read + write", qz=("qz", ["open w{S}.i", "save as w{S} n.i"]),
             peers={"Pillow": pil("copy", "w{S}.i", "n.i"), "ImageMagick": [IM, "w{S}.miff", "n.miff"],
                    "vips": ["vips", "copy", "w{S}.v", "n.v"]},
             floor=["cp", "w{S}.i", "n.i"]),
        dict(name="TIFF read + write", qz=("qz", ["open g{S}.tif", "save as g{S} o.tif"]),
             peers={"tiffcp": ["tiffcp", "g{S}.tif", "o.tif"]},
             floor=["cp", "g{S}.tif", "o.tif"], target=("peer", "tiffcp", 1.0, 1.5)),
    ]


# ---- running ----------------------------------------------------------------------------------
class Bench:
    def __init__(self, args):
        self.build = pathlib.Path(args.build).resolve()
        self.quick = args.quick
        self.sizes = args.sizes
        self.media = args.media
        self.runs = args.runs
        self.only = [w.strip().lower() for w in args.only.split(",") if w.strip()]
        self.no_inproc = args.no_inproc or args.quick
        self.jobs = args.jobs
        self.work = pathlib.Path(args.work or self.build / "bench-data").resolve()
        self.inputs = self.work / "inputs"
        self.out = pathlib.Path(args.out)
        self.qz = str(self.build / "qz")
        self.dirs = {}
        self.macros = 0
        self.started = time.monotonic()

    def wanted(self, *names):
        return not self.only or any(w in n.lower() for w in self.only for n in names)

    def runs_at(self, side):
        if self.runs:
            return self.runs
        if self.quick:
            return 2
        return 3 if side >= 8192 else 5

    # ---- places ---------------------------------------------------------------------------------
    def make_inputs(self):
        sides = [SMALL] + self.sizes
        subprocess.run([PY, str(ROOT / "bench" / "peer_inputs.py"), str(self.inputs)] + [str(s) for s in sides],
                       check=True)

    def make_dirs(self):
        """A run directory per medium, holding links to every input; outputs are written there."""
        for medium in self.media:
            if medium == "tmpfs":
                base = pathlib.Path("/dev/shm")
                if not (base.is_dir() and os.access(base, os.W_OK)):
                    print("bench: no /dev/shm here; the tmpfs column is left out", file=sys.stderr)
                    continue
                d = pathlib.Path(tempfile.mkdtemp(prefix="qz-bench-", dir=base))
            else:
                d = self.work / "run-disk"
                shutil.rmtree(d, ignore_errors=True)
                d.mkdir(parents=True)
            for f in self.inputs.iterdir():
                if not f.name.startswith(".") and f.is_file():
                    os.symlink(f, d / f.name)
            folder = d / "folder"
            folder.mkdir()
            for f in sorted((self.inputs / "folder").iterdir()):
                os.symlink(f, folder / f.name)
            self.dirs[medium] = d

    def argv(self, command, side, cwd):
        """The argument list of a command at a side; a QZ command's macro is written into cwd."""
        if command[0] == "qz":
            self.macros += 1
            mac = cwd / ("m%d.mac" % self.macros)
            mac.write_text("".join(fill(l, side) + "\r\n" for l in command[1]))
            return [self.qz, "--batch", mac.name]
        return [fill(a, side) for a in command]

    def on_disk(self, cwd):
        disk = self.dirs.get("disk")
        return disk is not None and (cwd == disk or disk in pathlib.Path(cwd).parents)

    @staticmethod
    def clean(cwd):
        """Deletes what the last run wrote (everything but the links to the inputs and the macros)."""
        for e in os.scandir(cwd):
            if e.is_file(follow_symlinks=False) and not e.name.endswith(".mac"):
                os.unlink(e.path)

    @staticmethod
    def once(argv, cwd):
        """(wall seconds, peak RSS in MB, exit status) of one run of a command. It runs under GNU
        time, whose last line of standard error is the peak resident set of the process and its
        children: a process started straight from this script would count the script's own pages,
        which the child shares until it calls exec. time's own fork and exec (under a millisecond)
        are in every total, the start-up runs' included."""
        t0 = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "--"] + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = p.stderr.read()
        p.wait()
        wall = time.perf_counter() - t0
        p.stderr.close()
        lines = err.decode(errors="replace").strip().splitlines()
        try:
            peak = int(lines[-1]) / 1024
        except (ValueError, IndexError):
            peak = None
        if p.returncode != 0:
            print("bench: failed (%d): %s: %s" % (p.returncode, " ".join(argv)[:200], "\n".join(lines[-4:-1])[-300:]),
                  file=sys.stderr, flush=True)
        return wall, peak, p.returncode

    def series(self, argv, cwd, runs, clean=True, warm=True):
        """Timings of a command: a warm-up run (unless warm is False), then `runs` timed runs (None
        when it fails); with runs 0, the one run is the figure."""
        times, rss = [], []
        first = 1 if warm and runs > 0 else 0
        for k in range(runs + first if runs > 0 else 1):
            if clean:
                self.clean(cwd)
            if self.on_disk(cwd):
                # Every run on the disk starts with nothing left to write back: otherwise the
                # last command's dirty pages (a peer's, which no peer syncs) throttle this one's
                # writes, and the column measures whoever ran before.
                os.sync()
            wall, peak, rc = self.once(argv, cwd)
            if rc != 0:
                return None
            if k >= first:
                times.append(wall)
                rss.append(peak)
        rss = [x for x in rss if x is not None]
        return {"times": times, "rss": statistics.median(rss) if rss else None}

    def measure(self, command, side, cwd, runs, warm=True, startup=None):
        """Total and net figures of a command at a side, in ms (start-up: the same at 8 x 8, unless
        the caller has it already)."""
        big = self.series(self.argv(command, side, cwd), cwd, runs, warm=warm)
        if big is None:
            return {"failed": True}
        if startup is None:
            small = self.series(self.argv(command, SMALL, cwd), cwd, 9)
            startup = statistics.median(small["times"]) * 1000 if small else 0.0
        t = [x * 1000 for x in big["times"]]
        return {"total": statistics.median(t), "total_min": min(t), "total_max": max(t),
                "net": statistics.median(t) - startup, "net_min": min(t) - startup,
                "net_max": max(t) - startup, "startup": startup, "rss": big["rss"], "runs": len(t)}

    # ---- the rows with peers --------------------------------------------------------------------
    def peer_rows(self, rows, group, results):
        dropped = {}  # (row, medium) -> peers left out at the larger sizes
        startups = {}  # (row, medium, tool) -> start-up in ms
        for side in self.sizes:
            for row in rows:
                if not self.wanted(group, row["name"]):
                    continue
                for medium, cwd in self.dirs.items():
                    print("bench: %s %s, %d x %d, %s (%.0f s)" % (group, row["name"], side, side, medium,
                                                                  time.monotonic() - self.started), flush=True)
                    runs = self.runs_at(side)
                    key = (row["name"], medium)
                    r = {"group": group, "name": row["name"], "side": side, "medium": medium,
                         "target": row.get("target", (group,)), "peers": {}}
                    # A tool's start-up (the command at 8 x 8) is measured once a row and medium.
                    r["qz"] = self.measure(row["qz"], side, cwd, runs, startup=startups.get(key + ("QZ",)))
                    if "startup" in r["qz"]:
                        startups[key + ("QZ",)] = r["qz"]["startup"]
                    # The warm-up of every peer decides which of them get the timed runs.
                    probes = {}
                    for peer, command in row["peers"].items():
                        if peer in dropped.get(key, ()):
                            r["peers"][peer] = {"dropped": True}
                            continue
                        probes[peer] = self.measure(command, side, cwd, 0, startup=startups.get(key + (peer,)))
                        if "startup" in probes[peer]:
                            startups[key + (peer,)] = probes[peer]["startup"]
                    ok = {p: v for p, v in probes.items() if not v.get("failed")}
                    best = min((v["total"] for v in ok.values()), default=None)
                    best_net = min((v["net"] for v in ok.values()), default=None)
                    named = r["target"][1] if r["target"][0] == "peer" else None
                    for peer, v in probes.items():
                        near = peer in ok and (v["total"] <= CONTENDER * best or
                                               v["net"] <= CONTENDER * max(best_net, 0.5))
                        if peer in ok and (near or peer == named):
                            v = self.measure(row["peers"][peer], side, cwd, runs, warm=False,
                                             startup=v["startup"])
                        r["peers"][peer] = v
                        if not near and peer != named:
                            dropped.setdefault(key, set()).add(peer)
                    if row.get("floor"):
                        r["floor"] = self.measure(row["floor"], side, cwd, runs)
                    judge(r)
                    results.append(r)

    # ---- the rows of their own ------------------------------------------------------------------
    def folder_rows(self, results):
        if not self.wanted("folder"):
            return
        for medium, cwd in self.dirs.items():
            print("bench: folder of 200 GIF files to TIFF, %s (%.0f s)" % (medium, time.monotonic() - self.started),
                  flush=True)
            folder = cwd / "folder"
            files = sorted(f.name for f in folder.iterdir() if f.name.endswith(".gif"))
            mac = folder / "convert.mac"
            mac.write_text("convert $F tiff\r\n")
            # As parallel -X hands mogrify a share of the files each, QZ gets a macro of a share
            # of the conversions each (one convert line a file), written before the runs.
            chunks = []
            for k in range(self.jobs):
                share = files[k::self.jobs]
                if share:
                    chunk = folder / ("share%d.mac" % k)
                    chunk.write_text("".join("convert %s tiff\r\n" % f for f in share))
                    chunks.append(chunk.name)
            par = ["parallel", "--will-cite", "-j", str(self.jobs)]
            commands = {
                "QZ": par + [self.qz, "--batch", "{}", ":::"] + chunks,
                "QZ, a process per file": par + [self.qz, "--define", "F={}", "--batch", mac.name, ":::"] + files,
                "ImageMagick convert": par + [IM, "{}", "{.}.tif", ":::"] + files,
                "ImageMagick mogrify": par + ["-X", "mogrify", "-format", "tif", ":::"] + files,
                "vips": par + ["vips", "copy", "{}", "{.}.tif", ":::"] + files,
            }
            r = {"group": "folder", "name": "200 GIF files of 512 x 512 to TIFF, parallel -j %d" % self.jobs,
                 "side": 512, "medium": medium, "target": ("folder",), "peers": {}}
            runs = 2 if self.quick else 3
            for name, argv in commands.items():
                s = self.series(argv, folder, runs)
                if s and name.startswith("QZ"):
                    made = len(list(folder.glob("*.tif")))
                    if made != len(files):
                        print("bench: QZ wrote %d of %d TIFF files" % (made, len(files)), file=sys.stderr)
                        s = None
                v = {"failed": True} if s is None else {
                    "total": statistics.median(s["times"]) * 1000, "total_min": min(s["times"]) * 1000,
                    "total_max": max(s["times"]) * 1000, "rss": s["rss"], "runs": len(s["times"])}
                if name == "QZ":
                    r["qz"] = v
                else:
                    r["peers"][name] = v
            judge(r)
            results.append(r)

    def stack_rows(self, results):
        if not self.wanted("stack", "movie"):
            return
        runs = 2 if self.quick else 5
        for medium, cwd in self.dirs.items():
            if self.wanted("stack"):
                print("bench: stack pass, %s (%.0f s)" % (medium, time.monotonic() - self.started), flush=True)
                r = {"group": "stack", "name": "stack pass: mirror of 100 frames of 512 x 512, 8-bit", "side": 512,
                     "medium": medium, "target": ("stack",), "peers": {}}
                q = ["set stack", "open stack{N}.i", "mirror stack{N}", "save as stack{N}.01 s.i"]
                r["qz"] = self.measure_pair(("qz", q), cwd, runs)
                r["peers"]["cp"] = self.measure_pair(["cp", "stack{N}.i", "s.i"], cwd, runs)
                judge(r)
                results.append(r)
            if self.wanted("movie"):
                print("bench: movie, %s (%.0f s)" % (medium, time.monotonic() - self.started), flush=True)
                r = {"group": "movie", "name": "movie: 100 frames of 512 x 512, 8-bit, delay 0", "side": 512,
                     "medium": medium, "target": ("movie",), "peers": {}}
                r["qz"] = self.measure_pair(("qz", ["open stack{N}.i", "movie stack{N}"]), cwd, runs)
                judge(r)
                results.append(r)

    def measure_pair(self, command, cwd, runs):
        """measure() for the stack rows: the 100-frame stack of 512 x 512 against the 2-frame 8 x 8."""
        def at(n):
            if command[0] == "qz":
                return ("qz", [l.replace("{N}", n) for l in command[1]])
            return [a.replace("{N}", n) for a in command]

        big = self.series(self.argv(at("512"), 0, cwd), cwd, runs)
        small = self.series(self.argv(at("8"), 0, cwd), cwd, 5)
        if big is None or small is None:
            return {"failed": True}
        start = statistics.median(small["times"]) * 1000
        t = [x * 1000 for x in big["times"]]
        return {"total": statistics.median(t), "total_min": min(t), "total_max": max(t),
                "net": statistics.median(t) - start, "net_min": min(t) - start, "net_max": max(t) - start,
                "startup": start, "rss": big["rss"], "runs": len(t)}

    def startup_rows(self, results):
        if not self.wanted("start-up", "startup"):
            return
        cwd = next(iter(self.dirs.values()))
        (cwd / "empty.mac").write_text("")
        r = {"group": "startup", "name": "start-up: `qz --batch` of an empty macro", "side": 0,
             "medium": next(iter(self.dirs)), "target": ("startup",), "peers": {}}
        s = self.series([self.qz, "--batch", "empty.mac"], cwd, 20, clean=False)
        d = self.series(["djpeg", "-outfile", "/dev/null", "g8.jpg"], cwd, 20, clean=False)
        for name, v in (("QZ", s), ("djpeg of an 8 x 8 JPEG", d)):
            v = {"failed": True} if v is None else {"total": statistics.median(v["times"]) * 1000,
                                                    "total_min": min(v["times"]) * 1000,
                                                    "total_max": max(v["times"]) * 1000, "rss": v["rss"],
                                                    "runs": len(v["times"])}
            if name == "QZ":
                r["qz"] = v
            else:
                r["peers"][name] = v
        judge(r)
        results.append(r)

    # ---- in the process ---------------------------------------------------------------------------
    def google_benchmark(self):
        """name -> median ms of the in-process programs (their inputs: links to the 4096 x 4096 files)."""
        times = {}
        if self.no_inproc or 4096 not in self.sizes or not self.wanted("in-process", "inproc"):
            return times
        names = {"photo4096.gif": "p4096.gif", "photo4096.bmp": "p4096.bmp", "photo4096.pcx": "p4096.pcx",
                 "photo4096.tif": "g4096.tif", "photo4096.i": "p4096.i", "photo4096.jpg": "p4096.jpg",
                 "photo4096-grey.jpg": "g4096.jpg", "grey16-4096.tif": "w4096.tif", "grey16-4096.i": "w4096.i",
                 "stack512.i": "stack512.i"}
        linked = self.work / "inproc-inputs"
        shutil.rmtree(linked, ignore_errors=True)
        linked.mkdir()
        for name, target in names.items():
            os.symlink(self.inputs / target, linked / name)
        # The programs write their outputs into a directory of their own: in the run directories
        # an output named like an input would be written through the input's link.
        base = self.dirs.get("tmpfs") or next(iter(self.dirs.values()))
        out_dir = base / "inproc-outputs"
        for program in ("bench_formats", "bench_processing", "bench_display", "bench_stacks"):
            exe = self.build / program
            if not exe.exists():
                continue
            print("bench: %s (%.0f s)" % (program, time.monotonic() - self.started), flush=True)
            shutil.rmtree(out_dir, ignore_errors=True)
            out_dir.mkdir()
            out = self.work / (program + ".json")
            e = dict(os.environ, QZ_VIDEO="headless", QZ_BENCH_INPUTS=str(linked), QZ_BENCH_OUTPUTS=str(out_dir),
                     TMPDIR=str(out_dir))
            r = subprocess.run([str(exe), "--benchmark_repetitions=1",
                                "--benchmark_out=" + str(out), "--benchmark_out_format=json"], env=e,
                               stdout=subprocess.DEVNULL)
            if r.returncode != 0 or not out.exists():
                print("bench: %s failed" % program, file=sys.stderr)
                continue
            for b in json.load(open(out))["benchmarks"]:
                if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                    continue
                name = b["run_name"].split("/min_time")[0].split("/real_time")[0]
                unit = {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
                times["%s: %s" % (program, name)] = b["real_time"] * unit
                if "frames/s" in b:
                    times["%s: %s (frames/s)" % (program, name)] = b["frames/s"]
        return times

    def run(self):
        self.make_inputs()
        self.make_dirs()
        results = []
        try:
            self.peer_rows(batch_rows(), "batch", results)
            self.peer_rows(format_rows(), "format", results)
            self.folder_rows(results)
            self.stack_rows(results)
            self.startup_rows(results)
            inproc = self.google_benchmark()
        finally:
            for medium, d in self.dirs.items():
                shutil.rmtree(d, ignore_errors=True)
        minutes = (time.monotonic() - self.started) / 60
        where = machine()
        (self.work / "results.json").write_text(json.dumps(
            {"rows": results, "inproc": inproc, "minutes": minutes, "machine": where, "runs": self.runs,
             "quick": self.quick}, indent=1))
        write_results(self, results, inproc, minutes, where)


# ---- judging ----------------------------------------------------------------------------------
def fastest(peers, key):
    ok = {k: v for k, v in peers.items() if v.get(key) is not None}
    if not ok:
        return None, None
    name = min(ok, key=lambda k: ok[k][key])
    return name, ok[name][key]


def judge(r):
    """Fills the row's ratios, its target text and whether it is met."""
    q = r.get("qz") or {}
    peers = r["peers"]
    kind = r["target"][0]
    tmpfs = r["medium"] == "tmpfs"
    r["checks"] = []
    if q.get("failed"):
        r["met"] = False
        r["target_text"] = "QZ fails"
        return
    if kind == "peer":
        _, name, limit_tmpfs, limit_disk = r["target"]
        limit = limit_tmpfs if tmpfs else limit_disk
        against = {name: peers[name]} if name in peers else {}
    else:
        against = {k: v for k, v in peers.items() if not v.get("failed") and not v.get("dropped")}
    tn, tv = fastest(against, "total")
    nn, nv = fastest(against, "net")
    r["fastest_total"], r["fastest_net"] = tn, nn
    r["ratio_total"] = q["total"] / tv if tv and q.get("total") is not None else None
    r["ratio_net"] = max(q["net"], 0.0) / nv if nv and nv > 0 and q.get("net") is not None else None
    rss = [v["rss"] for v in peers.values() if v.get("rss")]
    r["rss_lowest"] = min(rss) if rss else None
    checks = []
    if kind == "batch":
        checks = [("total", r["ratio_total"], 1.0), ("net", r["ratio_net"], 1.5)]
        text = "total ≤ 1.0, net ≤ 1.5"
    elif kind == "format":
        limit = 1.0 if tmpfs else 1.1
        checks = [("net", r["ratio_net"], limit)]
        text = "net ≤ %.1f" % limit
    elif kind == "peer":
        checks = [("net", r["ratio_net"], limit)]
        text = "net ≤ %.1f × %s" % (limit, name)
    elif kind == "folder":
        im = {k: v for k, v in peers.items() if k.startswith("ImageMagick") and v.get("total")}
        iname, ival = fastest(im, "total")
        r["ratio_im"] = q["total"] / ival if ival else None
        r["fastest_im"] = iname
        checks = [("total", r["ratio_im"], 0.8)]
        text = "total ≤ 0.8 × ImageMagick"
    elif kind == "stack":
        checks = [("net", r["ratio_net"], 1.5)]
        text = "net ≤ 1.5 × cp"
    else:
        text = "none set"
    # The folder's peak is GNU parallel's own (a Perl process larger than any one job): no check.
    if kind in ("batch", "format", "peer") and r["rss_lowest"] is not None:
        checks.append(("memory", q["rss"] / r["rss_lowest"] if q.get("rss") else None, 1.0))
        text += ", memory ≤ lowest peer"
    r["checks"] = [(what, v, limit, v is not None and v <= limit) for what, v, limit in checks]
    r["target_text"] = text
    # A net time within the noise (a peer's at or below its start-up) leaves that check out.
    r["checks"] = [c for c in r["checks"] if c[1] is not None]
    r["met"] = None if not r["checks"] else all(ok for _, _, _, ok in r["checks"])


# ---- the report -------------------------------------------------------------------------------
def machine():
    cpu = "unknown"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else 0
    return "%s, %d cores, Linux %s, load %.1f at the end, %s" % (
        cpu, os.cpu_count(), platform.release(), load,
        datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"))


def fmt(v, digits=1):
    return "—" if v is None else ("%.*f" % (digits, v))


def spread(v, key):
    """'median (min–max)' of a row's figure."""
    if not v or v.get("failed"):
        return "fails"
    if v.get("dropped"):
        return "left out"
    if v.get(key) is None:
        return "—"
    if v.get("runs", 0) <= 1:
        return "%s¹" % fmt(v[key])
    return "%s (%s–%s)" % (fmt(v[key]), fmt(v.get(key + "_min")), fmt(v.get(key + "_max")))


def met_text(r):
    if r.get("met") is None:
        return "—"
    if r["met"]:
        return "yes"
    missed = [what for what, _, _, ok in r["checks"] if not ok] or ["QZ fails"]
    return "**no** (%s)" % ", ".join(missed)


def peer_cell(r, name):
    v = r["peers"].get(name) if name else None
    if not v:
        return "—"
    return "%s %s" % (name, spread(v, "total" if "total" in v else "net"))


def write_results(bench, results, inproc, minutes, where):
    md = ["# Benchmark results", "",
          "Machine: " + where + ". The whole run took %.1f minutes." % minutes, "",
          "Every figure is a whole process (QZ: `qz --batch` of a small macro), timed from its start to its "
          "end: the median in milliseconds of %s timed runs after a warm-up run, with the spread (min–max) in "
          "brackets. *Net* is the total less the same tool's start-up (the same command on an 8 x 8 input). "
          "Peers whose warm-up was more than %.1f × the fastest peer's (in total and in net time) keep the "
          "warm-up as their one figure (¹) and are left out (\"left out\") at the larger sizes of that row "
          "and medium. "
          "Ratios are QZ ÷ the fastest peer (by total and by net time separately). Peak memory is the "
          "process's maximum resident set in MB (its children included), QZ's beside the lowest peer's. "
          "*tmpfs*: outputs on /dev/shm; *disk*: outputs on the disk (ext4) under build-bench/. Inputs are "
          "written by the peer tools (bench/peer_inputs.py, listed in the notes below) and read from the "
          "page cache. The machine is shared: figures move by 10-30 %% between runs."
          % ("5 (3 at 8192 x 8192)" if not bench.runs and not bench.quick
             else str(bench.runs_at(1024)), CONTENDER), ""]

    def table(rows, title, intro):
        nonlocal md
        if not rows:
            return
        md += ["## " + title, "", intro, "",
               "| row | size | medium | QZ total | QZ net | fastest peer (total) | fastest peer (net) | "
               "ratio total | ratio net | peak MB QZ / lowest peer | target | met |",
               "|---|---|---|---|---|---|---|---|---|---|---|---|"]
        for r in rows:
            q = r.get("qz") or {}
            tn, nn = r.get("fastest_total"), r.get("fastest_net")
            net_peer = r["peers"].get(nn) if nn else None
            md.append("| %s | %s² | %s | %s | %s | %s | %s | %s | %s | %s / %s | %s | %s |" % (
                r["name"], r["side"], r["medium"], spread(q, "total"), spread(q, "net"), peer_cell(r, tn),
                "%s %s" % (nn, spread(net_peer, "net")) if net_peer else "—",
                fmt(r.get("ratio_total"), 2), fmt(r.get("ratio_net"), 2), fmt(q.get("rss")), fmt(r.get("rss_lowest")),
                r.get("target_text", "—"), met_text(r)))
        md.append("")

    batch = [r for r in results if r["group"] == "batch"]
    table(batch, "The batch path (headline)",
          "`qz --batch` of open, the operation and save as, from and to the same format (native 16-bit grey, "
          "TIFF 8-bit grey, GIF of 256 colours, PNG 8-bit grey), against vips, ImageMagick (`convert`) and "
          "Pillow doing the same from and to the same file (for the native row: vips from its .v file, "
          "ImageMagick from its MIFF, Pillow from the native file, each one band). Scale 1/2 is nearest "
          "neighbour (vips `subsample`, `-sample`, Pillow NEAREST); the cut is the centre three quarters.")
    fmts = [r for r in results if r["group"] == "format"]
    table(fmts, "Formats",
          "Decode: a foreign file to a native one (`convert X d.i`), the peers to raw pixels or their own "
          "format (djpeg to PPM/PGM, tiffcp to an uncompressed TIFF). Encode: a native file to a foreign one, "
          "the peers from raw pixels or their own formats (cjpeg from PPM, raw2tiff from raw bytes, tiffcp "
          "for the record). Read + write: `open`, `save as` in one run; the floor is `cp` of the file.")
    for r in fmts:
        if r.get("floor") and not r["floor"].get("failed"):
            md.append("- %s, %s², %s: floor (cp) %s ms net" % (r["name"], r["side"], r["medium"],
                                                              fmt(r["floor"].get("net"))))
    if any(r.get("floor") for r in fmts):
        md.append("")
    other = [r for r in results if r["group"] in ("folder", "stack", "movie", "startup")]
    if other:
        md += ["## Folder, stack, movie, start-up", "",
               "| row | medium | QZ total | QZ net | against (total; net) | ratio | peak MB QZ / lowest peer | "
               "target | met |", "|---|---|---|---|---|---|---|---|---|"]
        for r in other:
            q = r.get("qz") or {}
            if r["group"] == "folder":
                against = "; ".join("%s %s" % (k, spread(v, "total")) for k, v in r["peers"].items())
                ratio = "%s × %s" % (fmt(r.get("ratio_im"), 2), r.get("fastest_im") or "ImageMagick")
            elif r["group"] == "movie":
                fps = 100 / (q["net"] / 1000) if q.get("net") else None
                against = "%s frames/s (100 frames ÷ net)" % fmt(fps, 0)
                ratio = "—"
            else:
                against = "; ".join("%s %s; %s" % (k, spread(v, "total"), spread(v, "net")) if "net" in v else
                                    "%s %s" % (k, spread(v, "total")) for k, v in r["peers"].items())
                ratio = fmt(r.get("ratio_net") or r.get("ratio_total"), 2)
            md.append("| %s | %s | %s | %s | %s | %s | %s / %s | %s | %s |" % (
                r["name"], r["medium"], spread(q, "total"), spread(q, "net") if "net" in q else "—", against, ratio,
                fmt(q.get("rss")), fmt(r.get("rss_lowest")), r.get("target_text", "—"), met_text(r)))
        md.append("")
    missed = [r for r in results if r.get("met") is False]
    md += ["## Rows that miss their target", ""]
    if missed:
        md.append("%d of %d rows with a target. Where their time goes and what would close them: bench/notes.md."
                  % (len(missed), len([r for r in results if r.get("met") is not None])))
        md.append("")
        for r in missed:
            md.append("- %s, %s², %s: %s" % (r["name"], r["side"], r["medium"], met_text(r)))
    else:
        md.append("none.")
    md.append("")
    if inproc:
        md += ["## In the process (Google Benchmark, secondary)", "",
               "The routines timed inside one process (one repetition each) on the same 4096 x 4096 inputs "
               "(the programs' names for them are links to the peer-written files); outputs on tmpfs.", "",
               "| routine | median |", "|---|---|"]
        for k, v in inproc.items():
            md.append("| %s | %s |" % (k, fmt(v, 0) + " frames/s" if k.endswith("(frames/s)") else fmt(v, 2) + " ms"))
        md.append("")
    notes = ROOT / "bench" / "notes.md"
    if notes.exists():
        md += [notes.read_text().rstrip()]
    bench.out.write_text("\n".join(md) + "\n")
    print("bench: wrote %s (%.1f minutes)" % (bench.out, minutes))


def main():
    ap = argparse.ArgumentParser(description="QZ against its peers, whole processes; writes bench/results.md")
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true", default=bool(os.environ.get("BENCH_QUICK")),
                    help="1024 x 1024 only, 2 runs a row, no in-process table (a look during development)")
    ap.add_argument("--only", default=os.environ.get("BENCH_ONLY", ""),
                    help="rows whose group or name contains one of these words (comma-separated): batch, format, "
                         "folder, stack, movie, start-up, in-process, or a row's name such as mirror or 'GIF decode'")
    ap.add_argument("--sizes", default=os.environ.get("BENCH_SIZES", ""))
    ap.add_argument("--media", default="tmpfs,disk")
    ap.add_argument("--runs", type=int, default=0, help="timed runs a row (default 5, 3 at 8192 x 8192)")
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1), help="parallel's jobs for the folder")
    ap.add_argument("--work", default="")
    ap.add_argument("--out", default="", help="default: bench/results.md for a full run, "
                                                "WORK/results-partial.md for a quick or partial one")
    ap.add_argument("--no-inproc", action="store_true", help="skip the in-process programs")
    ap.add_argument("--rewrite", action="store_true",
                    help="write the report again from WORK/results.json (after editing bench/notes.md)")
    args = ap.parse_args()
    args.sizes = [int(s) for s in (args.sizes or ("1024" if args.quick else "1024,4096,8192")).split(",")]
    args.media = [m for m in args.media.split(",") if m]
    if not args.out:
        partial = args.quick or args.only or os.environ.get("BENCH_SIZES") or args.runs or args.media != ["tmpfs", "disk"]
        work = pathlib.Path(args.work or pathlib.Path(args.build) / "bench-data")
        args.out = str(work / "results-partial.md") if partial else str(ROOT / "bench" / "results.md")
    if args.rewrite:
        b = Bench(args)
        data = json.loads((b.work / "results.json").read_text())
        b.runs, b.quick = data.get("runs", 0), data.get("quick", False)
        write_results(b, data["rows"], data["inproc"], data["minutes"], data["machine"])
        return
    for tool in ("vips", IM, "mogrify", "cjpeg", "djpeg", "tiffcp", "raw2tiff", "gif2rgb", "parallel", "/usr/bin/time"):
        if not shutil.which(tool):
            raise SystemExit("bench: %s is missing (scripts/install-deps bench installs it)" % tool)
    Bench(args).run()


if __name__ == "__main__":
    main()
