"""Foreign -> foreign conversions and foreign saves of images held in memory, byte for byte
between two builds: every input of compare_outputs (plus PNG and ASCII inputs) converted to every
other foreign type with `convert`, and opened, mirrored (a result in memory) and saved as every
foreign type, and opened and saved as every foreign type unchanged.

usage: compare_pairs.py REFERENCE_BUILD BUILD [--large]
"""
import concurrent.futures
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import compare_outputs as co  # noqa: E402
from PIL import Image  # noqa: E402

FOREIGN = [".gif", ".bmp", ".pcx", ".tif", ".jpg", ".asc", ".png"]


def batch(build, lines, cwd):
    (cwd / "job.mac").write_text("".join(l + "\r\n" for l in lines))
    r = subprocess.run([str(build / "qz"), "--batch", "job.mac"], cwd=cwd, env=co.ENV, capture_output=True,
                       text=True, timeout=300)
    return r.returncode, r.stdout + r.stderr


def main():
    ref, new = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    large = "--large" in sys.argv
    top = pathlib.Path(tempfile.mkdtemp(prefix="qz-pairs-"))
    inputs = top / "inputs"
    inputs.mkdir()
    co.make_inputs(inputs, new, large)
    for w, h in [(1, 1), (3, 5), (64, 64), (257, 31)]:
        base = inputs / ("n%dx%d" % (w, h))
        im = co.picture(w, h)
        im.save(str(base) + "-pal.png")
        im.convert("L").save(str(base) + "-grey.png")
        im.convert("RGB").save(str(base) + "-rgb.png")
        co.picture(w, h, "I;16").save(str(base) + "-16.png")
    # ASCII inputs: the reference build's writer on a few natives made by its readers.
    for src in ("p64x64.gif", "p257x31-16.tif", "p3x5.bmp"):
        r = batch(ref, ["convert %s %s" % (src, pathlib.Path(src).stem + "-a.i")], inputs)
        if r[0] == 0:
            batch(ref, ["convert %s %s" % (pathlib.Path(src).stem + "-a.i", pathlib.Path(src).stem + "-a.asc")],
                  inputs)
            (inputs / (pathlib.Path(src).stem + "-a.i")).unlink()
    co.add_damaged(inputs)
    files = sorted(f for f in inputs.iterdir() if f.suffix in FOREIGN or f.suffix == ".i")
    jobs = []
    for f in files:
        if f.suffix in FOREIGN:
            for ext in FOREIGN:
                if ext != f.suffix:
                    jobs.append(("convert", f.name, ["convert %s out-%s%s" % (f.name, f.stem, ext)],
                                 ["out-%s%s" % (f.stem, ext)]))
        if f.name.startswith(("x-", "z-")):
            continue
        stem = f.stem
        lines = ["open " + f.name, "mirror " + stem]
        outs = []
        for ext in FOREIGN:
            lines.append("save as %s.01 mem-%s%s" % (stem, f.name, ext))
            outs.append("mem-%s%s" % (f.name, ext))
        jobs.append(("save", f.name, lines, outs))
        # Opened and saved as it is: written from the file the image is backed by.
        lines = ["open " + f.name]
        outs = []
        for ext in FOREIGN:
            lines.append("save as %s same-%s%s" % (stem, f.name, ext))
            outs.append("same-%s%s" % (f.name, ext))
        jobs.append(("save unchanged", f.name, lines, outs))

    def one(k, job):
        kind, name, lines, outs = job
        results = []
        for tag, build in (("ref", ref), ("new", new)):
            d = top / ("%s-%d" % (tag, k))
            d.mkdir()
            shutil.copy(inputs / name, d / name)
            r = batch(build, lines, d)
            data = {o: (d / o).read_bytes() if (d / o).exists() else None for o in outs}
            left = sorted(p.name for p in d.iterdir() if p.name not in outs and p.name not in (name, "job.mac"))
            results.append((r, data, left))
            shutil.rmtree(d)
        diffs = []
        if results[0][0] != results[1][0]:
            diffs.append("%s %s: result %s vs %s" % (kind, name, results[0][0], results[1][0]))
        for o in outs:
            if results[0][1][o] != results[1][1][o]:
                diffs.append("%s %s: %s differs" % (kind, name, o))
        if results[0][2] != results[1][2]:
            diffs.append("%s %s: files left %s vs %s" % (kind, name, results[0][2], results[1][2]))
        written = sum(1 for o in outs if results[0][1][o] is not None)
        return diffs, written, kind

    differences, written = [], 0
    by_kind = {}
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for diffs, n, kind in pool.map(lambda kj: one(*kj), enumerate(jobs)):
            differences += diffs
            written += n
            by_kind[kind] = by_kind.get(kind, 0) + n
    print("outputs by kind:", by_kind)
    print("compare_pairs: %d inputs, %d batch runs per build, %d output files compared, %d differences" %
          (len(files), len(jobs), written, len(differences)))
    for d in differences:
        print("  " + d)
    shutil.rmtree(top, ignore_errors=True)
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
