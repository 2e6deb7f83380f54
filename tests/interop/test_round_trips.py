"""Every image qz writes, in every format, it reads back to the same pixels, and so do the
peers: Pillow for each format, libtiff (tiffcp, tiffinfo) for TIFF, numpy for the ASCII text.
Among the images: 6000 x 6000 (a TIFF of one row per strip, 6000 strips at 16 bits) and 1024
pixels wide (ASCII lines of thousands of characters)."""
import pathlib
import struct
import subprocess

import numpy as np
import pytest
from PIL import Image

from conftest import qzconv

pytestmark = pytest.mark.skipif(not __import__("conftest").QZCONV.exists(), reason="qzconv not built")

# A palette that is no grey ramp, so that Pillow keeps the indices ("P") instead of greys.
PALETTE = [(i, (i * 5) % 256, 255 - i) for i in range(256)]


def native_file(path, pixels, palette=()):
    height, width = pixels.shape
    max_value, min_value = int(pixels.max()), int(pixels.min())
    header = bytearray(1796)
    struct.pack_into("<HHHHH", header, 0, 0x068F, 1, 1, width, height)
    struct.pack_into("<HHHHH", header, 16, min_value, max_value, len(palette), 0, 8 if max_value < 256 else 16)
    for i, (r, g, b) in enumerate(palette):
        struct.pack_into("<HHH", header, 48 + 6 * i, r, g, b)
    pathlib.Path(path).write_bytes(bytes(header) + pixels.astype("<u2" if max_value >= 256 else np.uint8).tobytes())


def native_pixels(path):
    """Plane 0 of a native file as a numpy array, and its palette count."""
    data = pathlib.Path(path).read_bytes()
    planes, width, height = struct.unpack_from("<HHH", data, 4)
    max_value, palette_count = struct.unpack_from("<HH", data, 18)
    has_frames = struct.unpack_from("<H", data, 32)[0]
    offset = 1796 + (1620 if has_frames else 0)
    dtype = np.dtype("<u2") if max_value >= 256 else np.uint8
    return np.frombuffer(data, dtype, width * height, offset).reshape(height, width), palette_count


def image(kind, height, width, seed=0):
    rng = np.random.default_rng(seed)
    if kind == "8":
        return rng.integers(0, 256, (height, width), dtype=np.uint8)
    if kind == "16":
        return rng.integers(0, 65536, (height, width), dtype=np.uint16)
    # A smooth grey picture for the lossy format.
    y, x = np.mgrid[0:height, 0:width]
    return (x * 160 // max(width - 1, 1) + y * 90 // max(height - 1, 1)).astype(np.uint8)


def qz(workdir, operation, src, dst):
    code, text, proc = qzconv(workdir, operation, src, dst, timeout=300)
    assert code == 0, (operation, text, proc.stdout, proc.stderr)


# format, file extension, pixels, with a palette
CASES = [
    ("gif", "gif", "8", True),
    ("bmp", "bmp", "8", True),
    ("pcx", "pcx", "8", True),
    ("tiff", "tif", "8", True),
    ("tiff", "tif", "8", False),
    ("tiff", "tif", "16", False),
    ("jpeg", "jpg", "grey", False),
    ("ascii", "asc", "16", False),
]
SIZES = [(6000, 6000), (3, 1024), (1, 1)]


@pytest.mark.parametrize("height, width", SIZES, ids=["6000x6000", "1024-wide", "1x1"])
@pytest.mark.parametrize("fmt, ext, kind, palette", CASES, ids=[f"{c[0]}-{c[2]}{'-pal' if c[3] else ''}" for c in CASES])
def test_what_qz_writes_it_and_the_peers_read_back(tmp_path, fmt, ext, kind, palette, height, width):
    pixels = image(kind, height, width)
    if height * width == 1:
        pixels = pixels.copy()
        pixels[0, 0] = 200 if kind != "16" else 40000
    native_file(tmp_path / "src.i", pixels, PALETTE if palette else ())
    out = tmp_path / ("out." + ext)
    qz(tmp_path, "write-" + fmt, tmp_path / "src.i", out)
    qz(tmp_path, "read-" + fmt, out, tmp_path / "back.i")
    back, palette_count = native_pixels(tmp_path / "back.i")

    if fmt == "ascii":
        # A row of values a line; numpy reads each line (36 million values at the largest size).
        text = out.read_bytes().split(b"\n")
        assert [line.strip() for line in text[:2]] == [str(height).encode(), str(width).encode()]
        rows = [np.fromstring(line, dtype=np.int64, sep=" ") for line in text[2:2 + height]]
        assert [len(row) for row in rows] == [width] * height
        peer = np.array(rows)
        np.testing.assert_array_equal(peer, pixels)
        np.testing.assert_array_equal(back, pixels)
        return

    with Image.open(out) as im:
        peer = np.array(im)
        mode = im.mode
    if fmt == "jpeg":
        # Lossy: qz's grey levels are the library's, as Pillow decodes them, near the source.
        assert mode == "L" and palette_count == 0
        np.testing.assert_array_equal(back, peer)
        assert np.abs(peer.astype(int) - pixels).max() <= 8
        return
    np.testing.assert_array_equal(back, pixels)
    np.testing.assert_array_equal(peer, pixels)
    assert mode == ("P" if palette else "L" if kind == "8" else "I;16")

    if fmt == "tiff":
        # libtiff reads every strip of the file (tiffcp copies it whole) without a complaint.
        info = subprocess.run(["tiffinfo", str(out)], capture_output=True, text=True)
        assert info.returncode == 0 and "Warning" not in info.stderr and "Error" not in info.stderr, info.stderr
        copy = tmp_path / "copy.tif"
        done = subprocess.run(["tiffcp", "-c", "none", str(out), str(copy)], capture_output=True, text=True)
        assert done.returncode == 0 and done.stderr == "", done.stderr
        with Image.open(copy) as im:
            np.testing.assert_array_equal(np.array(im), pixels)
