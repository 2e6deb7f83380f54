"""GIF files written by qz against Pillow and ImageMagick, and files they write read by qz."""
import subprocess

import numpy as np
import pytest
from PIL import Image

from conftest import qzconv, read_native, write_native

pytestmark = pytest.mark.skipif(not __import__("conftest").QZCONV.exists(), reason="qzconv not built")


def palette_of(n, seed):
    rng = np.random.default_rng(seed)
    return [tuple(int(v) for v in rng.integers(0, 256, 3)) for _ in range(n)]


def pillow_indices_and_palette(path):
    with Image.open(path) as im:
        assert im.mode == "P"
        return np.array(im), im.getpalette()


def assert_native_matches_peer(native_path, peer_pixels, peer_palette):
    header, planes = read_native(native_path)
    assert (header["width"], header["height"]) == (peer_pixels.shape[1], peer_pixels.shape[0])
    assert np.array_equal(np.array(planes[0]), peer_pixels)
    n = header["palette_count"]
    assert [tuple(c) for c in header["palette"]] == [tuple(peer_palette[3 * i:3 * i + 3]) for i in range(n)]


@pytest.mark.parametrize("width,height,noise", [(1, 1, False), (37, 23, False), (300, 200, True)])
def test_written_gif_opens_in_pillow_and_imagemagick_with_its_pixels(tmp_path, width, height, noise):
    rng = np.random.default_rng(width)
    pixels = rng.integers(0, 256, (height, width)) if noise else (np.add.outer(np.arange(height), np.arange(width) // 4) % 256)
    palette = palette_of(256, 1)
    write_native(tmp_path / "src.i", [pixels.tolist()], max_value=255, min_value=0, palette=palette)
    code, text, proc = qzconv(tmp_path, "write-gif", tmp_path / "src.i", tmp_path / "out.gif")
    assert code == 0, proc.stdout + proc.stderr + text

    assert (tmp_path / "out.gif").read_bytes()[:6] == b"GIF87a"
    got, pal = pillow_indices_and_palette(tmp_path / "out.gif")
    assert np.array_equal(got, pixels)
    assert pal[:768] == [c for entry in palette for c in entry]

    # ImageMagick decodes the same colours.
    rgb = subprocess.run(["convert", str(tmp_path / "out.gif"), "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    expected = np.array(palette, dtype=np.uint8)[pixels]
    assert np.array_equal(np.frombuffer(rgb, np.uint8).reshape(height, width, 3), expected)


def test_wide_values_without_a_palette_are_spread_over_a_grey_ramp(tmp_path):
    # 0..1023 onto 256 grey levels (value × 256 ÷ 1024), as BMP does; not the low bytes.
    pixels = [[0, 255, 256, 1000]]
    write_native(tmp_path / "src.i", [pixels], max_value=1023, min_value=0)
    code, text, _ = qzconv(tmp_path, "write-gif", tmp_path / "src.i", tmp_path / "out.gif")
    assert code == 0, text
    with Image.open(tmp_path / "out.gif") as im:
        assert im.mode == "L"          # Pillow sees the grey ramp for what it is
        assert np.array(im).tolist() == [[0, 63, 64, 250]]


def test_pillow_gif_reads_with_pillows_pixels(tmp_path):
    rng = np.random.default_rng(3)
    pixels = rng.integers(0, 16, (41, 29)).astype(np.uint8)
    im = Image.fromarray(pixels, "P")
    im.putpalette([c for entry in palette_of(16, 2) for c in entry])
    im.save(tmp_path / "in.gif", optimize=False, interlace=False)
    code, text, _ = qzconv(tmp_path, "read-gif", tmp_path / "in.gif", tmp_path / "out.i")
    assert code == 0, text
    peer, pal = pillow_indices_and_palette(tmp_path / "in.gif")
    assert_native_matches_peer(tmp_path / "out.i", peer, pal)


def image_descriptor_at(data):
    """Offset of the image descriptor, past the global table and every extension block."""
    at = 13 + (3 * (2 << (data[10] & 7)) if data[10] & 0x80 else 0)
    while data[at] == 0x21:
        at += 2
        while data[at]:
            at += data[at] + 1
        at += 1
    return at


def test_interlaced_gif_rows_come_out_in_order(tmp_path):
    # Ten rows, each of one grey, interlaced by ImageMagick (Pillow interlaces only images of
    # 16 rows and more), with its extensions in front of the image.
    pixels = np.repeat((np.arange(10, dtype=np.uint8) * 20)[:, None], 12, axis=1)
    Image.fromarray(pixels, "L").save(tmp_path / "rows.png")
    subprocess.run(["convert", str(tmp_path / "rows.png"), "-interlace", "GIF", str(tmp_path / "im.gif")], check=True)
    data = (tmp_path / "im.gif").read_bytes()
    assert data[image_descriptor_at(data) + 9] & 0x40, "ImageMagick did not interlace the file"
    (tmp_path / "in.gif").write_bytes(data)
    code, text, _ = qzconv(tmp_path, "read-gif", tmp_path / "in.gif", tmp_path / "out.i")
    assert code == 0, text
    peer, pal = pillow_indices_and_palette(tmp_path / "in.gif")
    assert_native_matches_peer(tmp_path / "out.i", peer, pal)
    header, planes = read_native(tmp_path / "out.i")
    greys = [header["palette"][row[0]][0] for row in planes[0]]
    assert greys == [20 * r for r in range(10)]


def test_pillow_interlaced_gif(tmp_path):
    rng = np.random.default_rng(9)
    pixels = rng.integers(0, 256, (37, 21)).astype(np.uint8)
    im = Image.fromarray(pixels, "P")
    im.putpalette([c for entry in palette_of(256, 4) for c in entry])
    im.save(tmp_path / "in.gif", interlace=True, optimize=False)
    data = (tmp_path / "in.gif").read_bytes()
    assert data[13 + 768 + 9] & 0x40
    code, text, _ = qzconv(tmp_path, "read-gif", tmp_path / "in.gif", tmp_path / "out.i")
    assert code == 0, text
    peer, pal = pillow_indices_and_palette(tmp_path / "in.gif")
    assert np.array_equal(peer, pixels)
    assert_native_matches_peer(tmp_path / "out.i", peer, pal)


def test_gif_with_one_graphic_control_extension(tmp_path):
    rng = np.random.default_rng(5)
    pixels = rng.integers(0, 4, (9, 13)).astype(np.uint8)
    im = Image.fromarray(pixels, "P")
    im.putpalette([10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120])
    im.save(tmp_path / "in.gif", transparency=2, optimize=False)
    data = (tmp_path / "in.gif").read_bytes()
    at = 13 + 3 * (2 << (data[10] & 7))
    assert data[at:at + 2] == b"\x21\xf9" and data[at + 8] == 0x2C, "expected one control extension"
    code, text, _ = qzconv(tmp_path, "read-gif", tmp_path / "in.gif", tmp_path / "out.i")
    assert code == 0, text
    peer, pal = pillow_indices_and_palette(tmp_path / "in.gif")
    assert_native_matches_peer(tmp_path / "out.i", peer, pal)


def test_refusals_show_their_message_and_leave_no_file(tmp_path):
    write_native(tmp_path / "src.i", [[[i % 7 for i in range(60)] for _ in range(40)]], max_value=255)
    assert qzconv(tmp_path, "write-gif", tmp_path / "src.i", tmp_path / "good.gif")[0] == 0
    good = (tmp_path / "good.gif").read_bytes()

    no_table = bytearray(good)
    no_table[10] &= 0x7F
    (tmp_path / "no_table.gif").write_bytes(no_table)
    code, text, _ = qzconv(tmp_path, "read-gif", tmp_path / "no_table.gif", tmp_path / "out.i")
    assert code == 21
    assert "no_table.gif is not a valid GIF file" in text
    assert not (tmp_path / "out.i").exists()

    (tmp_path / "cut.gif").write_bytes(good[:13 + 768 + 10 + 6])
    code, text, _ = qzconv(tmp_path, "read-gif", tmp_path / "cut.gif", tmp_path / "out.i")
    assert code == 28
    assert "unexpected end of file" in text
    assert not (tmp_path / "out.i").exists()


def test_stack_written_as_gif_keeps_its_first_frame(tmp_path):
    frames = [[[(f * 50 + x + y) % 256 for x in range(8)] for y in range(6)] for f in range(3)]
    write_native(tmp_path / "stack.i", frames, max_value=255, palette=palette_of(256, 6), frame_headers=True)
    code, text, _ = qzconv(tmp_path, "write-gif", tmp_path / "stack.i", tmp_path / "out.gif")
    assert code == 0, text
    with Image.open(tmp_path / "out.gif") as im:
        assert im.n_frames == 1
        assert np.array(im).tolist() == frames[0]
