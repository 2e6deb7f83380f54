"""The inputs of the whole-process rows, written by the peer tools and never by QZ.

`peer_inputs.py DIR SIDE...` makes, for every side S, photo-like pictures (the same on every
run) and writes them in every format the rows read:

  pS.*   256 colours (a 6 x 7 x 6 colour cube and four greys, dithered)
         pS.gif pS.bmp pS.pcx pS.png   Pillow
         pS.ppm                        the same picture in RGB (numpy), the input of cjpeg
         pS.jpg                        cjpeg -quality 90 from pS.ppm
         pS.i                          the native file, written here byte by byte
         pS.miff                       ImageMagick from pS.png (palette kept)
         pS.v                          vips from pS.ppm (three bands: what QZ's JPEG writer codes)
         (pS.jpg is cjpeg's coding of pS.ppm, so the JPEG decode rows read the same picture)
  gS.*   8-bit grey
         gS.pgm gS.raw                 numpy
         gS.tif                        Pillow, then tiffcp (libtiff's own strips of 8 KiB)
         gS.png                        Pillow
         gS.jpg                        cjpeg -grayscale -quality 90 from gS.pgm
         gS.i                          the native file
         gS.miff gS.v                  ImageMagick from gS.tif, vips from gS.pgm (one band)
  wS.*   16-bit grey
         wS.raw                        numpy
         wS.tif                        Pillow (I;16), then tiffcp
         wS.i                          the native file
         wS.miff wS.v                  ImageMagick and vips from wS.tif (one band)
  stack512.i, stack8.i                 native stacks of 100 frames of 512 x 512 and 2 of 8 x 8
  folder/f000.gif ... f199.gif         200 GIF files of 512 x 512 (Pillow)

A file already there is kept (the pictures do not change between runs).
"""
import os
import pathlib
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

IM = "/usr/bin/convert"
HEADER = 1796
FRAME_HEADER = 1620
LEVELS = (6, 7, 6)


