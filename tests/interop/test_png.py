"""PNG files between qz and independent peers: Pillow and ImageMagick. A PNG they write, of any
colour type and depth, opens in qz as Pillow decodes it (palette colours composited over black,
grey levels exactly); a damaged one is refused with a message or read, never crashing or leaving
a file; a PNG qz writes opens in Pillow with the native pixels and reads back to them."""
import struct
import subprocess
import zlib

import numpy as np
import pytest
from PIL import Image

from conftest import qzconv, read_native, write_native


def ramp(height, width, top):
    y, x = np.mgrid[0:height, 0:width]
    return ((x * 7 + y * 3) % (top + 1)).astype(np.uint32)


def ihdr(path):
    """(bit depth, colour type, interlace) of a PNG file."""
    data = path.read_bytes()
    return data[24], data[25], data[28]


def magick(tmp_path, src, out, *options, kind=""):
    subprocess.run(["convert", str(src), *options, kind + str(out)], check=True, capture_output=True)


def composited(im):
    """What a PNG shows over black, as Pillow decodes it: ("grey", levels) or ("rgb", colours)."""
    if im.mode == "P" or im.mode.startswith("RGB"):
        rgba = np.array(im.convert("RGBA"), dtype=np.int64)
        return "rgb", (rgba[:, :, :3] * rgba[:, :, 3:4] + 127) // 255
    if im.mode == "LA":
        la = np.array(im, dtype=np.int64)
        return "grey", (la[:, :, 0] * la[:, :, 1] + 127) // 255
    if im.mode == "1":
        return "grey", np.array(im.convert("L"), dtype=np.int64)
    values = np.array(im, dtype=np.int64)
    if "transparency" in im.info and not isinstance(im.info["transparency"], bytes):
        values = np.where(values == im.info["transparency"], 0, values)
    return "grey", values


def ours(path):
    """What qz read: ("grey", values) or ("rgb", colours through its palette), and the header."""
    header, planes = read_native(path)
    values = np.array(planes[0], dtype=np.int64)
    if header["palette_count"]:
        return "rgb", np.array(header["palette"], dtype=np.int64)[values], header
    return "grey", values, header


def make_cases(tmp_path):
    """(name, file, expected IHDR) of PNGs of every colour type and depth that is not true colour."""
    cases = []
    pal = [(i * 37 % 256, i * 91 % 256, 255 - i) for i in range(256)]

    def pillow(name, im, want, **kw):
        im.save(tmp_path / name, **kw)
        cases.append((name, want))

    for bits in (1, 2, 4, 8):
        im = Image.fromarray(ramp(21, 33, (1 << bits) - 1).astype(np.uint8), "P")
        im.putpalette([c for p in pal[: 1 << bits] for c in p])
        pillow("p%d.png" % bits, im, (bits, 3, 0), bits=bits)
        pillow("p%dt.png" % bits, im, (bits, 3, 0), bits=bits, transparency=bytes([0, 128, 255, 64][: 1 << bits]))
    grey = ramp(19, 31, 255).astype(np.uint8)
    pillow("l8.png", Image.fromarray(grey, "L"), (8, 0, 0))
    pillow("l8t.png", Image.fromarray(grey, "L"), (8, 0, 0), transparency=int(grey[0, 5]))
    pillow("l1.png", Image.fromarray(grey > 100), (1, 0, 0))
    pillow("l16.png", Image.fromarray(ramp(19, 31, 65535).astype(np.uint16) * 2113), (16, 0, 0))
    alpha = ramp(19, 31, 255).astype(np.uint8)[::-1]
    pillow("la8.png", Image.fromarray(np.dstack([grey, alpha]), "LA"), (8, 4, 0))
    Image.fromarray(grey, "L").save(tmp_path / "src.pgm")
    for bits in (2, 4):
        magick(tmp_path, tmp_path / "src.pgm", tmp_path / ("g%d.png" % bits), "-depth", str(bits),
               "-define", "png:bit-depth=%d" % bits, "-define", "png:color-type=0")
        cases.append(("g%d.png" % bits, (bits, 0, 0)))
    magick(tmp_path, tmp_path / "src.pgm", tmp_path / "g16a.png", "-depth", "16", "-alpha", "set",
           "-channel", "A", "-fx", "i/w", "+channel", "-define", "png:color-type=4", "-define", "png:bit-depth=16")
    cases.append(("g16a.png", (16, 4, 0)))
    magick(tmp_path, tmp_path / "p8.png", tmp_path / "p8i.png", "-interlace", "PNG", kind="PNG8:")
    cases.append(("p8i.png", (8, 3, 1)))
    magick(tmp_path, tmp_path / "src.pgm", tmp_path / "l8i.png", "-interlace", "PNG")
    cases.append(("l8i.png", (8, 0, 1)))
    # An animated PNG reads as its default image, its first frame.
    frames = [Image.fromarray(grey ^ k, "L") for k in (0, 85, 170)]
    frames[0].save(tmp_path / "anim.png", save_all=True, append_images=frames[1:], duration=100)
    cases.append(("anim.png", (8, 0, 0)))
    return cases


