"""PCX files written by qz against Pillow and ImageMagick, and files they (or the test) write read
by qz."""
import struct
import subprocess

import numpy as np
import pytest
from PIL import Image

from conftest import QZCONV, qzconv, read_native, write_native

pytestmark = pytest.mark.skipif(not QZCONV.exists(), reason="qzconv not built")


def header_palette(i):
    return (i * 16, 255 - i * 16, (i * 40) % 256)


def pcx_header(bits, planes, width, height, line_bytes):
    head = bytearray(128)
    head[0:4] = bytes([10, 5, 1, bits])
    struct.pack_into("<HHHHHH", head, 4, 0, 0, width - 1, height - 1, 75, 75)
    for i in range(16):
        head[16 + 3 * i:19 + 3 * i] = bytes(header_palette(i))
    head[65] = planes
    struct.pack_into("<HH", head, 66, line_bytes, 1)
    return head


def literal(raw):
    """Raw bytes as PCX data: runs of one, escaped where the byte looks like a count."""
    out = bytearray()
    for v in raw:
        if v >= 192:
            out.append(193)
        out.append(v)
    return out


def imagemagick_rgb(path, height, width):
    rgb = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return np.frombuffer(rgb, np.uint8).reshape(height, width, 3)


def write_through_qz(tmp_path, pixels, palette):
    write_native(tmp_path / "src.i", [pixels.tolist()], max_value=255, min_value=0, palette=palette)
    code, text, _ = qzconv(tmp_path, "write-pcx", tmp_path / "src.i", tmp_path / "out.pcx")
    assert code == 0, text
    return tmp_path / "out.pcx"


def test_written_pcx_opens_in_pillow_and_imagemagick(tmp_path):
    # Each row ends on a value the next row does not start with, so no run crosses a row end:
    # Pillow refuses such runs ("buffer overrun").
    rng = np.random.default_rng(1)
    pixels = rng.integers(0, 256, (9, 6))
    pixels[:, 0] = 7
    pixels[:, -1] = 250
    pixels[2, 1:-1] = 250  # a run of high values inside a row
    palette = [tuple(int(v) for v in rng.integers(0, 256, 3)) for _ in range(256)]
    path = write_through_qz(tmp_path, pixels, palette)
    with Image.open(path) as im:
        assert im.mode == "P"
        assert np.array_equal(np.array(im), pixels)
        assert im.getpalette()[:768] == [c for entry in palette for c in entry]
    assert np.array_equal(imagemagick_rgb(path, 9, 6), np.array(palette, np.uint8)[pixels])


def test_written_pcx_with_equal_rows_and_odd_width_opens_in_imagemagick_and_pillow(tmp_path):
    rng = np.random.default_rng(3)
    pixels = rng.integers(0, 256, (9, 5))  # odd width: the sixth byte of a line repeats the fifth
    pixels[2:4, :] = 250                    # two rows of 250: a run of 6 in each, none across them
    palette = [tuple(int(v) for v in rng.integers(0, 256, 3)) for _ in range(256)]
    path = write_through_qz(tmp_path, pixels, palette)
    data = path.read_bytes()
    assert struct.unpack_from("<H", data, 66)[0] == 6
    assert bytes([192 + 6, 250, 192 + 6, 250]) in data[128:]
    assert bytes([192 + 12, 250]) not in data[128:]
    assert np.array_equal(imagemagick_rgb(path, 9, 5), np.array(palette, np.uint8)[pixels])
    with Image.open(path) as im:
        assert np.array_equal(np.array(im), pixels)


