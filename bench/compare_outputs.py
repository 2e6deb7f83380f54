"""Proof that a change to the codecs leaves every output byte as it was: runs each reader and
writer of two builds (the reference, typically the commit before the change, and the build under
test) on the same set of inputs and compares what they write, byte for byte, and what they
return.

usage: compare_outputs.py REFERENCE_BUILD BUILD [--keep DIR] [--large] [--corpus DIR]

The inputs are made here with Pillow, ImageMagick and tiffcp (odd and tiny sizes, 4- and 8-bit
BMP, 1- and 8-bit PCX, interlaced GIF, multi-page, 16-bit, Motorola-order and many-strip TIFF,
colour and grey JPEG, files cut short), with bench_inputs when the build has it (its 4096 x 4096
pictures too with --large), and from the native files that the reference build's readers make
(8- and 16-bit, with and without a palette, stacks). Every native file also goes through
`qz --batch` (open, mirror, the quarter turns, save as), which reads and writes the native format,
and through every operation, from file to file ("stack" on) and in memory.

Damaged files go through the readers as well: every small input cut at a row of lengths and
with bytes of its head overwritten, and, with --corpus, the seed corpora of the fuzz targets
(DIR/gif, DIR/tiff, ... as make_corpus writes them). A conversion's result is its return code,
what it printed and the text of the message box it showed, each compared as well as the files.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

ENV = dict(os.environ, QZ_VIDEO="headless", QZ_SCRIPT="/dev/null")
ENV.pop("QZ_FAULT", None)
ENV.pop("DISPLAY", None)

# Corpus folders of the fuzz targets and the extension of their files here.
CORPUS = {"gif": ".gif", "bmp": ".bmp", "pcx": ".pcx", "tiff": ".tif", "jpeg": ".jpg", "ascii": ".asc", "native": ".i"}
# Inputs up to this size are damaged in every way below; the lengths they are cut at.
DAMAGE_LIMIT = 64 * 1024
CUTS = (0, 1, 2, 7, 8, 13, 14, 20, 54, 100, 128, 129, 800, 1796, 1797)


def picture(w, h, mode="P", colours=256, seed=1):
    im = Image.new(mode, (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            v = ((x * 7 + y * 13 + seed) ^ (x * y)) % colours
            if (x // 5 + y // 3) % 4 == 0:
                v = (x // 5) % colours  # runs for the run-length coders
            px[x, y] = v if mode != "I;16" else v * 257 + x
    if mode == "P":
        im.putpalette(bytes((i * 3 + seed) % 256 for i in range(768)))
    return im


def make_inputs(d, build, large=False):
    sizes = [(1, 1), (3, 5), (17, 1), (1, 9), (64, 64), (257, 31), (1001, 7)]
    for w, h in sizes:
        base = d / ("p%dx%d" % (w, h))
        im = picture(w, h)
        im.save(str(base) + ".bmp")
        im.save(str(base) + ".pcx")
        im.save(str(base) + ".gif")
        im.save(str(base) + "i.gif", interlace=True)
        im.save(str(base) + ".tif")
        im.convert("RGB").save(str(base) + ".jpg", quality=85)
        im.convert("L").save(str(base) + "-grey.jpg")
        im.convert("L").save(str(base) + "-grey.tif")
        picture(w, h, "I;16").save(str(base) + "-16.tif")
        picture(w, h, "1").save(str(base) + "-1.pcx")
    # A 16-colour BMP (4 bits per pixel) through ImageMagick, which writes that depth.
    for w, h in [(5, 3), (64, 9), (1001, 2)]:
        src = d / ("q%dx%d.gif" % (w, h))
        picture(w, h, colours=16).save(str(src))
        subprocess.run(["/usr/bin/convert", str(src), "-colors", "16", "BMP3:" + str(d / ("q%dx%d-4.bmp" % (w, h))),],
                       check=False, capture_output=True)
    # Multi-page TIFF, 8-bit pages then a 16-bit one of another size.
    pages = [picture(40, 30, seed=s) for s in (1, 2)] + [picture(20, 50, "I;16")]
    pages[0].save(str(d / "multi.tif"), save_all=True, append_images=pages[1:])
    # Motorola byte order, and strips of a few rows (tiffcp).
    for name in ("multi.tif", "p257x31-16.tif", "p257x31.tif"):
        stem = name[:-4]
        subprocess.run(["tiffcp", "-B", str(d / name), str(d / (stem + "-be.tif"))], check=True)
        subprocess.run(["tiffcp", "-r", "3", str(d / name), str(d / (stem + "-r3.tif"))], check=True)
    # Damaged files: cut short.
    for name in ("p257x31.bmp", "p257x31.pcx", "p257x31.gif", "p257x31.tif", "p257x31.jpg"):
        data = (d / name).read_bytes()
        (d / ("cut-" + name)).write_bytes(data[: len(data) * 2 // 3])
    gen = build / "bench_inputs"
    if gen.exists():
        sub = d / "bench"
        sub.mkdir()
        subprocess.run([str(gen), str(sub)], check=True)
        for f in sub.iterdir():
            wanted = ("photo1000", "photo8", "grey16-8", "stack8") + (("photo4096", "grey16-4096", "stack512") if large else ())
            if f.name.startswith(wanted) and f.suffix in (
                    ".gif", ".bmp", ".pcx", ".tif", ".i"):
                shutil.move(str(f), d / f.name)
        shutil.rmtree(sub)


def add_corpus(d, corpus):
    """The seeds of the fuzz targets, named after their folder."""
    for target, ext in CORPUS.items():
        folder = corpus / target
        if folder.is_dir():
            for f in sorted(folder.iterdir()):
                if f.is_file():
                    shutil.copy(f, d / ("z-%s-%s%s" % (target, f.name[:24], ext)))


def add_damaged(d):
    """Every small input cut short at a row of lengths (and at a half, a third and one byte
    short), and with a byte of its head or of its middle overwritten, as a damaged disk or a
    hostile file gives them."""
    for f in sorted(d.iterdir()):
        if f.suffix not in READERS and f.suffix != ".i" or not f.is_file():
            continue
        data = f.read_bytes()
        if len(data) > DAMAGE_LIMIT:
            continue
        stem = f.name[: -len(f.suffix)]
        cuts = sorted(set(c for c in CUTS + (len(data) // 2, len(data) // 3, len(data) - 1) if 0 <= c < len(data)))
        for c in cuts:
            (d / ("x-%s-cut%d%s" % (stem, c, f.suffix))).write_bytes(data[:c])
        for i, at in enumerate(sorted(set((3, 10, 17, 26, 65, 66, len(data) // 2)))):
            if at < len(data):
                b = bytearray(data)
                b[at] ^= 0xA5 if i % 2 else 0xFF
                (d / ("x-%s-byte%d%s" % (stem, at, f.suffix))).write_bytes(bytes(b))


READERS = {".gif": "read-gif", ".bmp": "read-bmp", ".pcx": "read-pcx", ".tif": "read-tiff", ".jpg": "read-jpeg",
           ".asc": "read-ascii"}
WRITERS = [("write-gif", ".gif"), ("write-bmp", ".bmp"), ("write-pcx", ".pcx"), ("write-tiff", ".tif"),
           ("write-jpeg", ".jpg"), ("write-ascii", ".asc")]


def native_size(path):
    """Width and height of a native file (header words 3 and 4, little-endian)."""
    b = path.read_bytes()[6:10]
    return b[0] | b[1] << 8, b[2] | b[3] << 8


def run(build, args, cwd):
    """Return code, output (without the memory figures) and the text of the message box shown."""
    script, dump = cwd / "conv_script.txt", cwd / "conv_dump.txt"
    script.write_text("dump conv_dump.txt\n" + "key Esc\n" * 8)
    if dump.exists():
        dump.unlink()
    env = dict(ENV, QZ_SCRIPT=str(script), QZ_CLOCK="2026-01-02 03:04:05")
    r = subprocess.run([str(build / "qzconv")] + args, cwd=cwd, env=env, capture_output=True, text=True, timeout=120)
    box = dump.read_text(encoding="utf-8", errors="replace") if dump.exists() else ""
    return r.returncode, r.stdout.split(" blocks")[0], r.stderr, box


def batch(build, lines, cwd):
    (cwd / "job.mac").write_text("".join(l + "\r\n" for l in lines))
    r = subprocess.run([str(build / "qz"), "--batch", "job.mac"], cwd=cwd, env=ENV, capture_output=True, text=True,
                       timeout=120)
    return r.returncode, r.stdout + r.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("reference")
    ap.add_argument("build")
    ap.add_argument("--keep", default="")
    ap.add_argument("--large", action="store_true", help="also the 4096 x 4096 benchmark inputs")
    ap.add_argument("--corpus", default="", help="the seed corpora of make_corpus")
    a = ap.parse_args()
    ref, new = pathlib.Path(a.reference).resolve(), pathlib.Path(a.build).resolve()
    top = pathlib.Path(a.keep or tempfile.mkdtemp(prefix="qz-compare-"))
    inputs = top / "inputs"
    inputs.mkdir(parents=True, exist_ok=True)
    make_inputs(inputs, new, a.large)
    if a.corpus:
        add_corpus(inputs, pathlib.Path(a.corpus))
    add_damaged(inputs)
    dirs = {}
    for tag in ("ref", "new"):
        dirs[tag] = top / tag
        if dirs[tag].exists():
            shutil.rmtree(dirs[tag])
        shutil.copytree(inputs, dirs[tag])
    differences, compared, files, messages = [], 0, 0, 0

    def drop(names):
        """Removes outputs once compared, so that a run with --large holds a few of them at a time
        instead of every one (about 16 GB)."""
        if not a.keep:
            for n in names:
                for tag in dirs:
                    (dirs[tag] / n).unlink(missing_ok=True)

    def check(what, r_ref, r_new, names, keep=False):
        nonlocal compared, files, messages
        compared += 1
        if r_ref != r_new:
            differences.append("%s: result %s vs %s" % (what, r_ref, r_new))
        if r_ref[-1]:
            messages += 1
        for n in names:
            fr, fn = dirs["ref"] / n, dirs["new"] / n
            files += fr.exists()
            if fr.exists() != fn.exists() or (fr.exists() and fr.read_bytes() != fn.read_bytes()):
                differences.append("%s: %s differs" % (what, n))
        if not keep:
            drop(names)

    # Readers of every foreign file, then the writers of every native file (those that came
    # with the inputs and those the readers made).
    for f in sorted(inputs.iterdir()):
        op = READERS.get(f.suffix)
        if op:
            out = f.stem + f.suffix[1:] + ".i"
            check("%s %s" % (op, f.name), run(ref, [op, f.name, out], dirs["ref"]),
                  run(new, [op, f.name, out], dirs["new"]), [out], keep=True)
    natives = sorted(p.name for p in dirs["ref"].glob("*.i"))
    for n in natives:
        for op, ext in WRITERS:
            out = "w-" + pathlib.Path(n).stem + ext
            check("%s %s" % (op, n), run(ref, [op, n, out], dirs["ref"]), run(new, [op, n, out], dirs["new"]), [out])
        # Damaged natives and the natives of damaged or corpus inputs go through the writers
        # only.
        if n.startswith(("x-", "z-")):
            drop([n])
            continue
        stem = pathlib.Path(n).stem
        # Each result is the copy stem.01 until it is saved under its own name.
        lines = ["open " + n, "mirror " + stem, "save as %s.01 m-%s" % (stem, n), "rotate 270 " + stem,
                 "save as %s.01 r-%s" % (stem, n), "rotate 90 " + stem, "save as %s.01 q-%s" % (stem, n),
                 "save as %s s-%s" % (stem, n)]
        outs = [p + n for p in ("s-", "m-", "r-", "q-")]
        r_ref, r_new = batch(ref, lines, dirs["ref"]), batch(new, lines, dirs["new"])
        for o in outs:
            if not (dirs["new"] / o).exists():
                differences.append("batch %s: %s was not written by either build" % (n, o))
        check("batch " + n, r_ref, r_new, outs)
        # The same file through the stack passes (file to file), one batch run each, so that the
        # results of the large inputs do not add up in the memory budget.
        # Then every operation again on the image in memory ("stack" off).
        passes = [("scale 2 1 2 1 ", "a-"), ("scale 1 2 1 2 ", "b-"), ("scale 3 4 2 3 ", "c-"), ("rotate 180 ", "d-"),
                  ("mirror ", "e-"), ("rotate 90 ", "f-"), ("cut %s %d 0 %d %d", "g-"), ("greyscale ", "h-"),
                  ("zoom %s %d 0 %d %d", "i-"), ("paste %s %s %d 0 o", "j-"), ("scale 5 2 5 2 ", "k-")]
        for (op, prefix), place in [(p, "set stack") for p in passes] + [(p, "") for p in passes]:
            if place == "":
                prefix = "mem-" + prefix
            if op.startswith(("cut", "zoom")):
                w, h = native_size(dirs["ref"] / n)
                op = op % ((stem, 1, w - 2, h // 2) if w > 2 else (stem, 0, w - 1, h // 2))
            elif op.startswith("paste"):
                op = op % (stem, stem, 1 if native_size(dirs["ref"] / n)[0] > 1 else 0)
            else:
                op += stem
            lines = ([place] if place else []) + ["open " + n, op, "save as %s.01 %s%s" % (stem, prefix, n)]
            out = prefix + n
            r_ref, r_new = batch(ref, lines, dirs["ref"]), batch(new, lines, dirs["new"])
            if not (dirs["new"] / out).exists():
                differences.append("stack pass %s %s: %s was not written by either build" % (op, n, out))
            check("stack pass %s %s" % (op, n), r_ref, r_new, [out])
        # This native is done with: the inputs folder keeps the originals.
        drop([n])
    print("compare_outputs: %d inputs, %d conversions and batch runs compared (%d output files and %d messages "
          "byte for byte), %d differences" % (sum(1 for _ in inputs.iterdir()), compared, files, messages,
                                               len(differences)))
    for d in differences:
        print("  " + d)
    if not a.keep:
        shutil.rmtree(top, ignore_errors=True)
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
