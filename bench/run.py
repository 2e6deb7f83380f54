"""make bench: makes the inputs, runs every row against its peers and writes bench/results.md.

Whole-process rows run through hyperfine (warm-up runs, then several timed runs; medians); each
tool's start-up is taken away by timing the same command on an 8 x 8 input. Rows inside the
process run through Google Benchmark (bench_formats, bench_processing, bench_display). Peak
memory is GNU time's maximum resident set size of the 4096 x 4096 command.

usage: run.py --build BUILD [--runs N] [--only TEXT] [--out FILE]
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

ROOT = pathlib.Path(__file__).resolve().parent.parent
PY = "/usr/bin/python3"
PIL = [PY, str(ROOT / "bench" / "pil_peer.py")]
IM = "/usr/bin/convert"  # ImageMagick itself, whatever else is first on the PATH


# Each row: name, the QZ macro (or None), the in-process benchmark, the peers (name -> command
# with {b}, the base name of the input, and {side}), the floor, and the target.
# Targets: ("ratio", limit) QZ / fastest peer at most limit; ("peer", name, limit) QZ / that
# peer at most limit.
def rows():
    p, g = "{p}", "{g}"
    pil = lambda *a: PIL + list(a)
    return [
        # ---- formats: read to native ----------------------------------------------------------
        dict(name="GIF decode", qz=["convert $p.gif d.i"], inproc="gif read",
             peers={"Pillow": pil("decode", p + ".gif", "d.raw"), "ImageMagick": [IM, p + ".gif", "d.miff"],
                    "vips": ["vips", "copy", p + ".gif", "d.v"], "gif2rgb": ["gif2rgb", "-o", "d.rgb", p + ".gif"]},
             target=("ratio", 1 / 1.3)),
        dict(name="BMP decode", qz=["convert $p.bmp d.i"], inproc="bmp read",
             peers={"Pillow": pil("decode", p + ".bmp", "d.raw"), "ImageMagick": [IM, p + ".bmp", "d.miff"],
                    "vips": ["vips", "copy", p + ".bmp", "d.v"]},
             target=("ratio", 1.0)),
        dict(name="PCX decode", qz=["convert $p.pcx d.i"], inproc="pcx read",
             peers={"Pillow": pil("decode", p + ".pcx", "d.raw"), "ImageMagick": [IM, p + ".pcx", "d.miff"]},
             target=("ratio", 1.0)),
        dict(name="TIFF 8-bit decode", qz=["convert $p.tif d.i"], inproc="tiff8 read",
             peers={"Pillow": pil("decode", p + ".tif", "d.raw"), "ImageMagick": [IM, p + ".tif", "d.miff"],
                    "vips": ["vips", "copy", p + ".tif", "d.v"]},
             target=("ratio", 1.0)),
        dict(name="TIFF 16-bit decode", qz=["convert $g.tif d.i"], inproc="tiff16 read",
             peers={"Pillow": pil("decode", g + ".tif", "d.raw"), "ImageMagick": [IM, g + ".tif", "d.miff"],
                    "vips": ["vips", "copy", g + ".tif", "d.v"]},
             target=("ratio", 1.0)),
        dict(name="JPEG colour decode to 256", qz=["convert $p.jpg d.i"], inproc="jpeg colour read",
             peers={"djpeg": ["djpeg", "-colors", "256", "-bmp", "-outfile", "d.bmp", p + ".jpg"],
                    "Pillow": pil("quantize", p + ".jpg", "d.raw"),
                    "ImageMagick": [IM, p + ".jpg", "-colors", "256", "d.miff"]},
             target=("peer", "djpeg", 1.05)),
        dict(name="JPEG grey decode", qz=["convert $p-grey.jpg d.i"], inproc="jpeg grey read",
             peers={"djpeg": ["djpeg", "-pnm", "-outfile", "d.pgm", p + "-grey.jpg"],
                    "Pillow": pil("decode", p + "-grey.jpg", "d.raw"), "ImageMagick": [IM, p + "-grey.jpg", "d.miff"],
                    "vips": ["vips", "copy", p + "-grey.jpg", "d.v"]},
             target=("peer", "djpeg", 1.05)),
        # ---- formats: write from native -------------------------------------------------------
        dict(name="GIF encode", qz=["convert $p.i e.gif"], inproc="gif write",
             peers={"Pillow": pil("encode", p + ".i", "e.gif"), "ImageMagick": [IM, p + ".miff", "e.gif"],
                    "vips": ["vips", "copy", p + ".v", "e.gif"]},
             target=("ratio", 1.0)),
        dict(name="BMP encode", qz=["convert $p.i e.bmp"], inproc="bmp write",
             peers={"Pillow": pil("encode", p + ".i", "e.bmp"), "ImageMagick": [IM, p + ".miff", "e.bmp"]},
             target=("ratio", 1.0)),
        dict(name="PCX encode", qz=["convert $p.i e.pcx"], inproc="pcx write",
             peers={"Pillow": pil("encode", p + ".i", "e.pcx"), "ImageMagick": [IM, p + ".miff", "e.pcx"]},
             target=("ratio", 1.0)),
        dict(name="TIFF 8-bit encode", qz=["convert $p.i e.tif"], inproc="tiff8 write",
             peers={"Pillow": pil("encode", p + ".i", "e.tif"), "ImageMagick": [IM, p + ".miff", "e.tif"],
                    "vips": ["vips", "copy", p + ".v", "e.tif"]},
             target=("ratio", 1.0)),
        dict(name="TIFF 16-bit encode", qz=["convert $g.i e.tif"], inproc="tiff16 write",
             peers={"Pillow": pil("encode", g + ".i", "e.tif"), "ImageMagick": [IM, g + ".miff", "e.tif"],
                    "vips": ["vips", "copy", g + ".v", "e.tif"]},
             target=("ratio", 1.0)),
        dict(name="JPEG encode q75", qz=["convert $p.i e.jpg"], inproc="jpeg write",
             peers={"cjpeg": ["cjpeg", "-quality", "75", "-outfile", "e.jpg", p + ".bmp"],
                    "Pillow": pil("encode", p + ".i", "e.jpg", "75"),
                    "ImageMagick": [IM, p + ".miff", "-quality", "75", "e.jpg"],
                    "vips": ["vips", "copy", p + ".v", "e.jpg[Q=75]"]},
             target=("peer", "cjpeg", 1.05)),
        dict(name="native read + write", qz=["open $p.i", "save as $p n.i"], inproc="native copy",
             peers={"Pillow": pil("copy", p + ".i", "n.i"), "ImageMagick": [IM, p + ".miff", "n.miff"],
                    "vips": ["vips", "copy", p + ".v", "n.v"]},
             floor=["cp", p + ".i", "n.i"], target=("ratio", 1.0)),
        dict(name="TIFF read + write", qz=["convert $p.tif m.i", "convert m.i o.tif"], inproc="tiff8 read+write",
             peers={"tiffcp": ["tiffcp", p + ".tif", "o.tif"]},
             floor=["cp", p + ".tif", "o.tif"], target=("peer", "tiffcp", 2.0)),
    ]


# The geometric rows: QZ's plane routine against memcpy of the same plane in the process; the
# file-to-file form of the operation (a one-plane file in, a new file out, in the process)
# against vips doing the same from its own file format (process, start-up taken away); and, for
# the record, a batch run of open, the operation and save as.
GEOMETRY = [
    # name, processing_bench name, floor, memcpy limit, QZ macro operation, vips arguments
    ("scale 1/2", "scale 1/2", "memcpy", 3.0, "scale 1 2 1 2 $g", ["subsample", "{g}.v", "o.v", "2", "2"]),
    ("scale 2/1", "scale 2/1", "memcpy 2/1", 3.0, "scale 2 1 2 1 $g", ["zoom", "{g}.v", "o.v", "2", "2"]),
    ("rotate 90", "rotate 90", "memcpy", 3.0, "rotate 90 $g", ["rot", "{g}.v", "o.v", "d90"]),
    ("rotate 180", "rotate 180", "memcpy", 2.0, "rotate 180 $g", ["rot", "{g}.v", "o.v", "d180"]),
    ("rotate 270", "rotate 270", "memcpy", 3.0, "rotate 270 $g", ["rot", "{g}.v", "o.v", "d270"]),
    ("mirror", "mirror", "memcpy", 2.0, "mirror $g", ["flip", "{g}.v", "o.v", "horizontal"]),
    ("cut", "cut", "memcpy", 2.0, "cut $g 0 0 4095 4095", ["crop", "{g}.v", "o.v", "0", "0", "{side}", "{side}"]),
    ("greyscale", "greyscale", "memcpy", None, None, None),
]


class Bench:
    def __init__(self, args):
        self.build = pathlib.Path(args.build).resolve()
        self.runs = args.runs
        self.only = args.only
        self.no_inproc = args.no_inproc
        self.work = pathlib.Path(args.work or self.build / "bench-data").resolve()
        self.inputs = self.work / "inputs"
        self.results = {}

    # ---- inputs -------------------------------------------------------------------------------
    def make_inputs(self):
        self.inputs.mkdir(parents=True, exist_ok=True)
        stamp = self.inputs / ".made"
        generator = self.build / "bench_inputs"
        # Made once per generator build (a build without the generator uses what is there).
        if stamp.exists() and (not generator.exists() or stamp.stat().st_mtime >= generator.stat().st_mtime):
            return
        print("bench: making the inputs in", self.inputs, flush=True)
        subprocess.run([str(generator), str(self.inputs)], check=True)
        for base in ("photo4096", "photo1000", "photo8"):
            d = self.inputs
            subprocess.run(["cjpeg", "-quality", "90", "-outfile", str(d / (base + ".jpg")), str(d / (base + ".ppm"))],
                           check=True)
            subprocess.run(["cjpeg", "-quality", "90", "-grayscale", "-outfile", str(d / (base + "-grey.jpg")),
                            str(d / (base + "-grey.pgm"))], check=True)
            # The peers' own formats of the same pictures.
            subprocess.run([IM, str(d / (base + ".gif")), str(d / (base + ".miff"))], check=True)
            subprocess.run(["vips", "copy", str(d / (base + ".gif")), str(d / (base + ".v"))], check=True)
        for base in ("grey16-4096", "grey16-8"):
            subprocess.run([IM, str(self.inputs / (base + ".tif")), str(self.inputs / (base + ".miff"))], check=True)
            subprocess.run(["vips", "copy", str(self.inputs / (base + ".tif")), str(self.inputs / (base + ".v"))],
                           check=True)
        stamp.write_text("")

    # ---- whole processes ----------------------------------------------------------------------
    def command(self, template, big, name):
        """The argument list of a command template on the big or the small input."""
        subst = {"{p}": "photo4096" if big else "photo8", "{g}": "grey16-4096" if big else "grey16-8",
                 "{side}": "4096" if big else "8"}

        def fill(a):
            for k, v in subst.items():
                a = a.replace(k, v)
            return a

        if template[0] == "qz":
            lines = [fill(l.replace("$p", "{p}").replace("$g", "{g}")) for l in template[1]]
            mac = self.run_dir / ("%s-%s.mac" % (name, "big" if big else "small"))
            mac.write_text("".join(l + "\r\n" for l in lines))
            return [str(self.build / "qz"), "--batch", mac.name]
        return [fill(a) for a in template]

    def hyperfine(self, argv, runs=None, prepare=None):
        """Median seconds of a command (hyperfine, no shell); prepare runs before each run, untimed."""
        runs = runs or self.runs
        with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
            out = f.name
        cmd = ["hyperfine", "-N", "--warmup", "2", "--runs", str(runs), "--export-json", out]
        if prepare:
            cmd += ["--prepare", " ".join(shlex_quote(a) for a in prepare)]
        cmd += ["--", " ".join(shlex_quote(a) for a in argv)]
        r = subprocess.run(cmd, cwd=self.run_dir, capture_output=True, text=True)
        if r.returncode != 0:
            print("bench: failed:", " ".join(argv), r.stderr[-400:], file=sys.stderr)
            return None
        data = json.load(open(out))
        os.unlink(out)
        return statistics.median(data["results"][0]["times"])

    def peak_rss(self, argv):
        """Maximum resident set size in MB (GNU time)."""
        r = subprocess.run(["/usr/bin/time", "-f", "%M", "--"] + argv, cwd=self.run_dir, capture_output=True, text=True)
        try:
            return int(r.stderr.strip().splitlines()[-1]) / 1024
        except (ValueError, IndexError):
            return None

    def process_row(self, template, name):
        """(net median ms, start-up ms, peak RSS MB) of a command on the big input."""
        prepare = None
        if template[0] == "qz":
            # "save as" asks before it replaces a file, which a batch run cannot answer.
            saved = [l.split()[-1] for l in template[1] if l.startswith("save as")]
            prepare = ["rm", "-f"] + saved if saved else None
        big = self.hyperfine(self.command(template, True, name), prepare=prepare)
        small = self.hyperfine(self.command(template, False, name), prepare=prepare)
        if big is None or small is None:
            return None
        if prepare:
            subprocess.run(prepare, cwd=self.run_dir)
        rss = self.peak_rss(self.command(template, True, name))
        return {"net": (big - small) * 1000, "total": big * 1000, "startup": small * 1000, "rss": rss}

    def link_inputs(self):
        # Outputs go to memory (tmpfs) where there is one, for QZ and the peers alike: the rows
        # time the codecs, not the disk (and QZ's durable replace, whose fsync is then free).
        shm = pathlib.Path("/dev/shm")
        if shm.is_dir() and os.access(shm, os.W_OK):
            self.run_dir = pathlib.Path(tempfile.mkdtemp(prefix="qz-bench-", dir=shm))
        else:
            self.run_dir = self.work / "run"
            if self.run_dir.exists():
                shutil.rmtree(self.run_dir)
            self.run_dir.mkdir(parents=True)
        for f in self.inputs.iterdir():
            if not f.name.startswith("."):
                os.symlink(f, self.run_dir / f.name)

    # ---- in the process -----------------------------------------------------------------------
    def google_benchmark(self, program, env=None):
        """name -> median ms of a Google Benchmark program."""
        out = self.work / (program + ".json")
        if self.no_inproc:
            return {}
        # Scratch files of the programs go to the same memory file system as the outputs.
        e = dict(os.environ, QZ_VIDEO="headless", QZ_BENCH_INPUTS=str(self.inputs), QZ_BENCH_OUTPUTS=str(self.run_dir),
                 TMPDIR=str(self.run_dir), GLIBC_TUNABLES="glibc.malloc.hugetlb=1")
        e.update(env or {})
        exe = self.build / program
        if not exe.exists():
            return {}
        subprocess.run([str(exe), "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                        "--benchmark_out=" + str(out), "--benchmark_out_format=json"], env=e, check=True,
                       stdout=subprocess.DEVNULL)
        data = json.load(open(out))
        times = {}
        for b in data["benchmarks"]:
            if b.get("aggregate_name") == "median":
                name = b["run_name"]
                # "name/min_time:0.500/real_time" is the row "name"; "bm_x/255" keeps its argument.
                name = name.split("/min_time")[0].split("/real_time")[0]
                times[name] = b["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
            if "frames/s" in b and b.get("aggregate_name") == "median":
                times[b["run_name"] + " frames/s"] = b["frames/s"]
        return times

    def run(self):
        self.make_inputs()
        self.link_inputs()
        inproc = self.google_benchmark("bench_formats")
        processing = self.google_benchmark("bench_processing")
        display = self.google_benchmark("bench_display")
        display.update(self.google_benchmark("bench_stacks"))
        lines = []
        for row in rows():
            if self.only and self.only.lower() not in row["name"].lower():
                continue
            print("bench:", row["name"], flush=True)
            r = {"name": row["name"], "target": row["target"], "peers": {}}
            if row.get("qz"):
                r["qz"] = self.process_row(("qz", row["qz"]), "qz")
            r["inproc"] = inproc.get(row.get("inproc"))
            if row.get("inproc") == "tiff8 read+write":
                a, b = inproc.get("tiff8 read"), inproc.get("tiff8 write")
                r["inproc"] = a + b if a and b else None
            for peer, template in row["peers"].items():
                r["peers"][peer] = self.process_row(template, peer.replace(" ", ""))
            if row.get("floor"):
                r["floor"] = self.process_row(row["floor"], "floor")
            lines.append(r)
        geometry = []
        if not self.only or "geometry" in self.only:
            for name, bench_name, floor, limit, op, vips in GEOMETRY:
                print("bench:", name, flush=True)
                g = {"name": name, "limit": limit, "qz": processing.get(bench_name), "floor": floor,
                     "memcpy": processing.get(floor), "file": inproc.get("file " + name)}
                if op:
                    g["qz_process"] = self.process_row(("qz", ["open $g.i", op, "save as $g.01 o.i"]), "qzop")
                    g["vips"] = self.process_row(["vips"] + vips, "vips")
                geometry.append(g)
        other = self.other_rows(inproc, display)
        write_results(self, lines, geometry, other)
        shutil.rmtree(self.run_dir, ignore_errors=True)

    def other_rows(self, inproc, display):
        """Stack pass, movie, display and start-up rows."""
        out = {}
        if self.only and "other" not in self.only:
            return out
        print("bench: start-up, stack, display", flush=True)
        empty = self.run_dir / "empty.mac"
        empty.write_text("")
        out["startup_qz"] = self.hyperfine([str(self.build / "qz"), "--batch", "empty.mac"], runs=max(self.runs, 20))
        qz32 = [str(self.build / "qz.32"), "\x1aQqz", "0", "empty.mac"]
        env_cmd = ["env", "QZ_VIDEO=headless", "QZ_BATCH=1", "QZ_DEFINES="] + qz32
        out["startup_qz32"] = self.hyperfine(env_cmd, runs=max(self.runs, 20))
        out["startup_env"] = self.hyperfine(["env", "true"], runs=max(self.runs, 20))
        out["startup_rss"] = self.peak_rss([str(self.build / "qz"), "--batch", "empty.mac"])
        out["djpeg_startup"] = self.hyperfine(["djpeg", "-outfile", "/dev/null", "photo8.jpg"], runs=max(self.runs, 20))
        out["stack"] = inproc.get("stack mirror")
        big = self.hyperfine(["cp", "stack512.i", "s.i"])
        small = self.hyperfine(["cp", "stack8.i", "s.i"])
        out["cp_stack"] = (big - small) * 1000 if big and small else None
        # The max projection of the same stack, saved (a batch run's result file goes with it
        # otherwise), each tool's start-up taken away by the 8 x 8 stack of 2 frames.
        for size in ("512", "8"):
            (self.run_dir / ("project%s.mac" % size)).write_text(
                "open stack%s.i\r\nproject stack%s max\r\nsave as stack%s.01 p.i\r\n" % (size, size, size))
        big = self.hyperfine([str(self.build / "qz"), "--batch", "project512.mac"])
        small = self.hyperfine([str(self.build / "qz"), "--batch", "project8.mac"])
        out["project_qz"] = (big - small) * 1000 if big and small else None
        peer = [PY, str(ROOT / "bench" / "numpy_peer.py"), "max"]
        big = self.hyperfine(peer + ["stack512.i", "p.raw"])
        small = self.hyperfine(peer + ["stack8.i", "p.raw"])
        out["project_numpy"] = (big - small) * 1000 if big and small else None
        out["display"] = display
        return out


def shlex_quote(a):
    import shlex
    return shlex.quote(a)


def machine():
    cpu = "unknown"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return "%s, %d cores, Linux %s, %s" % (cpu, os.cpu_count(), platform.release(),
                                           datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"))


def fmt(v, digits=1):
    return "—" if v is None else ("%.*f" % (digits, v))


def net(r):
    return None if not r else r["net"]


def write_results(bench, lines, geometry, other):
    md = ["# Benchmark results", "",
          "Machine: " + machine() + ".", "",
          "Times are medians in milliseconds of %d runs after 2 warm-up runs (hyperfine), with each tool's "
          "start-up (the same command on an 8 x 8 input) taken away; inputs are 4096 x 4096, 8-bit, "
          "photo-like, 256 colours (16-bit grey for the 16-bit rows). \"in-process\" is the converter routine "
          "timed by Google Benchmark (median of 5 repetitions). The ratio is QZ (whole process) over the "
          "fastest peer, or over the peer the target names. Peak RSS is the maximum resident set of the "
          "4096 x 4096 command in MB (GNU time). The machine is shared: figures are noisy by some per cent."
          % bench.runs, ""]
    md += ["## Formats", "",
           "| row | QZ | QZ in-process | peers | floor | ratio | target | met | peak RSS QZ / lowest peer |",
           "|---|---|---|---|---|---|---|---|---|"]
    for r in lines:
        q = net(r.get("qz"))
        peers = {k: v for k, v in r["peers"].items() if v}
        peer_text = ", ".join("%s %s" % (k, fmt(v["net"])) for k, v in peers.items()) or "—"
        t = r["target"]
        if t[0] == "ratio":
            best = min(peers.items(), key=lambda kv: kv[1]["net"]) if peers else None
            against, limit = (best[0] if best else None), t[1]
        else:
            against, limit = t[1], t[2]
        base = peers.get(against, {}).get("net") if against else None
        ratio = q / base if q is not None and base else None
        target = "≤ %.2f × %s" % (limit, against if t[0] == "peer" else "fastest")
        met = "—" if ratio is None else ("yes" if ratio <= limit else "**no**")
        rss_q = r.get("qz", {}).get("rss") if r.get("qz") else None
        rss_p = [v["rss"] for v in peers.values() if v.get("rss")]
        rss_low = min(rss_p) if rss_p else None
        rss_text = "%s / %s%s" % (fmt(rss_q), fmt(rss_low),
                                  "" if rss_q is None or rss_low is None or rss_q <= rss_low else " **over**")
        floor = net(r.get("floor"))
        md.append("| %s | %s | %s | %s | %s | %s (%s) | %s | %s | %s |" % (
            r["name"], fmt(q), fmt(r.get("inproc")), peer_text, fmt(floor) if floor is not None else "—",
            fmt(ratio, 2), against or "—", target, met, rss_text))
    if geometry:
        md += ["", "## Geometric operations (16-bit plane, 4096 x 4096)", "",
               "The plane routine (Google Benchmark, in the process) against a memcpy of the same 32 MiB in the "
               "same run (of the 128 MiB result for the 2/1 scale, which writes four times the pixels). "
               "\"file to file\" is the same operation from a one-plane native file to a new one (read, "
               "operation, write, in the process), against vips doing it from its own file format, start-up "
               "taken away. \"batch\" is `qz --batch` with open, the operation and save as (which also maps "
               "the image to the screen's palette and draws it twice), for the record.", "",
               "| operation | plane routine | memcpy | ratio | target | met | file to file | vips | ahead of vips | batch |",
               "|---|---|---|---|---|---|---|---|---|---|"]
        for g in geometry:
            ratio = g["qz"] / g["memcpy"] if g.get("qz") and g.get("memcpy") else None
            f, vp = g.get("file"), net(g.get("vips"))
            ahead = "—" if f is None or vp is None else ("yes" if f < vp else "**no**")
            target = "—" if g["limit"] is None else "≤ %.0f × %s" % (g["limit"], g["floor"])
            met = "—" if ratio is None or g["limit"] is None else ("yes" if ratio <= g["limit"] else "**no**")
            md.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                g["name"], fmt(g.get("qz")), fmt(g.get("memcpy")), fmt(ratio, 2), target, met, fmt(f), fmt(vp), ahead,
                fmt(net(g.get("qz_process")))))
    if other:
        md += ["", "## Start-up, stacks, display", "", "| row | QZ | against | target | met |", "|---|---|---|---|---|"]
        s = other.get("startup_qz")
        env0 = other.get("startup_env") or 0
        if s:
            md.append("| start-up of `qz --batch` with an empty macro | %s ms (peak RSS %s MB) | djpeg %s ms | ≤ 5 ms | %s |" % (
                fmt(s * 1000), fmt(other.get("startup_rss")), fmt((other.get("djpeg_startup") or 0) * 1000),
                "yes" if s * 1000 <= 5 else "**no**"))
        s32 = other.get("startup_qz32")
        if s32:
            md.append("| start-up of qz.32 alone (through `env`, whose own %s ms are taken away) | %s ms | | | |" % (
                fmt(env0 * 1000), fmt((s32 - env0) * 1000)))
        d = other.get("display") or {}
        st, cp = other.get("stack"), other.get("cp_stack")
        if st or cp:
            ratio = st / cp if st and cp else None
            md.append("| stack pass (mirror of a photo-like stack, 100 frames of 512 x 512, 8-bit) | %s ms | cp %s ms (ratio %s) | ≤ 1.5 × cp | %s |" % (
                fmt(st), fmt(cp), fmt(ratio, 2), "—" if ratio is None else ("yes" if ratio <= 1.5 else "**no**")))
        pq, pn = other.get("project_qz"), other.get("project_numpy")
        if pq or pn:
            md.append("| projection (`project stack max`, 100 frames of 512 x 512, 8-bit) | %s ms | numpy %s ms, cp %s ms | | |" % (
                fmt(pq), fmt(pn), fmt(cp)))
        for bits in ("255", "4095"):
            st, cp = d.get("bm_mirror_stack/" + bits), d.get("bm_cp/" + bits)
            if st and cp:
                md.append("| stack pass, bench_stacks (mirror, 100 frames of 512 x 512, max value %s) | %s ms | cp %s ms (ratio %.2f) | ≤ 1.5 × cp | %s |" % (
                    bits, fmt(st), fmt(cp), st / cp, "yes" if st / cp <= 1.5 else "**no**"))
        for bits in ("255", "4095"):
            fps = d.get("bm_movie/%s/iterations:10 frames/s" % bits)
            if fps:
                md.append("| movie, 100 frames of 512 x 512, max value %s (headless, delay 0) | %s frames/s | | ≥ 200 frames/s | %s |" % (
                    bits, fmt(fps, 0), "yes" if fps >= 200 else "**no**"))
        for key, label in (("show_image 1024x768", "`show_image` of a 1024 x 768 image (headless)"),
                           ("palette change 8 images", "a palette change redrawing 8 images (headless)")):
            if key in d:
                md.append("| %s | %s ms | | | |" % (label, fmt(d[key], 2)))
    notes = ROOT / "bench" / "notes.md"
    if notes.exists():
        md += ["", notes.read_text().rstrip()]
    out = pathlib.Path(bench.out)
    out.write_text("\n".join(md) + "\n")
    print("bench: wrote", out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--only", default="")
    ap.add_argument("--work", default="")
    ap.add_argument("--out", default=str(ROOT / "bench" / "results.md"))
    ap.add_argument("--no-inproc", action="store_true", help="skip the in-process programs (quick looks)")
    args = ap.parse_args()
    for tool in ("hyperfine", "vips", IM, "cjpeg", "djpeg", "tiffcp", "gif2rgb", "/usr/bin/time"):
        if not shutil.which(tool):
            raise SystemExit("bench: %s is missing (scripts/install-deps bench installs it)" % tool)
    b = Bench(args)
    b.out = args.out
    b.run()


if __name__ == "__main__":
    main()
