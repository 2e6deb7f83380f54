"""TIFF files between qz and independent peers: Pillow and libtiff's tiffinfo, tiffdump and
tiffcp. Files qz writes must open there with the same pixels; files they write must open in qz
with the pixels they hold."""
import pathlib
import subprocess

import numpy as np
import pytest
from PIL import Image

from conftest import qzconv, read_native, write_native


def run(*argv):
    return subprocess.run([str(a) for a in argv], capture_output=True, text=True, check=True)


def ramp(height, width, seed=0, dtype=np.uint8, modulo=256):
    y, x = np.mgrid[0:height, 0:width]
    return ((x * 7 + y * 13 + seed * 29) * (1 if modulo == 256 else 257) % modulo).astype(dtype)


def to_qz(workdir, tif, name="out.i"):
    code, text, proc = qzconv(workdir, "read-tiff", tif, workdir / name)
    assert code == 0, (text, proc.stdout, proc.stderr)
    return read_native(workdir / name)


def frames_of(path):
    im = Image.open(path)
    frames = []
    for i in range(getattr(im, "n_frames", 1)):
        im.seek(i)
        frames.append((np.array(im), im.mode, im.getpalette() if im.mode == "P" else None))
    return frames


@pytest.mark.parametrize("planes,max_value", [
    (1, 255),      # one 8-bit page
    (3, 255),      # a stack of 8-bit pages
    (1, 65535),    # one 16-bit page
    (2, 40000),    # a 16-bit stack
])
def test_qz_tiff_opens_in_pillow_and_tiffinfo(tmp_path, planes, max_value):
    dtype = np.uint8 if max_value < 256 else np.uint16
    data = [ramp(37, 53, p, dtype, 256 if max_value < 256 else 40000) for p in range(planes)]
    write_native(tmp_path / "in.i", [d.tolist() for d in data], max_value=max_value, min_value=0,
                 frame_headers=planes > 1)
    code, text, _ = qzconv(tmp_path, "write-tiff", tmp_path / "in.i", tmp_path / "out.tif")
    assert code == 0, text
    info = subprocess.run(["tiffinfo", tmp_path / "out.tif"], capture_output=True, text=True)
    assert info.returncode == 0, info.stderr
    assert "Warning" not in info.stderr and "Error" not in info.stderr, info.stderr
    assert info.stdout.count("TIFF Directory at offset") == planes
    frames = frames_of(tmp_path / "out.tif")
    assert len(frames) == planes
    for (pixels, mode, _), expected in zip(frames, data):
        assert mode == ("L" if max_value < 256 else "I;16")
        np.testing.assert_array_equal(pixels, expected)


def test_qz_palette_stack_keeps_its_colours_in_pillow(tmp_path):
    palette = [(i, (i * 3) % 256, 255 - i) for i in range(256)]
    data = [ramp(20, 30, p) for p in range(2)]
    write_native(tmp_path / "in.i", [d.tolist() for d in data], max_value=255, min_value=0, palette=palette,
                 frame_headers=True)
    code, text, _ = qzconv(tmp_path, "write-tiff", tmp_path / "in.i", tmp_path / "out.tif")
    assert code == 0, text
    frames = frames_of(tmp_path / "out.tif")
    assert len(frames) == 2
    for (pixels, mode, pal), expected in zip(frames, data):
        assert mode == "P"
        np.testing.assert_array_equal(pixels, expected)
        assert [tuple(pal[3 * i:3 * i + 3]) for i in range(256)] == palette


def test_three_grey_pages_joined_by_tiffcp_become_a_stack(tmp_path):
    pages = []
    for p in range(3):
        data = ramp(24, 31, p)
        Image.fromarray(data).save(tmp_path / f"p{p}.tif")
        pages.append(data)
    run("tiffcp", *(tmp_path / f"p{p}.tif" for p in range(3)), tmp_path / "stack.tif")
    header, planes = to_qz(tmp_path, tmp_path / "stack.tif")
    assert header["plane_count"] == 3 and header["has_frame_headers"] == 1
    assert (header["width"], header["height"]) == (31, 24)
    for p in range(3):
        np.testing.assert_array_equal(np.array(planes[p]), pages[p])
        frame = header["frames"][p]
        assert frame["palette_count"] == 256
        assert frame["palette"][100] == (100, 100, 100)
        assert (frame["min_value"], frame["max_value"]) == (0, 255)


