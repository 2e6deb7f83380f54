"""BMP files written by qz against Pillow and ImageMagick, and files they write read by qz."""
import struct
import subprocess

import numpy as np
import pytest
from PIL import Image

from conftest import QZCONV, STARTER, qzconv, read_native, write_native

pytestmark = pytest.mark.skipif(not QZCONV.exists(), reason="qzconv not built")


def peer_decode(path):
    with Image.open(path) as im:
        assert im.mode == "P", im.mode
        return np.array(im), im.getpalette()


def assert_native_matches_peer(native_path, peer_pixels, peer_palette):
    header, planes = read_native(native_path)
    assert np.array_equal(np.array(planes[0]), peer_pixels)
    n = header["palette_count"]
    assert header["max_value"] == n - 1
    assert [tuple(c) for c in header["palette"]] == [tuple(peer_palette[3 * i:3 * i + 3]) for i in range(n)]
    return header


def test_written_bmp_opens_in_pillow_and_imagemagick(tmp_path):
    rng = np.random.default_rng(1)
    pixels = rng.integers(0, 200, (8, 5))  # width 5: rows padded to 8 bytes
    palette = [tuple(int(v) for v in rng.integers(0, 256, 3)) for _ in range(200)]
    write_native(tmp_path / "src.i", [pixels.tolist()], max_value=199, min_value=0, palette=palette)
    code, text, _ = qzconv(tmp_path, "write-bmp", tmp_path / "src.i", tmp_path / "out.bmp")
    assert code == 0, text
    got, pal = peer_decode(tmp_path / "out.bmp")
    assert np.array_equal(got, pixels)
    assert pal[:600] == [c for entry in palette for c in entry]
    rgb = subprocess.run(["convert", str(tmp_path / "out.bmp"), "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    assert np.array_equal(np.frombuffer(rgb, np.uint8).reshape(8, 5, 3), np.array(palette, np.uint8)[pixels])


def test_wide_image_without_palette_is_written_on_a_grey_ramp(tmp_path):
    write_native(tmp_path / "src.i", [[[1023, 4, 0, 512], [100, 200, 300, 1000]]], max_value=1023, min_value=0)
    code, text, _ = qzconv(tmp_path, "write-bmp", tmp_path / "src.i", tmp_path / "out.bmp")
    assert code == 0, text
    with Image.open(tmp_path / "out.bmp") as im:
        values = np.array(im.convert("L"))
    assert values.tolist() == [[255, 1, 0, 128], [25, 50, 75, 250]]


def test_pillow_bmp_reads_with_pillows_pixels(tmp_path):
    rng = np.random.default_rng(2)
    pixels = rng.integers(0, 256, (13, 11)).astype(np.uint8)
    im = Image.fromarray(pixels, "P")
    im.putpalette(list(rng.integers(0, 256, 768).astype(int)))
    im.save(tmp_path / "in.bmp")
    code, text, _ = qzconv(tmp_path, "read-bmp", tmp_path / "in.bmp", tmp_path / "out.i")
    assert code == 0, text
    assert_native_matches_peer(tmp_path / "out.i", *peer_decode(tmp_path / "in.bmp"))


def imagemagick_bmp(tmp_path, name, width, height, kind, extra=(), levels=16):
    pixels = (np.add.outer(np.arange(height), np.arange(width)) % levels * (256 // levels)).astype(np.uint8)
    Image.fromarray(pixels, "L").save(tmp_path / "src.png")
    path = tmp_path / name
    subprocess.run(["convert", str(tmp_path / "src.png"), "-type", "Palette", *extra, f"{kind}:{path}"], check=True)
    return path


def test_os2_bitmap_with_12_byte_header(tmp_path):
    path = imagemagick_bmp(tmp_path, "os2.bmp", 15, 7, "BMP2")
    data = path.read_bytes()
    assert struct.unpack_from("<I", data, 14)[0] == 12
    code, text, _ = qzconv(tmp_path, "read-bmp", path, tmp_path / "out.i")
    assert code == 0, text
    assert_native_matches_peer(tmp_path / "out.i", *peer_decode(path))


def test_four_bit_bitmap_of_width_3_with_and_without_colours_used(tmp_path):
    path = imagemagick_bmp(tmp_path, "w3.bmp", 3, 5, "BMP3")
    data = bytearray(path.read_bytes())
    assert struct.unpack_from("<HI", data, 28) == (4, 0), "expected an uncompressed 4-bit file"
    code, text, _ = qzconv(tmp_path, "read-bmp", path, tmp_path / "out.i")
    assert code == 0, text
    peer = peer_decode(path)
    assert_native_matches_peer(tmp_path / "out.i", *peer)

    # The same 16-colour file with colours used 0 means 2^4 colours.
    struct.pack_into("<I", data, 46, 0)
    (tmp_path / "w3_zero.bmp").write_bytes(data)
    code, text, _ = qzconv(tmp_path, "read-bmp", tmp_path / "w3_zero.bmp", tmp_path / "zero.i")
    assert code == 0, text
    header = assert_native_matches_peer(tmp_path / "zero.i", *peer_decode(tmp_path / "w3_zero.bmp"))
    assert (header["palette_count"], header["max_value"]) == (16, 15)


def rle_file(tmp_path, name, bits, width, height, data, colours):
    """A bottom-up run-length compressed bitmap (RLE8 or RLE4) around the given pixel data."""
    table = b"".join(bytes((i * 7 % 256, i * 13 % 256, i * 29 % 256, 0)) for i in range(colours))
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 1 if bits == 8 else 2, len(data), 0, 0, colours, 0)
    path = tmp_path / name
    path.write_bytes(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + table + bytes(data))
    return path


# Run-length compressed bitmaps read as the peers decode them: ImageMagick's default for a
# palette image of more than 16 colours, and its RLE4.
@pytest.mark.parametrize("make", [
    lambda t: imagemagick_bmp(t, "im8.bmp", 37, 23, "BMP3", levels=128),
    lambda t: imagemagick_bmp(t, "im4.bmp", 37, 23, "BMP3", ["-compress", "RLE"]),
])
def test_imagemagick_run_length_bitmaps_read_with_the_peers_pixels(tmp_path, make):
    path = make(tmp_path)
    assert struct.unpack_from("<I", path.read_bytes(), 30)[0] in (1, 2)
    code, text, _ = qzconv(tmp_path, "read-bmp", path, tmp_path / "out.i")
    assert code == 0, text
    assert_native_matches_peer(tmp_path / "out.i", *peer_decode(path))


# Every escape of the run-length codes: runs (past the right edge too), pixels as they are of
# odd count with their padding, ends of rows, a move right and up, the end code or none after
# a whole last row. (Pillow drops the last pixel of an odd RLE4 literal and ignores moves, so
# the pixels are written out here.)
@pytest.mark.parametrize("bits,width,data,rows", [
    (8, 7, [3, 5, 0, 3, 1, 2, 4, 0, 0, 0, 2, 1, 1, 9, 0, 0, 0, 5, 6, 6, 6, 6, 6, 0, 0, 2, 1, 1, 1, 4, 0, 1],
     [[0, 0, 0, 0, 0, 0, 4], [6, 6, 6, 6, 6, 0, 0], [1, 1, 9, 0, 0, 0, 0], [5, 5, 5, 1, 2, 4, 0]]),
    (4, 9, [5, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 5, 0x67, 0x89, 0xa0, 0, 0, 0, 12, 0xbc, 0, 1],
     [[11, 12, 11, 12, 11, 12, 11, 12, 11], [6, 7, 8, 9, 10, 0, 0, 0, 0], [1, 2, 1, 2, 1, 3, 4, 5, 0]]),
    (8, 3, [3, 1, 0, 0, 3, 2], [[2, 2, 2], [1, 1, 1]]),
])
def test_run_length_escapes_give_their_pixels(tmp_path, bits, width, data, rows):
    path = rle_file(tmp_path, "rle.bmp", bits, width, len(rows), data, 16)
    code, text, _ = qzconv(tmp_path, "read-bmp", path, tmp_path / "out.i")
    assert code == 0, text
    header, planes = read_native(tmp_path / "out.i")
    assert planes[0] == rows
    assert header["palette_count"] == 16


@pytest.mark.parametrize("data,message", [
    ([3, 1, 0, 0, 3], "error reading bad.bmp"),         # ends inside a pair, the last row unfilled
    ([0, 5, 1, 2], "error reading bad.bmp"),             # pixels as they are, cut short
    ([3, 9, 0, 1], "bad.bmp is not a valid BMP file"),   # a colour the table does not have
])
def test_damaged_run_length_data_is_refused(tmp_path, data, message):
    rle_file(tmp_path, "bad.bmp", 8, 3, 2, data, 4)
    code, text, _ = qzconv(tmp_path, "read-bmp", tmp_path / "bad.bmp", tmp_path / "out.i")
    assert code not in (0, None)
    assert message in text, text
    assert not (tmp_path / "out.i").exists()


def test_refusals_show_their_message_and_leave_no_file(tmp_path):
    # A bitmap of JPEG-compressed rows.
    rle = imagemagick_bmp(tmp_path, "rle.bmp", 16, 4, "BMP3")
    data = bytearray(rle.read_bytes())
    struct.pack_into("<I", data, 30, 4)
    rle.write_bytes(bytes(data))
    Image.new("1", (4, 4), 1).save(tmp_path / "mono.bmp")
    (tmp_path / "text.bmp").write_bytes(b"hello, this is not a bitmap at all, just text")
    cases = [("rle.bmp", 24, "can't decompress rle.bmp"),
             ("mono.bmp", 25, "bits per pixel not 8 or 16 in mono.bmp"),
             ("text.bmp", 20, "text.bmp is not a valid BMP file")]
    for name, expected_code, message in cases:
        code, text, _ = qzconv(tmp_path, "read-bmp", tmp_path / name, tmp_path / "out.i")
        assert code == expected_code, name
        assert message in text, text
        assert not (tmp_path / "out.i").exists(), name


def photo(height, width, seed):
    """Smooth gradients, a texture and noise: many thousands of colours, as a photograph has."""
    y, x = np.mgrid[0:height, 0:width]
    noise = np.random.default_rng(seed).integers(-12, 13, (height, width, 3))
    rgb = np.dstack([x * 255 // (width - 1), y * 255 // (height - 1),
                     (np.sin(x / 5.0) * np.cos(y / 7.0) + 1) * 127]) + noise
    return np.clip(rgb, 0, 255).astype(np.uint8)


def few_colours(height, width):
    """A picture of 200 colours: it must open exactly, without dithering."""
    table = np.random.default_rng(5).integers(0, 256, (200, 3))
    y, x = np.mgrid[0:height, 0:width]
    return table[(x * 7 + y * 3) % 200].astype(np.uint8)


def qz_rgb(native_path):
    """The colours qz shows for each pixel of a paletted native file."""
    header, planes = read_native(native_path)
    assert header["palette_count"] == header["max_value"] + 1 <= 256
    return np.array(header["palette"])[np.array(planes[0])]


def pillow_dithered(rgb):
    """Pillow's median cut with Floyd-Steinberg error diffusion of the same pixels."""
    im = Image.fromarray(rgb)
    palette = im.quantize(256, method=Image.Quantize.MEDIANCUT)
    return np.array(im.quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG).convert("RGB"))


def mse(a, b):
    return float(((np.asarray(a, float) - np.asarray(b, float)) ** 2).mean())


def pillow_bmp(rgb, path, mode="RGB"):
    if mode == "RGBA":
        rgb = np.dstack([rgb, np.full(rgb.shape[:2], 255, np.uint8)])
    Image.fromarray(rgb, mode).save(path)


def imagemagick_true_colour(rgb, path, *extra, alpha=False):
    src = path.with_suffix(".png")
    if alpha:
        # Alpha falls from opaque at the top to clear at the bottom.
        a = np.linspace(255, 0, rgb.shape[0]).astype(np.uint8)[:, None].repeat(rgb.shape[1], 1)
        Image.fromarray(np.dstack([rgb, a]), "RGBA").save(src)
    else:
        Image.fromarray(rgb, "RGB").save(src)
    subprocess.run(["convert", str(src), *extra, f"BMP:{path}"], check=True)


def bi_rgb_555(rgb, path):
    """A 16-bit bitmap without bit fields: 5-5-5, made from ImageMagick's bit-field one."""
    imagemagick_true_colour(rgb, path, "-define", "bmp:subtype=RGB555")
    data = bytearray(path.read_bytes())
    assert struct.unpack_from("<HI", data, 28) == (16, 3)
    struct.pack_into("<I", data, 30, 0)
    path.write_bytes(data)


def top_down_24(rgb, path):
    """Pillow's 24-bit bitmap turned top-down: rows stored from the top, height negative."""
    pillow_bmp(rgb, path)
    data = bytearray(path.read_bytes())
    offset, width, height = struct.unpack_from("<I", data, 10)[0], *struct.unpack_from("<ii", data, 18)
    row = (3 * width + 3) & ~3
    rows = [data[offset + i * row: offset + (i + 1) * row] for i in range(height)]
    data[offset:] = b"".join(reversed(rows))
    struct.pack_into("<i", data, 22, -height)
    path.write_bytes(data)


def pillow_shows(path):
    """The colours Pillow decodes, an alpha channel shown over black."""
    with Image.open(path) as im:
        if im.mode == "RGBA":
            a = np.array(im, float)
            return np.rint(a[:, :, :3] * a[:, :, 3:] / 255).astype(np.uint8)
        return np.array(im.convert("RGB"))


TRUE_COLOUR_BMPS = [
    # name, how it is made, (bits, compression) of the file
    ("pillow24", lambda rgb, p: pillow_bmp(rgb, p), (24, 0)),
    ("pillow32", lambda rgb, p: pillow_bmp(rgb, p, "RGBA"), (32, 0)),
    ("magick24", lambda rgb, p: imagemagick_true_colour(rgb, p), (24, 0)),
    ("magick32alpha", lambda rgb, p: imagemagick_true_colour(rgb, p, alpha=True), (32, 3)),
    ("magick565", lambda rgb, p: imagemagick_true_colour(rgb, p, "-define", "bmp:subtype=RGB565"), (16, 3)),
    ("magick555", lambda rgb, p: imagemagick_true_colour(rgb, p, "-define", "bmp:subtype=RGB555"), (16, 3)),
    ("plain555", bi_rgb_555, (16, 0)),
    ("topdown24", top_down_24, (24, 0)),
]


@pytest.mark.parametrize("name,make,layout", TRUE_COLOUR_BMPS, ids=[c[0] for c in TRUE_COLOUR_BMPS])
def test_true_colour_bitmap_opens_with_the_colours_pillow_decodes(tmp_path, name, make, layout):
    # Width 13: every row is padded.
    for picture, exact in ((few_colours(11, 13), True), (photo(48, 13 * 5, 3), False)):
        path = tmp_path / f"{name}.bmp"
        make(picture, path)
        assert struct.unpack_from("<HI", path.read_bytes(), 28) == layout
        code, text, _ = qzconv(tmp_path, "read-bmp", path, tmp_path / "out.i")
        assert code == 0, text
        peer = pillow_shows(path)
        ours = qz_rgb(tmp_path / "out.i")
        assert ours.shape == peer.shape
        if exact and len(np.unique(peer.reshape(-1, 3), axis=0)) <= 256:
            np.testing.assert_array_equal(ours, peer)
        else:
            # Within dithering: no farther from Pillow's pixels than Pillow's own dithering.
            assert mse(ours, peer) <= mse(pillow_dithered(peer), peer), name


def test_quantiser_is_at_least_as_good_as_the_jpeg_paths_and_pillows(tmp_path):
    for seed in (1, 2):
        Image.fromarray(photo(120, 160, seed)).save(tmp_path / "src.ppm")
        subprocess.run(["cjpeg", "-quality", "95", "-outfile", str(tmp_path / "p.jpg"), str(tmp_path / "src.ppm")],
                       check=True)
        # The pixels the JPEG reader quantises, exactly as libjpeg decodes them.
        subprocess.run(["djpeg", "-pnm", "-outfile", str(tmp_path / "p.ppm"), str(tmp_path / "p.jpg")], check=True)
        rgb = np.array(Image.open(tmp_path / "p.ppm"))
        Image.fromarray(rgb).save(tmp_path / "p.bmp")
        code, text, _ = qzconv(tmp_path, "read-jpeg", tmp_path / "p.jpg", tmp_path / "jpeg.i")
        assert code == 0, text
        code, text, _ = qzconv(tmp_path, "read-bmp", tmp_path / "p.bmp", tmp_path / "bmp.i")
        assert code == 0, text
        ours = mse(qz_rgb(tmp_path / "bmp.i"), rgb)
        assert ours <= mse(qz_rgb(tmp_path / "jpeg.i"), rgb), seed
        assert ours <= mse(pillow_dithered(rgb), rgb), seed


def test_damaged_true_colour_bitmaps_are_refused_and_leave_no_file(tmp_path):
    pillow_bmp(photo(8, 9, 4), tmp_path / "good.bmp")
    good = tmp_path.joinpath("good.bmp").read_bytes()
    imagemagick_true_colour(photo(8, 9, 4), tmp_path / "fields.bmp", "-define", "bmp:subtype=RGB565")
    fields = tmp_path.joinpath("fields.bmp").read_bytes()

    def patched(data, fmt, at, value):
        b = bytearray(data)
        struct.pack_into(fmt, b, at, value)
        return bytes(b)

    cases = [
        ("short.bmp", good[:-5], 12, "error reading short.bmp"),
        ("nopixels.bmp", good[:54], 12, "error reading nopixels.bmp"),
        ("nomasks.bmp", patched(patched(patched(fields, "<I", 54, 0), "<I", 58, 0), "<I", 62, 0), 20,
         "nomasks.bmp is not a valid BMP file"),
        ("widemask.bmp", patched(fields, "<I", 54, 0x1F0000), 20, "widemask.bmp is not a valid BMP file"),
        ("fields24.bmp", patched(good, "<I", 30, 3), 24, "can't decompress fields24.bmp"),
        ("jpeg32.bmp", patched(good, "<I", 30, 4), 24, "can't decompress jpeg32.bmp"),
        ("offset.bmp", patched(good, "<I", 10, 20), 20, "offset.bmp is not a valid BMP file"),
        ("zerowide.bmp", patched(good, "<i", 18, 0), 20, "zerowide.bmp is not a valid BMP file"),
        ("huge.bmp", patched(patched(good, "<i", 18, 65535), "<i", 22, 65535), 12, "error reading huge.bmp"),
    ]
    for name, data, expected_code, message in cases:
        (tmp_path / name).write_bytes(data)
        code, text, _ = qzconv(tmp_path, "read-bmp", tmp_path / name, tmp_path / "out.i")
        assert code == expected_code, name
        assert message in text, text
        assert not (tmp_path / "out.i").exists(), name


def test_true_colour_bitmaps_open_and_convert_in_a_batch_run(tmp_path):
    imagemagick_true_colour(photo(40, 50, 6), tmp_path / "m24.bmp")
    imagemagick_true_colour(photo(40, 50, 7), tmp_path / "m32.bmp", alpha=True)
    (tmp_path / "job.mac").write_text("convert m24.bmp m24.gif\r\nopen m32.bmp\r\nsave as m32 m32.pcx\r\n")
    run = subprocess.run([str(STARTER), "--batch", "job.mac"], cwd=tmp_path, capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    for bmp, written in (("m24.bmp", "m24.gif"), ("m32.bmp", "m32.pcx")):
        peer = pillow_shows(tmp_path / bmp)
        with Image.open(tmp_path / written) as im:
            assert im.mode == "P", written
            ours = np.array(im.convert("RGB"))
        assert mse(ours, peer) <= mse(pillow_dithered(peer), peer), written
