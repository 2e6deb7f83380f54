"""JPEG files between qz and independent peers: Pillow and libjpeg-turbo's djpeg and cjpeg. A
JPEG qz writes must decode in them close to the native pixels; a JPEG they write must open in qz
exactly as djpeg decodes it (grey levels, or djpeg's 256-colour quantization with
Floyd-Steinberg dithering)."""
import re
import subprocess

import numpy as np
from PIL import Image

from conftest import qzconv, read_native, write_native


def run(*argv):
    return subprocess.run([str(a) for a in argv], capture_output=True, check=True)


def picture(height, width):
    """A colour picture with smooth gradients and some detail."""
    y, x = np.mgrid[0:height, 0:width]
    r = (x * 255 // (width - 1))
    g = (y * 255 // (height - 1))
    b = ((np.sin(x / 5.0) * np.cos(y / 7.0) + 1) * 127).astype(int)
    return np.dstack([r, g, b]).astype(np.uint8)


def blocks_after(proc):
    m = re.search(r"blocks (\d+) bytes (\d+)", proc.stdout)
    return int(m.group(1)), int(m.group(2))


def test_qz_jpeg_decodes_in_pillow_and_djpeg_near_the_native_pixels(tmp_path):
    rgb = picture(40, 56)
    # A native image of 256 colours: index = a grey level, palette = a warm ramp.
    palette = [(i, i * 3 // 4, i // 2) for i in range(256)]
    index = rgb[:, :, 0]
    write_native(tmp_path / "in.i", [index.tolist()], max_value=255, min_value=0, palette=palette)
    code, text, _ = qzconv(tmp_path, "write-jpeg", tmp_path / "in.i", tmp_path / "out.jpg")
    assert code == 0, text
    expected = np.array(palette, dtype=np.int16)[index]
    im = Image.open(tmp_path / "out.jpg")
    assert im.format == "JPEG" and im.mode == "RGB" and im.size == (56, 40)
    assert "jfif" in im.info
    assert np.abs(np.array(im, dtype=np.int16) - expected).mean() < 4
    run("djpeg", "-pnm", "-outfile", tmp_path / "out.ppm", tmp_path / "out.jpg")
    assert np.abs(np.array(Image.open(tmp_path / "out.ppm"), dtype=np.int16) - expected).mean() < 4


def test_grey_jpeg_opens_with_djpeg_grey_levels(tmp_path):
    grey = picture(33, 47)[:, :, 2]
    Image.fromarray(grey, "L").save(tmp_path / "src.pgm")
    run("cjpeg", "-grayscale", "-quality", "85", "-outfile", tmp_path / "grey.jpg", tmp_path / "src.pgm")
    run("djpeg", "-pnm", "-outfile", tmp_path / "peer.pgm", tmp_path / "grey.jpg")
    code, text, _ = qzconv(tmp_path, "read-jpeg", tmp_path / "grey.jpg", tmp_path / "grey.i")
    assert code == 0, text
    header, planes = read_native(tmp_path / "grey.i")
    assert (header["max_value"], header["palette_count"], header["plane_count"]) == (255, 0, 1)
    np.testing.assert_array_equal(np.array(planes[0]), np.array(Image.open(tmp_path / "peer.pgm")))


def test_colour_jpeg_opens_as_djpeg_quantizes_it(tmp_path):
    Image.fromarray(picture(60, 80)).save(tmp_path / "src.ppm")
    run("cjpeg", "-quality", "90", "-outfile", tmp_path / "colour.jpg", tmp_path / "src.ppm")
    run("djpeg", "-colors", "256", "-dither", "fs", "-bmp", "-outfile", tmp_path / "peer.bmp",
        tmp_path / "colour.jpg")
    code, text, _ = qzconv(tmp_path, "read-jpeg", tmp_path / "colour.jpg", tmp_path / "colour.i")
    assert code == 0, text
    header, planes = read_native(tmp_path / "colour.i")
    assert (header["palette_count"], header["max_value"]) == (256, 255)
    peer = Image.open(tmp_path / "peer.bmp")
    assert peer.mode == "P"
    peer_map = np.array(peer.getpalette()[:768]).reshape(256, 3)
    ours_map = np.array(header["palette"])
    peer_rgb = peer_map[np.array(peer)]
    ours_rgb = ours_map[np.array(planes[0])]
    np.testing.assert_array_equal(ours_rgb, peer_rgb)
    assert sorted(map(tuple, ours_map.tolist())) == sorted(map(tuple, peer_map.tolist()))


def test_not_a_jpeg_is_fatal_and_leaves_nothing(tmp_path):
    (tmp_path / "fake.jpg").write_bytes(b"GIF89a not a jpeg at all")
    code, text, proc = qzconv(tmp_path, "read-jpeg", tmp_path / "fake.jpg", tmp_path / "fake.i")
    assert code == 1027
    assert "error decompressing fake.jpg" in text
    assert not (tmp_path / "fake.i").exists()
    assert blocks_after(proc)[1] == 0


def test_budget_too_small_for_the_library_is_out_of_memory(tmp_path):
    Image.fromarray(picture(50, 50)).save(tmp_path / "c.jpg", quality=90)
    code, _, proc = qzconv(tmp_path, "read-jpeg", tmp_path / "c.jpg", tmp_path / "ok.i")
    assert code == 0
    baseline = blocks_after(proc)
    # Room for the program and its error box, not for the quantizer's 128 KiB histogram.
    code, text, proc = qzconv(tmp_path, "read-jpeg", tmp_path / "c.jpg", tmp_path / "small.i",
                              env={"QZ_MEMORY": str(baseline[1] + 100000)})
    assert code == 1029, proc.stdout
    assert "out of memory" in text
    assert blocks_after(proc) == baseline
    assert not (tmp_path / "small.i").exists()
