"""PNG files in sessions and batch runs: the Open and Convert menus list them, the file selector
finds them, save as and convert write them, and the lines recorded repeat what was done."""
import subprocess

import numpy as np
from PIL import Image

from conftest import STARTER, run_qz, screen_text, typed, write_native

PIXELS = [[0, 1, 2, 3], [4, 5, 6, 7], [8, 9, 10, 11]]
PALETTE = [(i * 20, 255 - i * 20, (i * 7) % 256) for i in range(12)]
DOWN_TO_PNG = ["key Down"] * 7   # PNG is the last of the eight types in both type menus
END_RECORD = ["key Alt-A", "key Down", "key Down", "key Enter"]


def indexed_png(path):
    img = Image.new("P", (4, 3))
    img.putpalette([c for rgb in PALETTE for c in rgb])
    img.putdata([v for row in PIXELS for v in row])
    img.save(path)


def shown(path):
    """The colours a palette file shows, by pixel."""
    im = Image.open(path)
    assert im.mode == "P", path
    return np.array(im.convert("RGB")).tolist()


def test_png_through_the_menus_save_as_and_convert_with_the_lines_recorded(tmp_path):
    indexed_png(tmp_path / "a.png")
    write_native(tmp_path / "x.i", [PIXELS], palette=PALETTE)
    keys = (["key Esc"] + typed("record m")
            + ["key Alt-F", "key o"] + DOWN_TO_PNG + ["dump types.txt", "key Enter", "key Enter", "dump files.txt", "key Enter",
                                                      "state open.json"]
            # Convert: the PNG type, the pattern, the first file, then BMP in the target menu.
            + ["key Alt-F", "key n"] + DOWN_TO_PNG + ["key Enter", "key Enter", "key Enter", "key Down", "key Down",
                                                      "key Enter"]
            + typed("save as a b.png", "convert x.i png")
            + END_RECORD)
    session = run_qz(tmp_path, keys)
    assert "PNG image" in screen_text(session, "types.txt")
    assert "a.png" in screen_text(session, "files.txt")
    images = session.state("open.json")["images"]
    assert [(i["name"], i["shown"]) for i in images] == [("a", 1)]
    want = np.array(PALETTE)[np.array(PIXELS)].tolist()
    assert np.array(Image.open(tmp_path / "a.bmp").convert("RGB")).tolist() == want
    assert shown(tmp_path / "b.png") == want
    assert shown(tmp_path / "x.png") == want
    data = (tmp_path / "m.mac").read_bytes().decode().split("\r\n")
    lines = data[1:data.index("end")]
    assert lines[0].startswith("open ") and lines[0].endswith("a.png")
    assert lines[1].startswith("convert ") and lines[1].endswith("a.png bmp")
    assert lines[2:] == ["save as a b.png", "convert x.i png"]


def test_a_batch_run_turns_a_16_bit_image_into_png_and_back_to_tiff_with_the_same_values(tmp_path):
    values = (np.arange(5 * 7).reshape(5, 7) * 1800 + 100).tolist()
    write_native(tmp_path / "w.i", [values], min_value=0, max_value=65535)
    (tmp_path / "job.mac").write_text("convert w.i png\r\nconvert w.png back.tif\r\nopen w.png\r\n"
                                      "save as w c.png\r\n")
    run = subprocess.run([str(STARTER), "--batch", "job.mac"], cwd=tmp_path, capture_output=True, text=True,
                         timeout=60)
    assert (run.returncode, run.stderr) == (0, "")
    for name in ("w.png", "c.png"):
        im = Image.open(tmp_path / name)
        assert np.array(im).tolist() == values, name
    assert np.array(Image.open(tmp_path / "back.tif")).tolist() == values
    assert sorted(p.name for p in tmp_path.iterdir()) == ["back.tif", "c.png", "job.mac", "w.i", "w.png"]