def picture(height, width):
    """A colour picture of smooth gradients and some detail: far more than 256 colours."""
    y, x = np.mgrid[0:height, 0:width]
    r = x * 255 // (width - 1)
    g = y * 255 // (height - 1)
    b = ((np.sin(x / 5.0) * np.cos(y / 7.0) + 1) * 127).astype(int)
    return np.dstack([r, g, b]).astype(np.uint8)


def colour_cases(tmp_path):
    """(name, expected IHDR) of true-colour PNGs by Pillow and ImageMagick."""
    rgb = picture(48, 64)
    alpha = (np.arange(48 * 64).reshape(48, 64) % 256).astype(np.uint8)
    Image.fromarray(rgb).save(tmp_path / "rgb8.png")
    Image.fromarray(np.dstack([rgb, alpha])).save(tmp_path / "rgba8.png")
    Image.fromarray(rgb).save(tmp_path / "rgbt.png", transparency=tuple(int(v) for v in rgb[3, 5]))
    magick(tmp_path, tmp_path / "rgb8.png", tmp_path / "rgb16.png", "-depth", "16", kind="PNG48:")
    magick(tmp_path, tmp_path / "rgba8.png", tmp_path / "rgba16.png", "-depth", "16", kind="PNG64:")
    magick(tmp_path, tmp_path / "rgb8.png", tmp_path / "rgbi.png", "-interlace", "PNG", kind="PNG24:")
    few = np.array(PALETTE_FEW, dtype=np.uint8)[ramp(20, 30, len(PALETTE_FEW) - 1)]
    Image.fromarray(few).save(tmp_path / "few.png")
    return [("rgb8.png", (8, 2, 0)), ("rgba8.png", (8, 6, 0)), ("rgbt.png", (8, 2, 0)), ("rgb16.png", (16, 2, 0)),
            ("rgba16.png", (16, 6, 0)), ("rgbi.png", (8, 2, 1)), ("few.png", (8, 2, 0))]


PALETTE_FEW = [(i * 40 % 256, 255 - i * 13, i * 71 % 256) for i in range(20)]


def test_true_colour_pngs_open_as_pillow_decodes_them_within_dithering(tmp_path):
    for name, want in colour_cases(tmp_path):
        png = tmp_path / name
        assert ihdr(png) == want, name
        code, text, proc = qzconv(tmp_path, "read-png", png, tmp_path / (name + ".i"))
        assert code == 0, (name, text, proc.stdout)
        _, expected = composited(Image.open(png))
        kind, got, header = ours(tmp_path / (name + ".i"))
        assert kind == "rgb" and header["palette_count"] <= 256, name
        if name == "few.png":
            # Twenty colours are kept exactly.
            np.testing.assert_array_equal(got, expected)
        else:
            # Within dithering: no further from the pixels than Pillow's median cut with
            # Floyd-Steinberg on the same composited pixels.
            peer = Image.fromarray(expected.astype(np.uint8)).quantize(
                256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.FLOYDSTEINBERG)
            peer_error = np.abs(np.array(peer.convert("RGB"), dtype=np.int64) - expected).mean()
            assert np.abs(got - expected).mean() <= peer_error * 1.1, name


