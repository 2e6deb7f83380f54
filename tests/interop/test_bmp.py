"""BMP files written by qz against Pillow and ImageMagick, and files they write read by qz."""
import struct
import subprocess

import numpy as np
import pytest
from PIL import Image

from conftest import QZCONV, qzconv, read_native, write_native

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
    Image.new("RGB", (4, 4), (1, 2, 3)).save(tmp_path / "rgb.bmp")
    (tmp_path / "text.bmp").write_bytes(b"hello, this is not a bitmap at all, just text")
    cases = [("rle.bmp", 24, "can't decompress rle.bmp"),
             ("rgb.bmp", 25, "bits per pixel not 8 or 16 in rgb.bmp"),
             ("text.bmp", 20, "text.bmp is not a valid BMP file")]
    for name, expected_code, message in cases:
        code, text, _ = qzconv(tmp_path, "read-bmp", tmp_path / name, tmp_path / "out.i")
        assert code == expected_code, name
        assert message in text, text
        assert not (tmp_path / "out.i").exists(), name