def test_pillow_palette_page_has_frame_headers_and_its_colour_map(tmp_path):
    data = ramp(16, 16)
    im = Image.fromarray(data, mode="L").convert("P")
    colours = [((i * 5) % 256, i, (255 - i)) for i in range(256)]
    im.putpalette([c for rgb in colours for c in rgb])
    im.save(tmp_path / "pal.tif")
    header, planes = to_qz(tmp_path, tmp_path / "pal.tif")
    assert header["plane_count"] == 1 and header["has_frame_headers"] == 1
    assert header["palette_count"] == 256
    assert header["palette"] == colours
    assert header["frames"][0]["palette"] == colours
    np.testing.assert_array_equal(np.array(planes[0]), np.array(im))


def test_big_endian_16_bit_reads_like_little_endian(tmp_path):
    data = ramp(19, 23, 3, np.uint16, 60000)
    Image.fromarray(data, mode="I;16").save(tmp_path / "le.tif")
    run("tiffcp", "-B", tmp_path / "le.tif", tmp_path / "be.tif")
    assert (tmp_path / "be.tif").read_bytes()[:2] == b"MM"
    le_header, le_planes = to_qz(tmp_path, tmp_path / "le.tif", "le.i")
    be_header, be_planes = to_qz(tmp_path, tmp_path / "be.tif", "be.i")
    np.testing.assert_array_equal(np.array(le_planes[0]), data)
    assert be_planes == le_planes
    assert be_header["max_value"] == le_header["max_value"] == 65535


def test_rows_per_strip_16_of_a_20_row_page(tmp_path):
    data = ramp(20, 17, 5)
    Image.fromarray(data).save(tmp_path / "one.tif")
    run("tiffcp", "-r", "16", tmp_path / "one.tif", tmp_path / "strips.tif")
    dump = run("tiffdump", tmp_path / "strips.tif").stdout
    assert "RowsPerStrip (278) SHORT (3) 1<16>" in dump or "RowsPerStrip (278) LONG (4) 1<16>" in dump
    assert "StripByteCounts (279) LONG (4) 2<272 68>" in dump or "StripByteCounts (279) SHORT (3) 2<272 68>" in dump
    _, planes = to_qz(tmp_path, tmp_path / "strips.tif")
    np.testing.assert_array_equal(np.array(planes[0]), data)


def magick(*argv):
    return run("convert", *argv)


def grey16(height, width):
    y, x = np.mgrid[0:height, 0:width]
    return ((x * 997 + y * 3001) % 65536).astype(np.uint16)


# Compressed and tiled pages made by the peers, read as Pillow or ImageMagick decodes them.
@pytest.mark.parametrize("name,make", [
    ("lzw", lambda src, dst: Image.open(src).save(dst, compression="tiff_lzw")),
    ("lzw with predictor", lambda src, dst: run("tiffcp", "-c", "lzw:2", src, dst)),
    ("deflate zlib", lambda src, dst: run("tiffcp", "-c", "zip:2", src, dst)),
    ("deflate adobe", lambda src, dst: Image.open(src).save(dst, compression="tiff_adobe_deflate")),
    ("old deflate", lambda src, dst: Image.open(src).save(dst, compression="tiff_deflate")),
    ("packbits", lambda src, dst: run("tiffcp", "-c", "packbits", src, dst)),
    ("tiled lzw", lambda src, dst: run("tiffcp", "-t", "-w", "16", "-l", "16", "-c", "lzw", src, dst)),
    ("tiled plain", lambda src, dst: run("tiffcp", "-t", "-w", "32", "-l", "16", src, dst)),
    ("imagemagick zip", lambda src, dst: magick(src, "-compress", "zip", dst)),
])
@pytest.mark.parametrize("sixteen", [False, True])
def test_compressed_and_tiled_peer_files_open_with_their_pixels(tmp_path, name, make, sixteen):
    data = grey16(37, 53) if sixteen else ramp(37, 53, 3)
    Image.fromarray(data).save(tmp_path / "plain.tif")
    make(tmp_path / "plain.tif", tmp_path / "packed.tif")
    expected = np.array(Image.open(tmp_path / "packed.tif"))
    np.testing.assert_array_equal(expected, data)  # the peer decodes what it was given
    header, planes = to_qz(tmp_path, tmp_path / "packed.tif")
    np.testing.assert_array_equal(np.array(planes[0]), expected)
    assert header["max_value"] == (65535 if sixteen else 255)