def palette():
    """The 256 entries: a 6 x 7 x 6 colour cube (252) and four greys."""
    entries = []
    for r in range(LEVELS[0]):
        for g in range(LEVELS[1]):
            for b in range(LEVELS[2]):
                entries.append((r * 255 // (LEVELS[0] - 1), g * 255 // (LEVELS[1] - 1), b * 255 // (LEVELS[2] - 1)))
    for k in range(256 - len(entries)):
        v = 64 + 42 * k
        entries.append((v, v, v))
    return np.array(entries, dtype=np.uint8)


def grain(x, y, seed):
    """A small integer hash of (x, y): the noise of the pictures, the same on every machine."""
    h = (x.astype(np.uint32) * np.uint32(0x9E3779B1)) ^ ((y.astype(np.uint32) + np.uint32(seed)) * np.uint32(0x85EBCA77))
    h ^= h >> np.uint32(15)
    h *= np.uint32(0x2C1B3C6D)
    h ^= h >> np.uint32(12)
    return h


def colour_band(side, y0, y1, seed=1, shift=(0, 0)):
    """Rows y0..y1-1 of the photo-like RGB picture: broad gradients, soft shapes, a little grain."""
    y, x = np.mgrid[y0:y1, 0:side]
    x = x + shift[0]
    y = y + shift[1]
    u = x.astype(np.float32) / side
    v = y.astype(np.float32) / side
    g = (grain(x, y, seed) & np.uint32(15)).astype(np.float32) - 7.5
    hills = np.sin(u * 7.1 + v * 3.3) * np.cos(v * 5.7 - u * 2.1)
    sky = 1.0 - v
    r = 110 + 90 * hills + 40 * u + g
    gr = 90 + 70 * np.sin(u * 4.3 - v * 6.1) + 60 * sky + g
    b = 70 + 120 * sky * sky + 30 * np.cos(u * 9.7) + g
    return np.clip(np.stack([r, gr, b], axis=-1), 0, 255).astype(np.uint8), x, y


def indices_of(rgb, x, y):
    """The colour-cube entry of every pixel, dithered by the grain."""
    d = (grain(x, y, 7) & np.uint32(255)).astype(np.float32) / 256.0
    out = np.zeros(rgb.shape[:2], dtype=np.int32)
    for c, levels in enumerate(LEVELS):
        level = np.minimum((rgb[..., c].astype(np.float32) * (levels - 1) / 255.0 + d).astype(np.int32), levels - 1)
        out = out * levels + level
    return out.astype(np.uint8)


def pictures(side, seed=1, shift=(0, 0)):
    """(RGB, palette indices, 8-bit grey, 16-bit grey) of one side, made a band of rows at a time."""
    rgb = np.empty((side, side, 3), np.uint8)
    idx = np.empty((side, side), np.uint8)
    grey = np.empty((side, side), np.uint8)
    wide = np.empty((side, side), np.uint16)
    step = 512
    for y0 in range(0, side, step):
        y1 = min(side, y0 + step)
        band, x, y = colour_band(side, y0, y1, seed, shift)
        rgb[y0:y1] = band
        idx[y0:y1] = indices_of(band, x, y)
        lum = (band[..., 0].astype(np.uint32) * 77 + band[..., 1].astype(np.uint32) * 150 +
               band[..., 2].astype(np.uint32) * 29)
        grey[y0:y1] = (lum >> 8).astype(np.uint8)
        wide[y0:y1] = (lum + (grain(x, y, 5) & np.uint32(255))).astype(np.uint16)
    return rgb, idx, grey, wide


def native_header(side, planes, max_value, pal=None, frame_headers=False):
    h = bytearray(HEADER)
    struct.pack_into("<HHHHH", h, 0, 0x068F, 1, planes, side, side)
    struct.pack_into("<HHHHH", h, 16, 0, max_value, 256 if pal is not None else 0, 0, 8 if max_value < 256 else 16)
    struct.pack_into("<H", h, 32, 1 if frame_headers else 0)
    if pal is not None:
        struct.pack_into("<768H", h, 48, *pal.astype(np.uint16).reshape(-1))
    return bytes(h)


def write_native(path, pixels, max_value, pal=None):
    side = pixels.shape[1]
    with open(path, "wb") as f:
        f.write(native_header(side, 1, max_value, pal))
        f.write(pixels.astype("<u2" if max_value >= 256 else np.uint8).tobytes())


def write_stack(path, side, frames, pal):
    """A stack of frames of one side, each the photo moved on by a few pixels (no frame headers)."""
    with open(path, "wb") as f:
        f.write(native_header(side, frames, 255, pal))
        for k in range(frames):
            rgb, x, y = colour_band(side, 0, side, 1, (3 * k, k))
            f.write(indices_of(rgb, x, y).tobytes())


def run(argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)


def run_magick(argv):
    """ImageMagick under Debian's resource policy refuses the largest pictures (its pixel cache
    would pass the policy's memory and disk limits): then its input is missing and its rows at
    that size say so."""
    if subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        print("bench: ImageMagick could not write %s (its resource policy)" % argv[-1], flush=True)
        if os.path.exists(argv[-1]):
            os.unlink(argv[-1])


def pnm(path, pixels):
    kind = "P6" if pixels.ndim == 3 else "P5"
    with open(path, "wb") as f:
        f.write(b"%s\n%d %d\n255\n" % (kind.encode(), pixels.shape[1], pixels.shape[0]))
        f.write(pixels.tobytes())


def make_side(d, side):
    s = str(side)
    stamp = d / (".made-" + s)
    if stamp.exists():
        return
    print("bench: writing the %s x %s inputs" % (s, s), flush=True)
    rgb, idx, grey, wide = pictures(side)
    pal = palette()
    p = d / ("p" + s)
    im = Image.frombuffer("P", (side, side), idx.tobytes(), "raw", "P", 0, 1)
    im.putpalette(pal.tobytes())
    im.save(str(p) + ".gif")
    im.save(str(p) + ".bmp")
    im.save(str(p) + ".pcx")
    im.save(str(p) + ".png")
    # The colours of the 256-colour picture itself, so that cjpeg and vips code the pixels QZ's
    # JPEG writer codes from pS.i.
    pnm(str(p) + ".ppm", pal[idx])
    run(["cjpeg", "-quality", "90", "-outfile", str(p) + ".jpg", str(p) + ".ppm"])
    write_native(str(p) + ".i", idx, 255, pal)
    run_magick([IM, str(p) + ".png", str(p) + ".miff"])
    run(["vips", "copy", str(p) + ".ppm", str(p) + ".v"])
    del rgb, im

    g = d / ("g" + s)
    pnm(str(g) + ".pgm", grey)
    grey.tofile(str(g) + ".raw")
    Image.frombuffer("L", (side, side), grey.tobytes(), "raw", "L", 0, 1).save(str(g) + ".pil.tif")
    run(["tiffcp", str(g) + ".pil.tif", str(g) + ".tif"])
    os.unlink(str(g) + ".pil.tif")
    Image.frombuffer("L", (side, side), grey.tobytes(), "raw", "L", 0, 1).save(str(g) + ".png")
    run(["cjpeg", "-grayscale", "-quality", "90", "-outfile", str(g) + ".jpg", str(g) + ".pgm"])
    write_native(str(g) + ".i", grey, 255)
    run_magick([IM, str(g) + ".tif", str(g) + ".miff"])
    run(["vips", "copy", str(g) + ".pgm", str(g) + ".v"])

    w = d / ("w" + s)
    wide.astype("<u2").tofile(str(w) + ".raw")
    Image.frombuffer("I;16", (side, side), wide.astype("<u2").tobytes(), "raw", "I;16", 0, 1).save(str(w) + ".pil.tif")
    run(["tiffcp", str(w) + ".pil.tif", str(w) + ".tif"])
    os.unlink(str(w) + ".pil.tif")
    write_native(str(w) + ".i", wide, 65535)
    run_magick([IM, str(w) + ".tif", str(w) + ".miff"])
    run(["vips", "copy", str(w) + ".tif", str(w) + ".v"])
    stamp.write_text("")


def make_stacks(d):
    pal = palette()
    for name, side, frames in (("stack512.i", 512, 100), ("stack8.i", 8, 2)):
        if not (d / name).exists():
            write_stack(str(d / name), side, frames, pal)


def make_folder(d, count=200, side=512):
    folder = d / "folder"
    if folder.is_dir() and len(list(folder.glob("f*.gif"))) == count:
        return
    folder.mkdir(exist_ok=True)
    print("bench: writing the folder of %d GIF files" % count, flush=True)
    pal = palette().tobytes()
    for k in range(count):
        rgb, x, y = colour_band(side, 0, side, 11 + k, (5 * k, 2 * k))
        im = Image.frombuffer("P", (side, side), indices_of(rgb, x, y).tobytes(), "raw", "P", 0, 1)
        im.putpalette(pal)
        im.save(str(folder / ("f%03d.gif" % k)))


def main(argv):
    if len(argv) < 3:
        raise SystemExit("usage: peer_inputs.py DIR SIDE...")
    d = pathlib.Path(argv[1])
    d.mkdir(parents=True, exist_ok=True)
    for side in argv[2:]:
        make_side(d, int(side))
    make_stacks(d)
    make_folder(d)


if __name__ == "__main__":
    main(sys.argv)