def test_pngs_of_every_palette_and_grey_kind_open_as_pillow_decodes_them(tmp_path):
    for name, want in make_cases(tmp_path):
        png = tmp_path / name
        assert ihdr(png) == want, name
        native = tmp_path / (name + ".i")
        code, text, proc = qzconv(tmp_path, "read-png", png, native)
        assert code == 0, (name, text, proc.stdout)
        kind, expected = composited(Image.open(png))
        got_kind, got, header = ours(native)
        assert header["plane_count"] == 1 and (header["width"], header["height"]) == (expected.shape[1], expected.shape[0])
        if want[:2] == (16, 4):
            # Pillow gives 16-bit grey+alpha as 8-bit RGBA; qz keeps 16-bit grey, composited.
            assert got_kind == "grey" and header["max_value"] == 65535
            assert np.abs((got >> 8) - expected[:, :, 0]).max() <= 1, name
            continue
        assert got_kind == kind, name
        np.testing.assert_array_equal(got, expected, err_msg=name)
        if want[0] == 16:
            assert header["max_value"] == 65535, name


def test_a_png_that_is_not_interlaced_is_decoded_into_its_file_a_band_of_rows_at_a_time(tmp_path):
    # Pictures of several bands (a band is about 1 MiB of decoded rows) come out as Pillow
    # decodes them, while the budget never holds the picture (3 to 12 MB decoded) at once.
    h, w = 1500, 2048
    grey = ramp(h, w, 255).astype(np.uint8)
    alpha = ramp(h, w, 255).astype(np.uint8)[::-1]
    pal = Image.fromarray(ramp(h, w, 199).astype(np.uint8), "P")
    pal.putpalette([c for i in range(200) for c in (i, 255 - i, i * 5 % 256)])
    cases = {"l8.png": Image.fromarray(grey, "L"), "la8.png": Image.fromarray(np.dstack([grey, alpha]), "LA"),
             "p8.png": pal, "l16.png": Image.fromarray(ramp(h, w, 65535).astype(np.uint16) * 2113)}
    for name, im in cases.items():
        im.save(tmp_path / name)
    Image.fromarray(grey, "L").save(tmp_path / "src.pgm")
    magick(tmp_path, tmp_path / "src.pgm", tmp_path / "la16.png", "-depth", "16", "-alpha", "set", "-channel", "A",
           "-fx", "i/w", "+channel", "-define", "png:color-type=4", "-define", "png:bit-depth=16")
    for name in list(cases) + ["la16.png"]:
        native = tmp_path / (name + ".i")
        code, text, proc = qzconv(tmp_path, "read-png", tmp_path / name, native)
        assert code == 0, (name, text, proc.stdout)
        m = proc.stdout.split()
        assert int(m[m.index("peak") + 1]) < 2 << 20, (name, proc.stdout)
        kind, expected = composited(Image.open(tmp_path / name))
        got_kind, got, header = ours(native)
        if name == "la16.png":
            assert got_kind == "grey" and header["max_value"] == 65535
            assert np.abs((got >> 8) - expected[:, :, 0]).max() <= 1, name
            continue
        assert got_kind == kind, name
        np.testing.assert_array_equal(got, expected, err_msg=name)


def test_a_png_is_written_from_a_native_file_a_band_of_rows_at_a_time(tmp_path):
    # 3 MB of one-byte pixels in several bands: the budget holds a band, not the picture. The
    # palette covers the largest index, which only the last band holds (past the file's table).
    h, w = 1500, 2048
    values = ramp(h, w, 149).astype(np.uint8)
    values[-1, -1] = 180
    palette = [(i, 255 - i, (i * 5) % 256) for i in range(150)]
    for name, kw in (("pal", dict(max_value=180, min_value=0, palette=palette)), ("grey", dict(max_value=255))):
        write_native(tmp_path / (name + ".i"), [values], **kw)
        png = tmp_path / (name + ".png")
        code, text, proc = qzconv(tmp_path, "write-png", tmp_path / (name + ".i"), png)
        assert code == 0, (name, text)
        m = proc.stdout.split()
        assert int(m[m.index("peak") + 1]) < 2 << 20, (name, proc.stdout)
        im = Image.open(png)
        np.testing.assert_array_equal(np.array(im), values, err_msg=name)
        if name == "pal":
            assert im.mode == "P" and len(im.getpalette()) // 3 >= 181
            assert [tuple(im.getpalette()[3 * i:3 * i + 3]) for i in range(150)] == palette
    # A native file cut short is refused before any PNG is made.
    data = (tmp_path / "grey.i").read_bytes()
    (tmp_path / "short.i").write_bytes(data[:-1])
    code, text, _ = qzconv(tmp_path, "write-png", tmp_path / "short.i", tmp_path / "short.png")
    assert code != 0 and "short.i" in text
    assert not (tmp_path / "short.png").exists()


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_of(width, height, depth=8, colour=0, idat=b""):
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)) +
            chunk(b"IDAT", idat) + chunk(b"IEND", b""))