def test_pillow_pcx_reads_with_pillows_pixels(tmp_path):
    rng = np.random.default_rng(2)
    pixels = rng.integers(0, 4, (17, 31)).astype(np.uint8) * 80  # plenty of runs and bytes >= 192
    im = Image.fromarray(pixels, "P")
    im.putpalette(list(rng.integers(0, 256, 768).astype(int)))
    im.save(tmp_path / "in.pcx")
    code, text, _ = qzconv(tmp_path, "read-pcx", tmp_path / "in.pcx", tmp_path / "out.i")
    assert code == 0, text
    header, planes = read_native(tmp_path / "out.i")
    with Image.open(tmp_path / "in.pcx") as peer:
        assert np.array_equal(np.array(planes[0]), np.array(peer))
        pal = peer.getpalette()
    assert (header["palette_count"], header["max_value"]) == (256, 255)
    assert [c for entry in header["palette"] for c in entry] == pal[:768]


def test_ega_file_with_four_1_bit_planes(tmp_path):
    width, height, line = 20, 3, 4
    values = np.add.outer(np.arange(height) * 5, np.arange(width)) % 16
    data = bytearray()
    for row in values:
        for p in range(4):
            bits = 0
            for x, v in enumerate(row):
                bits |= ((int(v) >> p) & 1) << (8 * line - 1 - x)
            data += literal(bits.to_bytes(line, "big"))
    (tmp_path / "ega.pcx").write_bytes(pcx_header(1, 4, width, height, line) + data)
    code, text, _ = qzconv(tmp_path, "read-pcx", tmp_path / "ega.pcx", tmp_path / "out.i")
    assert code == 0, text
    header, planes = read_native(tmp_path / "out.i")
    assert np.array_equal(np.array(planes[0]), values)
    assert (header["palette_count"], header["max_value"]) == (16, 15)
    assert header["palette"] == [header_palette(i) for i in range(16)]
    colours = np.array([header_palette(i) for i in range(16)], np.uint8)
    assert np.array_equal(imagemagick_rgb(tmp_path / "ega.pcx", height, width), colours[values])


def test_file_with_four_2_bit_planes_takes_the_trailing_palette(tmp_path):
    # No peer writes this layout: four planes of 2-bit fields, leftmost pixel in the top bits.
    width, height, line = 7, 2, 2
    values = (np.arange(width * height).reshape(height, width) * 37 + 3) % 256
    data = bytearray()
    for row in values:
        for p in range(4):
            bits = 0
            for x, v in enumerate(row):
                bits |= ((int(v) >> (2 * p)) & 3) << (8 * line - 2 - 2 * x)
            data += literal(bits.to_bytes(line, "big"))
    palette = [(i, (i * 3) % 256, 255 - i) for i in range(256)]
    data += bytes([12]) + bytes(c for entry in palette for c in entry)
    (tmp_path / "four.pcx").write_bytes(pcx_header(2, 4, width, height, line) + data)
    code, text, _ = qzconv(tmp_path, "read-pcx", tmp_path / "four.pcx", tmp_path / "out.i")
    assert code == 0, text
    header, planes = read_native(tmp_path / "out.i")
    assert np.array_equal(np.array(planes[0]), values)
    assert (header["palette_count"], header["max_value"]) == (256, 255)
    assert header["palette"] == palette


def test_refusals_show_their_message_and_leave_no_file(tmp_path):
    good = bytes(pcx_header(8, 1, 4, 1, 4)) + bytes([1, 2, 3, 4, 12]) + bytes(768)
    (tmp_path / "bad.pcx").write_bytes(bytes([11]) + good[1:])
    (tmp_path / "cut.pcx").write_bytes(good[:130])
    (tmp_path / "wide.pcx").write_bytes(bytes(pcx_header(1, 4, 4000, 1, 500)) + bytes(2000))
    cases = [("bad.pcx", 22, "bad.pcx is not a valid PCX file"),
             ("cut.pcx", 12, "error reading cut.pcx"),
             ("wide.pcx", 22, "wide.pcx is not a valid PCX file")]
    for name, expected_code, message in cases:
        code, text, _ = qzconv(tmp_path, "read-pcx", tmp_path / name, tmp_path / "out.i")
        assert code == expected_code, name
        assert message in text, text
        assert not (tmp_path / "out.i").exists(), name