def test_compressed_pages_of_a_stack_become_its_frames(tmp_path):
    pages = [ramp(24, 31, p) for p in range(3)]
    Image.fromarray(pages[0]).save(tmp_path / "s.tif", save_all=True, compression="tiff_lzw",
                                   append_images=[Image.fromarray(p) for p in pages[1:]])
    header, planes = to_qz(tmp_path, tmp_path / "s.tif")
    assert header["plane_count"] == 3
    for plane, page in zip(planes, pages):
        np.testing.assert_array_equal(np.array(plane), page)


def test_sixteen_bit_grey_with_alpha_opens_as_grey_over_black(tmp_path):
    grey, alpha = grey16(20, 30), np.flipud(grey16(20, 30))
    (tmp_path / "g.raw").write_bytes(grey.astype(">u2").tobytes())
    (tmp_path / "a.raw").write_bytes(alpha.astype(">u2").tobytes())
    magick("-size", "30x20", "-depth", "16", "-endian", "MSB", "gray:" + str(tmp_path / "g.raw"),
           "(", "-size", "30x20", "-depth", "16", "-endian", "MSB", "gray:" + str(tmp_path / "a.raw"), ")",
           "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-depth", "16", tmp_path / "ga.tif")
    dump = run("tiffdump", tmp_path / "ga.tif").stdout
    assert "SamplesPerPixel (277) SHORT (3) 1<2>" in dump, dump
    over_black = (grey.astype(np.uint64) * alpha + 32767) // 65535
    header, planes = to_qz(tmp_path, tmp_path / "ga.tif")
    assert header["max_value"] == 65535
    got = np.array(planes[0]).astype(np.int64)
    # ImageMagick stores the alpha it was given; grey is written as it came, so only the
    # rounding of the product may differ.
    assert np.abs(got - over_black.astype(np.int64)).max() <= 1


