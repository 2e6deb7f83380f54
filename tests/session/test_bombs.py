"""Files that declare more pixels than the memory budget can hold: each reader refuses them with
"out of memory" before it expands or reads any pixels, and leaves nothing behind. A small GIF
that truly expands to 8192 x 8192 pixels opens when the budget holds its plane."""
import io
import struct

import pytest

from conftest import native_bytes, run_qz

HUGE = 65535


def lzw_uniform_gif(width, height):
    """A GIF of one colour, compressed as the writer does with minimum code size 8: after each
    clear code every code stands for a run one longer than the last, so the file stays small."""
    codes = []  # (code, width in bits)
    total = width * height
    done = 0
    bits = 9
    while done < total:
        codes.append((256, bits))  # clear, at the width the codes before it had
        bits, free, limit = 9, 258, 512
        codes.append((0, bits))    # the first pixel
        done += 1
        length = 1
        while done < total and free < 4096:
            left = total - done
            if left >= length + 1:
                codes.append((free, bits))  # the previous run and one more pixel
                length += 1
            else:
                codes.append((258 + left - 2 if left >= 2 else 0, bits))
                length = left
            done += length
            free += 1
            if free == limit and bits < 12:
                limit <<= 1
                bits += 1
    codes.append((257, bits))
    data = bytearray()
    acc = nbits = 0
    for code, w in codes:
        acc |= code << nbits
        nbits += w
        while nbits >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        data.append(acc & 0xFF)
    out = bytearray(b"GIF87a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0))
    out += bytes(range(256)) * 3
    out += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08"
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\x00;")


def huge_jpeg():
    from PIL import Image
    buf = io.BytesIO()
    Image.new("L", (8, 8), 77).save(buf, "JPEG")
    data = bytearray(buf.getvalue())
    sof = data.index(b"\xff\xc0")
    struct.pack_into(">HH", data, sof + 5, 65500, 65500)
    return bytes(data)


def huge_tiff():
    # 65534 is the largest side a TIFF page may have.
    entries = [(256, 4, 1, HUGE - 1), (257, 4, 1, HUGE - 1), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, 8 + 2 + 12 * 7 + 4), (277, 3, 1, 1)]
    ifd = struct.pack("<H", len(entries)) + b"".join(struct.pack("<HHII", *e) for e in entries) + b"\0\0\0\0"
    return b"II*\x00" + struct.pack("<I", 8) + ifd + bytes(64)


def huge_bmp():
    info = struct.pack("<IiiHHIIiiII", 40, HUGE, HUGE, 1, 8, 0, 0, 0, 0, 256, 0)
    table = bytes(4 * 256)
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + 64, 0, 0, offset) + info + table + bytes(64)


def huge_pcx():
    header = bytearray(128)
    header[0:4] = b"\x0a\x05\x01\x08"
    struct.pack_into("<HHHH", header, 4, 0, 0, HUGE - 1, HUGE - 1)
    header[65] = 1
    struct.pack_into("<H", header, 66, HUGE)
    return bytes(header) + b"\xc1\x00" * 32


def huge_native():
    data = bytearray(native_bytes([[[1, 2], [3, 4]]]))
    struct.pack_into("<HH", data, 6, HUGE, HUGE)
    return bytes(data)


BOMBS = {
    "bomb.gif": lambda: b"GIF87a" + struct.pack("<HHBBB", HUGE, HUGE, 0xF7, 0, 0) + bytes(768) + b","
    + struct.pack("<HHHHB", 0, 0, HUGE, HUGE, 0) + b"\x08\x02\x00\x81\x00;",
    "bomb.bmp": huge_bmp,
    "bomb.pcx": huge_pcx,
    "bomb.tif": huge_tiff,
    "bomb.jpg": huge_jpeg,
    "bomb.asc": lambda: b"65535\r\n65535\r\n1 2 3\r\n",
    "bomb.i": huge_native,
}


def box_message(session):
    return session.dump("box.txt")[13].strip()


@pytest.mark.parametrize("name", sorted(BOMBS))
def test_a_declared_size_beyond_the_budget_is_refused_before_any_pixel_is_read(qz, tmp_path, name):
    data = BOMBS[name]()
    (tmp_path / name).write_bytes(data)
    session = qz(["dump box.txt", "key Esc", "state state.json"], name, budget=64 * 1024 * 1024)
    assert box_message(session) == "out of memory"
    assert session.state()["images"] == []
    # Nothing was expanded: no working file, no temporary file beside it.
    left = sorted(p.name for p in tmp_path.iterdir() if p.name not in (name, "script.txt", "box.txt", "state.json"))
    assert left == []


def test_a_small_gif_that_expands_to_8192_squared_opens_when_the_budget_holds_it(qz, tmp_path):
    gif = lzw_uniform_gif(8192, 8192)
    assert len(gif) < 60 * 1024
    (tmp_path / "big.gif").write_bytes(gif)
    session = qz(["state state.json"], "big.gif", timeout=300)
    images = session.state()["images"]
    assert [(i["name"], i["width"], i["height"]) for i in images] == [("big", 8192, 8192)]

    # A budget that cannot hold its plane (64 MiB at one byte a pixel) refuses it at once.
    small = tmp_path / "small"
    small.mkdir()
    (small / "big.gif").write_bytes(gif)
    session = run_qz(small, ["dump box.txt", "key Esc", "state state.json"], ["big.gif"], budget=48 * 1024 * 1024)
    assert box_message(session) == "out of memory"
    assert session.state()["images"] == []
    assert sorted(p.name for p in small.iterdir()) == ["big.gif", "box.txt", "script.txt", "state.json"]
