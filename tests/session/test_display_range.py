"""The display range of an image: `range IMG LO HI`, `range IMG auto` and `range IMG` change which
values the window spreads over the display colours (5..68), never a pixel value, are recorded, and
a 16-bit TIFF or PNG of 12-bit data opens in its own range."""
import numpy as np
import pytest
from PIL import Image

from conftest import read_native, run_qz, typed, write_native

WINDOW = (20, 45)  # where the first image window's pixels start


def window_pixels(path, width, height):
    """The palette indices of the first window's pixels in a shot."""
    shot = np.array(Image.open(path))
    return shot[WINDOW[1]:WINDOW[1] + height, WINDOW[0]:WINDOW[0] + width]


def twelve_bit(width=256, height=20):
    return [[x * 16 + (y % 16) for x in range(width)] for y in range(height)]


def test_range_spreads_the_chosen_values_over_the_display_colours(tmp_path):
    write_native(tmp_path / "img.i", [twelve_bit()], max_value=65535, min_value=0)
    session = run_qz(tmp_path, typed("key Esc", "open img.i", "shot header.png", "range img auto", "shot auto.png",
                                     "range img 1024 2047", "shot fixed.png", "range img", "shot back.png",
                                     "save as img copy.i", "state state.json", "key Alt-X"))
    assert session.returncode == 0, session.stderr
    header = window_pixels(tmp_path / "header.png", 256, 20)
    auto = window_pixels(tmp_path / "auto.png", 256, 20)
    fixed = window_pixels(tmp_path / "fixed.png", 256, 20)
    # Over 0..65535 the 12-bit values reach only the first four greys.
    assert header.min() == 5 and header.max() <= 8
    # Their own range gives the full ramp, left to right.
    assert sorted(set(auto.flatten())) == list(range(5, 69))
    assert auto[0, 0] == 5 and auto[0, -1] == 68
    # 1024..2047: below shows as the first colour, above as the last.
    values = np.array(twelve_bit())
    assert (fixed[values < 1024] == 5).all() and (fixed[values > 2047] == 68).all()
    assert sorted(set(fixed[(values >= 1024) & (values <= 2047)])) == list(range(5, 69))
    assert (window_pixels(tmp_path / "back.png", 256, 20) == header).all()
    # No pixel changed: the saved copy holds the values as they were.
    _, planes = read_native(tmp_path / "copy.i")
    assert planes[0] == twelve_bit()


def test_a_recorded_range_replays_to_the_same_screen(tmp_path):
    write_native(tmp_path / "img.i", [twelve_bit()], max_value=65535, min_value=0)
    first = run_qz(tmp_path, typed("key Esc", "record rec", "open img.i", "range img 100 3000", "shot first.png",
                                   "key Alt-X"))
    assert first.returncode == 0, first.stderr
    lines = (tmp_path / "rec.mac").read_bytes().decode().split("\r\n")
    assert "range img 100 3000" in lines
    replay = run_qz(tmp_path, ["shot replay.png", "key Alt-X"], ["rec.mac"])
    assert replay.returncode == 0, replay.stderr
    assert (window_pixels(tmp_path / "replay.png", 256, 20) == window_pixels(tmp_path / "first.png", 256, 20)).all()


@pytest.mark.parametrize("kind,options", [("tif", {"compression": "tiff_lzw"}), ("png", {})])
def test_a_sixteen_bit_file_of_twelve_bit_data_opens_in_its_own_range(tmp_path, kind, options):
    Image.fromarray(np.array(twelve_bit(), np.uint16)).save(tmp_path / f"scope.{kind}", **options)
    Image.fromarray(np.array(twelve_bit(), np.uint16) * 16).save(tmp_path / f"wide.{kind}")
    session = run_qz(tmp_path, typed("key Esc", f"open scope.{kind}", "dump status.txt", "shot scope.png",
                                     "close scope", f"open wide.{kind}", "shot wide.png", "key Alt-X"))
    assert session.returncode == 0, session.stderr
    assert "scope: values 0..4095 shown as range auto" in "\n".join(session.dump("status.txt"))
    assert sorted(set(window_pixels(tmp_path / "scope.png", 256, 20).flatten())) == list(range(5, 69))
    # Data that uses its range is shown in it.
    assert sorted(set(window_pixels(tmp_path / "wide.png", 256, 20).flatten())) == list(range(5, 69))


def test_range_refusals(tmp_path):
    write_native(tmp_path / "img.i", [twelve_bit()], max_value=65535, min_value=0)
    write_native(tmp_path / "pal.i", [[[1, 2], [3, 4]]], max_value=15, min_value=0,
                 palette=[(i * 16, i, 0) for i in range(16)])
    cases = [("range img 10 10", "maximum equals minimum"), ("range img 9 x", "syntax error"),
             ("range img 0 70000", "constant out of range"), ("range nothing auto", "nothing: no such image"),
             ("range pal auto", "range of this image is not supported")]
    lines = ["key Esc", "open img.i", "open pal.i"]
    for k, (command, _) in enumerate(cases):
        lines += [command, "dump box%d.txt" % k, "key Esc"]
    session = run_qz(tmp_path, typed(*lines, "key Alt-X"))
    assert session.returncode == 0, session.stderr
    for k, (_, message) in enumerate(cases):
        assert message in "\n".join(session.dump("box%d.txt" % k)), message


def test_auto_takes_each_frames_own_range_as_the_stack_steps(tmp_path):
    low = [[x for x in range(200)] for _ in range(10)]
    high = [[30000 + 3 * x for x in range(200)] for _ in range(10)]
    write_native(tmp_path / "s.i", [low, high], max_value=65535, min_value=0, frame_headers=True)
    session = run_qz(tmp_path, typed("key Esc", "open s.i", "range s auto", "shot one.png", "next s", "shot two.png",
                                     "key Alt-X"))
    assert session.returncode == 0, session.stderr
    for shot in ("one.png", "two.png"):
        pixels = window_pixels(tmp_path / shot, 200, 10)
        assert pixels[0, 0] == 5 and pixels[0, -1] == 68, shot
        assert sorted(set(pixels.flatten())) == list(range(5, 69)), shot