def few_colours(height, width):
    """An RGB picture of 96 colours: the quantiser keeps every one of them exactly."""
    y, x = np.mgrid[0:height, 0:width]
    k = (x // 3 + y // 2 * 7) % 96
    return np.dstack([k * 2, 255 - k * 2, (k * 37) % 256]).astype(np.uint8)


def colours_of(native_path):
    header, planes = read_native(native_path)
    palette = np.array(header["palette"][:header["palette_count"]])
    return palette[np.array(planes[0])]


# RGB pages of every layout the peers write, read through the shared quantiser: a picture of at
# most 256 colours keeps them exactly, alpha shows over black.
@pytest.mark.parametrize("name,save", [
    ("plain", lambda im, dst: im.save(dst)),
    ("lzw", lambda im, dst: im.save(dst, compression="tiff_lzw")),
    ("deflate", lambda im, dst: im.save(dst, compression="tiff_adobe_deflate")),
    ("tiled packbits", lambda im, dst: (im.save(str(dst) + ".plain.tif"),
                                        run("tiffcp", "-t", "-w", "16", "-l", "16", "-c", "packbits",
                                            str(dst) + ".plain.tif", dst))),
    ("separate planes", lambda im, dst: (im.save(str(dst) + ".plain.tif"),
                                         run("tiffcp", "-p", "separate", str(dst) + ".plain.tif", dst))),
    ("imagemagick lzw", lambda im, dst: (im.save(str(dst) + ".png"), magick(str(dst) + ".png", "-compress", "lzw",
                                                                            "-type", "TrueColor", dst))),
])
def test_rgb_peer_files_open_with_their_colours(tmp_path, name, save):
    rgb = few_colours(30, 41)
    save(Image.fromarray(rgb), tmp_path / "rgb.tif")
    assert Image.open(tmp_path / "rgb.tif").mode == "RGB"
    to_qz(tmp_path, tmp_path / "rgb.tif")
    np.testing.assert_array_equal(colours_of(tmp_path / "out.i"), rgb)


def test_rgba_tiff_shows_over_black_and_a_photograph_is_dithered_close(tmp_path):
    rgb = few_colours(20, 24)
    alpha = np.full((20, 24), 255, np.uint8)
    alpha[:, :12] = 0
    Image.fromarray(np.dstack([rgb, alpha]), "RGBA").save(tmp_path / "rgba.tif", compression="tiff_lzw")
    to_qz(tmp_path, tmp_path / "rgba.tif")
    got = colours_of(tmp_path / "out.i")
    np.testing.assert_array_equal(got[:, 12:], rgb[:, 12:])
    assert (got[:, :12] == 0).all()

    y, x = np.mgrid[0:64, 0:80]
    photo = np.dstack([x * 3, y * 4, (x * y) % 256]).astype(np.uint8)  # thousands of colours
    Image.fromarray(photo).save(tmp_path / "photo.tif", compression="tiff_deflate")
    header, _ = to_qz(tmp_path, tmp_path / "photo.tif")
    assert header["palette_count"] <= 256
    # At least as close as Pillow's median cut with Floyd-Steinberg on the same pixels.
    pillow = Image.fromarray(photo).quantize(256, method=Image.Quantize.MEDIANCUT,
                                             dither=Image.Dither.FLOYDSTEINBERG).convert("RGB")
    pillow_error = np.abs(np.array(pillow).astype(int) - photo).mean()
    assert np.abs(colours_of(tmp_path / "out.i").astype(int) - photo).mean() <= pillow_error


def damaged_lzw(src, dst, cut):
    """A one-strip LZW file whose strip is overwritten with codes no table holds (cut False) or
    whose strip offset is moved so that the strip runs past the end of the file (cut True)."""
    import struct
    Image.open(src).resize((200, 200)).save(dst, compression="tiff_lzw")
    data = bytearray(dst.read_bytes())
    ifd = struct.unpack_from("<I", data, 4)[0]
    for i in range(struct.unpack_from("<H", data, ifd)[0]):
        tag, kind, count, value = struct.unpack_from("<HHII", data, ifd + 2 + 12 * i)
        if tag == 273:
            if cut:
                struct.pack_into("<I", data, ifd + 2 + 12 * i + 8, len(data) - 100)
            else:
                data[value + 200:value + 2000] = b"\xff" * 1800
    dst.write_bytes(bytes(data))


# What qz still cannot read is refused with the reason, and no native file is left.
@pytest.mark.parametrize("make,message", [
    (lambda src, dst: Image.open(src).convert("CMYK").save(dst), "CMYK TIFF is not supported"),
    (lambda src, dst: Image.open(src).convert("F").save(dst), "floating-point TIFF is not supported"),
    (lambda src, dst: Image.open(src).convert("I").save(dst), "signed TIFF is not supported"),
    (lambda src, dst: damaged_lzw(src, dst, cut=True), "error reading bad.tif"),
    (lambda src, dst: damaged_lzw(src, dst, cut=False), "invalid data in bad.tif"),
])
def test_peer_files_qz_cannot_take_are_refused(tmp_path, make, message):
    Image.fromarray(ramp(10, 10)).save(tmp_path / "plain.tif")
    make(tmp_path / "plain.tif", tmp_path / "bad.tif")
    code, text, _ = qzconv(tmp_path, "read-tiff", tmp_path / "bad.tif", tmp_path / "bad.i")
    assert code not in (0, None)
    assert message in text
    assert not (tmp_path / "bad.i").exists()