def damaged(tmp_path):
    """(name, bytes) of broken PNGs: cut anywhere, flipped bytes, lying headers."""
    Image.fromarray(ramp(40, 50, 255).astype(np.uint8), "L").save(tmp_path / "good.png")
    good = (tmp_path / "good.png").read_bytes()
    idat = good.index(b"IDAT")
    out = [("cut%d" % n, good[:n]) for n in (0, 7, 20, 33, idat + 10, len(good) - 13, len(good) - 1)]
    for at in (12, 30, idat + 6, idat + 40):
        b = bytearray(good)
        b[at] ^= 0x5A
        out.append(("flip%d" % at, bytes(b)))
    rows = zlib.compress(b"".join(b"\0" + bytes(60000) for _ in range(3)))
    out += [("huge", png_of(60000, 60000, idat=rows)),      # more than the budget holds
            ("wide", png_of(70000, 3, idat=rows)),          # wider than a native image
            ("zero", png_of(0, 5, idat=rows)),
            ("depth", png_of(10, 10, depth=3)),
            ("short_rows", png_of(100, 100, idat=zlib.compress(b"\0" * 50))),
            ("no_plte", png_of(4, 4, colour=3, idat=zlib.compress(b"\0\0\0\0\0" * 4)))]
    return out


def test_damaged_pngs_are_refused_with_a_message_or_read_and_leave_nothing(tmp_path):
    for name, data in damaged(tmp_path):
        png = tmp_path / (name + ".png")
        png.write_bytes(data)
        native = tmp_path / (name + ".i")
        code, text, proc = qzconv(tmp_path, "read-png", png, native)
        assert code is not None and proc.returncode >= 0, (name, proc.stdout, proc.stderr)
        m = proc.stdout.split()
        assert m[m.index("bytes") + 1] == "0", (name, proc.stdout)  # the library's memory went back
        if code:
            assert text.strip(), name
            assert not native.exists(), name
        else:
            header, planes = read_native(native)
            assert header["width"] > 0, name
        left = [p.name for p in tmp_path.iterdir() if p.suffix not in (".png", ".i", ".txt")]
        assert left == [], (name, left)
        if name == "huge":
            assert code == 1 and "out of memory" in text
        if name == "wide":
            assert code == 10 and "image too big" in text


def test_what_qz_writes_opens_in_pillow_and_reads_back_the_same(tmp_path):
    palette = [(i, 255 - i, (i * 5) % 256) for i in range(200)]
    cases = [("pal", [ramp(17, 29, 199).tolist()], dict(max_value=199, min_value=0, palette=palette), "P", 8),
             ("grey", [ramp(17, 29, 255).tolist()], dict(max_value=255, min_value=0), "L", 8),
             ("wide", [(ramp(17, 29, 4095) * 13).tolist()], dict(max_value=65535, min_value=0), None, 16)]
    for name, planes, kw, mode, depth in cases:
        write_native(tmp_path / (name + ".i"), planes, **kw)
        png = tmp_path / (name + ".png")
        code, text, _ = qzconv(tmp_path, "write-png", tmp_path / (name + ".i"), png)
        assert code == 0, (name, text)
        assert ihdr(png)[0] == depth
        im = Image.open(png)
        values = np.array(planes[0])
        np.testing.assert_array_equal(np.array(im, dtype=np.int64), values, err_msg=name)
        if mode:
            assert im.mode == mode, name
        if mode == "P":
            assert [tuple(im.getpalette()[3 * i:3 * i + 3]) for i in range(200)] == palette
        back = tmp_path / (name + ".back.i")
        code, text, _ = qzconv(tmp_path, "read-png", png, back)
        assert code == 0, (name, text)
        header, planes_back = read_native(back)
        np.testing.assert_array_equal(np.array(planes_back[0]), values, err_msg=name)
        assert [tuple(p) for p in header["palette"]] == [tuple(p) for p in kw.get("palette", [])]
