"""ASCII images (".asc") written by qz read back with plain Python, and ASCII images that Python
writes (numpy's own text output among them) read by qz."""
import numpy as np
import pytest

from conftest import QZCONV, qzconv, read_native, write_native

pytestmark = pytest.mark.skipif(not QZCONV.exists(), reason="qzconv not built")


def parse_ascii(data):
    """(height, width, rows) of an ASCII image, checking its exact byte layout on the way."""
    assert b"\r" not in data, "lines end in a single line feed"
    lines = data.split(b"\n")
    assert lines[-1] == b"", "the last line is ended too"
    height, width = int(lines[0]), int(lines[1])
    rows = lines[2:-1]
    assert len(rows) == height
    for row in rows:
        assert row.endswith(b" ") and not row.endswith(b"  ")
    return height, width, [[int(v) for v in row.split()] for row in rows]


@pytest.mark.parametrize("max_value", [255, 65535])
def test_written_ascii_image_holds_every_value(tmp_path, max_value):
    rng = np.random.default_rng(7)
    pixels = rng.integers(0, max_value + 1, size=(13, 37))
    write_native(tmp_path / "src.i", [pixels.tolist()], max_value=max_value, min_value=0)
    code, text, _ = qzconv(tmp_path, "write-ascii", tmp_path / "src.i", tmp_path / "out.asc")
    assert code == 0, text
    height, width, rows = parse_ascii((tmp_path / "out.asc").read_bytes())
    assert (height, width) == (13, 37)
    assert np.array_equal(np.array(rows), pixels)


def test_ascii_image_of_a_stack_holds_its_first_frame(tmp_path):
    frames = [[[1, 2], [3, 4]], [[9, 9], [9, 9]]]
    write_native(tmp_path / "s.i", frames, frame_headers=True)
    code, text, _ = qzconv(tmp_path, "write-ascii", tmp_path / "s.i", tmp_path / "s.asc")
    assert code == 0, text
    assert (tmp_path / "s.asc").read_bytes() == b"2\n2\n1 2 \n3 4 \n"


@pytest.mark.parametrize("style", ["numpy_commas", "numpy_blanks", "dos_lines"])
def test_ascii_image_written_by_python_is_read_with_its_values_and_range(tmp_path, style):
    rng = np.random.default_rng(11)
    pixels = rng.integers(3, 4000, size=(9, 20))
    path = tmp_path / "in.asc"
    if style == "dos_lines":
        body = "".join(" ".join(str(v) for v in row) + "\r\n" for row in pixels)
        path.write_bytes(("9\r\n20\r\n" + body).encode())
    else:
        with open(path, "w") as f:
            f.write("9\n20\n")
            np.savetxt(f, pixels, fmt="%d", delimiter="," if style == "numpy_commas" else " ")
    code, text, _ = qzconv(tmp_path, "read-ascii", path, tmp_path / "out.i")
    assert code == 0, text
    header, planes = read_native(tmp_path / "out.i")
    assert (header["width"], header["height"], header["plane_count"]) == (20, 9, 1)
    assert header["min_value"] == pixels.min() and header["max_value"] == pixels.max()
    assert header["palette_count"] == 0 and header["has_frame_headers"] == 0
    assert np.array_equal(np.array(planes[0]), pixels)


def test_short_ascii_image_is_refused_with_a_message(tmp_path):
    (tmp_path / "bad.asc").write_bytes(b"3\n2\n1 2\n3 4\n")
    code, text, _ = qzconv(tmp_path, "read-ascii", tmp_path / "bad.asc", tmp_path / "out.i")
    assert code == 3
    assert "invalid data in bad.asc" in text
    assert not (tmp_path / "out.i").exists()
