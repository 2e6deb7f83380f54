"""The image operations of the Process and Region menus in headless sessions: scale, rotate,
mirror, zoom, greyscale, cut and paste on single images, on stack files and on Fourier images,
from typed commands, menus and macros, with the lines they record. Results are read back from
the files qz writes (save as, stack result files) and compared with the rules computed here."""
import pathlib
import shutil
import struct

import numpy as np
import pytest

from conftest import (FRAME_HEADER_SIZE, HEADER_SIZE, images_by_name as images, native_bytes, read_native, run_qz,
                      screen_text as screen, typed, write_native)

# The first image window of a session has its top-left pixel here on the screen.
WINDOW_X, WINDOW_Y = 20, 45


def run(tmp_path, *lines, args=("img.i",), **kwargs):
    return run_qz(tmp_path, typed(*lines), list(args), **kwargs)


def planes(path):
    return [np.array(p) for p in read_native(path)[1]]


def click(x, y):
    """A click on image pixel (x, y) of the first image window."""
    return "click %d %d" % (WINDOW_X + x, WINDOW_Y + y)


def pattern(height, width, seed=0):
    return [[(x * 7 + y * 13 + seed * 5) % 97 for x in range(width)] for y in range(height)]


def recorded(path):
    return path.read_bytes().decode().split("\r\n")


# ---- the rules, written out from their description -------------------------------------------

def scale_ref(plane, xn, xd, yn, yd):
    """Nearest neighbour with integer arithmetic: shrinking, the last source column or row that
    falls on a result column or row wins; enlarging, each result column or row takes its source."""
    plane = np.asarray(plane)
    h, w = plane.shape
    w2, h2 = (w - 1) * xn // xd + 1, (h - 1) * yn // yd + 1
    cols = [0] * w2
    if xn < xd:
        for x in range(w):
            cols[x * xn // xd] = x
    else:
        cols = [xd * x // xn for x in range(w2)]
    rows = [0] * h2
    if yn < yd:
        for y in range(h):
            rows[y * yn // yd] = y
    else:
        rows = [yd * y // yn for y in range(h2)]
    return plane[np.ix_(rows, cols)]


def rotate_ref(plane, degrees):
    plane = np.asarray(plane)
    h, w = plane.shape
    out = np.zeros((w, h) if degrees != 180 else (h, w), dtype=plane.dtype)
    for y in range(h):
        for x in range(w):
            if degrees == 90:
                out[w - 1 - x, y] = plane[y, x]
            elif degrees == 180:
                out[h - 1 - y, w - 1 - x] = plane[y, x]
            else:
                out[x, h - 1 - y] = plane[y, x]
    return out


def zoom_ref(plane, x1, y1, x2, y2):
    x1, x2 = sorted((x1, x2))
    y1, y2 = sorted((y1, y2))
    return scale_ref(np.asarray(plane)[y1:y2 + 1, x1:x2 + 1], 2, 1, 2, 1)


# ---- scale -----------------------------------------------------------------------------------

def test_scale_follows_the_integer_nearest_neighbour_rule(tmp_path):
    five = [[y * 5 + x for x in range(5)] for y in range(5)]
    three = [[y * 3 + x for x in range(3)] for y in range(3)]
    wide = pattern(4, 7)
    write_native(tmp_path / "img.i", [five])
    write_native(tmp_path / "three.i", [three])
    write_native(tmp_path / "wide.i", [wide])
    session = run(tmp_path, "open three.i", "open wide.i",
                  "scale 1 2 1 2 img", "scale 2 1 2 1 three", "scale 3 2 1 1 wide", "scale 0 1 1 1 wide",
                  "state state.json",
                  "save as img.01 half.i", "save as three.01 double.i", "save as wide.01 across.i",
                  "save as wide.02 column.i")
    made = images(session)
    assert [(made[n]["width"], made[n]["height"]) for n in ("img.01", "three.01", "wide.01", "wide.02")] == \
        [(3, 3), (5, 5), (10, 4), (1, 4)]
    half, = planes(tmp_path / "half.i")
    assert half[1, 1] == five[3][3], "the last source pixel of its group"
    double, = planes(tmp_path / "double.i")
    assert list(double[0]) == [0, 0, 1, 1, 2], "columns 0 and 1 from 0, column 4 from 2"
    cases = [("half.i", five, (1, 2, 1, 2)), ("double.i", three, (2, 1, 2, 1)),
             ("across.i", wide, (3, 2, 1, 1)), ("column.i", wide, (0, 1, 1, 1))]
    for name, source, factor in cases:
        np.testing.assert_array_equal(planes(tmp_path / name)[0], scale_ref(source, *factor), err_msg=name)
    assert list(planes(tmp_path / "column.i")[0][:, 0]) == [row[-1] for row in wide]
    # The result keeps the source's header apart from its size.
    assert (made["img.01"]["min_value"], made["img.01"]["max_value"]) == (0, 24)


def test_unusable_scale_factors_report_1004_and_make_no_image(tmp_path):
    write_native(tmp_path / "img.i", [pattern(6, 6)])
    lines = []
    # Through the Process menu's entry box: a negative number, three numbers, a divisor 0, words.
    for n, text in enumerate(["1 2 -1 2", "1 2 1", "1 0 1 2", "a b c d"]):
        lines += ["key Alt-P", "key s", "type " + text, "key Enter", "dump box%d.txt" % n, "key Esc"]
    # Typed: a divisor 0 and a negative number.
    for n, text in enumerate(["scale 1 2 1 0 img", "scale -2 1 1 1 img", "scale 1 2 1 -1 img"]):
        lines += ["type " + text, "key Enter", "dump typed%d.txt" % n, "key Esc"]
    session = run(tmp_path, *lines, "state state.json")
    for name in ["box%d.txt" % n for n in range(4)] + ["typed%d.txt" % n for n in range(3)]:
        assert "inappropriate scale factor" in screen(session, name), name
    assert list(images(session)) == ["img"]


def test_scale_entry_box_and_its_prompt(tmp_path):
    write_native(tmp_path / "img.i", [pattern(6, 6)])
    session = run(tmp_path, "key Alt-P", "key s", "dump box.txt", "type 1;2,1:2", "key Enter", "state state.json")
    rows = session.dump("box.txt")
    assert rows[3].index("Xnum Xdenom Ynum Ydenom") == 22, "the box at column 22, row 4"
    assert "Enter multiplier and divisor for X and Y dimensions" in screen(session, "box.txt")
    assert (images(session)["img.01"]["width"], images(session)["img.01"]["shown"]) == (3, 1)
    assert images(session)["img"]["shown"] == 0, "the result takes its source's place"


def test_escape_during_a_long_scale_leaves_no_image_and_other_keys_are_swallowed(tmp_path):
    write_native(tmp_path / "img.i", [pattern(200, 200)])
    session = run(tmp_path, "type scale 2 1 2 1 img", "key Enter", "busy 30 key Esc", "state esc.json",
                  "type scale 2 1 2 1 img", "key Enter", "busy 30 key a", "state key.json",
                  "dump dump.txt")
    after_esc = session.state("esc.json")
    assert [(i["name"], i["width"], i["shown"]) for i in after_esc["images"]] == [("img", 200, 1)]
    assert "ERROR!" not in screen(session)
    after_key = session.state("key.json")
    assert [(i["name"], i["width"]) for i in after_key["images"]] == [("img", 200), ("img.01", 399)]
    assert after_key["command_line"] == "", "the key was read by the operation"


# ---- rotate ----------------------------------------------------------------------------------

def test_rotate_by_quarter_turns(tmp_path):
    source = [[1, 2, 3, 4], [5, 6, 7, 8]]
    write_native(tmp_path / "img.i", [source])
    session = run(tmp_path, "rotate 90 img", "rotate 270 img", "rotate 180 img", "rotate 180 img.03",
                  "state state.json",
                  "save as img.01 r90.i", "save as img.02 r270.i", "save as img.04 twice.i")
    assert (images(session)["img.01"]["width"], images(session)["img.01"]["height"]) == (2, 4)
    r90, = planes(tmp_path / "r90.i")
    r270, = planes(tmp_path / "r270.i")
    assert r90[0, 0] == 4, "top-left is the source's top-right"
    assert r270[0, 0] == 5, "top-left is the source's bottom-left"
    np.testing.assert_array_equal(r90, rotate_ref(source, 90))
    np.testing.assert_array_equal(r270, rotate_ref(source, 270))
    np.testing.assert_array_equal(planes(tmp_path / "twice.i")[0], source)


def test_rotate_with_other_degrees_asks_with_the_degree_menu(tmp_path):
    write_native(tmp_path / "img.i", [pattern(2, 4)])
    session = run(tmp_path, "record r", "rotate 45 img", "dump menu.txt", "key Down", "key Enter",
                  "rotate", "key Esc", "state state.json", "record other")
    rows = session.dump("menu.txt")
    assert [rows[r][22:33] for r in (4, 5, 6)] == ["90  Degrees", "180 Degrees", "270 Degrees"]
    assert "Rotate by how many degrees?" in screen(session, "menu.txt")
    assert (images(session)["img.01"]["width"], images(session)["img.01"]["height"]) == (4, 2)
    assert "img.02" not in images(session), "Esc in the degree menu ends the command"
    assert recorded(tmp_path / "r.mac")[1:] == ["rotate 180 img", "end", ""]


# ---- zoom ------------------------------------------------------------------------------------

def at(word, x, y):
    """A pointer event (press, release, move) on image pixel (x, y) of the first image window."""
    return "%s %d %d" % (word, WINDOW_X + x, WINDOW_Y + y)


@pytest.mark.parametrize("gesture", [
    [at("press", 10, 10), at("move", 12, 11), at("move", 14, 12), at("release", 14, 12)],
    [at("press", 10, 10), at("release", 10, 10), at("move", 14, 12), click(14, 12)],
    [at("press", 10, 10), at("move", 11, 11), at("release", 11, 11), click(14, 12)],
], ids=["press-drag-release", "click-move-click", "a jittered click stays a click"])
def test_zoom_takes_its_rectangle_by_drag_or_by_two_clicks(tmp_path, gesture):
    write_native(tmp_path / "img.i", [pattern(20, 20)])
    session = run(tmp_path, "record r", "zoom", *gesture, "state state.json", "record other")
    made = images(session)
    assert (made["img.01"]["width"], made["img.01"]["height"]) == (9, 5)
    assert recorded(tmp_path / "r.mac")[1:] == ["zoom img 10 10 14 12", "end", ""]


def test_zoom_of_a_clicked_rectangle_in_either_order(tmp_path):
    source = pattern(20, 20)
    write_native(tmp_path / "img.i", [source])
    session = run(tmp_path, "record r",
                  "key Alt-P", "key z", "dump first.txt", click(10, 10), "dump second.txt", click(12, 11),
                  "zoom", click(12, 11), click(10, 10),
                  "state state.json", "record other",
                  "save as img.01 a.i", "save as img.02 b.i")
    assert "First corner" in screen(session, "first.txt")
    assert "Second corner" in screen(session, "second.txt")
    made = images(session)
    assert (made["img.01"]["width"], made["img.01"]["height"]) == (5, 3)
    assert made["img"]["shown"] == 1, "zoom shows its result beside the source"
    a, = planes(tmp_path / "a.i")
    np.testing.assert_array_equal(a, zoom_ref(source, 10, 10, 12, 11))
    np.testing.assert_array_equal(planes(tmp_path / "b.i")[0], a)
    assert recorded(tmp_path / "r.mac")[1:] == ["zoom img 10 10 12 11", "zoom img 12 11 10 10", "end", ""]


def test_zoom_past_the_edge_or_off_the_images_makes_nothing(tmp_path):
    write_native(tmp_path / "img.i", [pattern(20, 20)])
    write_native(tmp_path / "other.i", [pattern(20, 20, 1)])
    # The second window goes beside the first, which is as wide as a title needs (130 pixels).
    other_x = 160
    session = run(tmp_path, "zoom img 18 0 20 1", "dump edge.txt",
                  "zoom", "click 600 400", "dump none.txt", "key Esc",
                  "open other.i", "zoom", click(1, 1), "click %d %d" % (other_x + 1, WINDOW_Y + 1),
                  "dump two.txt", "key Esc", "state state.json")
    assert images(session)["other"]["window"][:2] == [other_x, WINDOW_Y]
    assert "ERROR!" not in screen(session, "edge.txt")
    assert "must select an image" in screen(session, "none.txt")
    assert "two different images" in screen(session, "two.txt")
    assert list(images(session)) == ["img", "other"]


# ---- options: stack, backup, Fourier ------------------------------------------------------------

def test_with_stack_on_a_file_stack_gives_a_temporary_result_file(tmp_path):
    frames = [pattern(4, 6, f) for f in range(10)]
    write_native(tmp_path / "stk.i", frames, frame_headers=True)
    write_native(tmp_path / "img.i", [pattern(4, 6)])
    session = run(tmp_path, "open stk.i", "scale 1 2 1 2 img", "set stack", "scale 1 2 1 2 img.01",
                  "state memory.json", "scale 1 2 1 2 stk", "state state.json")
    assert list(images(session, "memory.json")) == ["img", "stk", "img.01"], "an in-memory image is passed over"
    result = images(session)["stk.01"]
    assert (result["path"], result["plane_count"], result["width"], result["height"]) == ("scale1.i", 10, 3, 2)
    assert (result["temporary"], result["file_backed"], result["shown"]) == (1, 1, 1)
    assert images(session)["stk"]["shown"] == 0
    header, written = read_native(tmp_path / "scale1.i")
    assert header["has_frame_headers"] == 1 and len(header["frames"]) == 10
    for frame, plane in zip(frames, written):
        np.testing.assert_array_equal(plane, scale_ref(frame, 1, 2, 1, 2))
    # Closing the result deletes its file. (The session above ended as a switched-off machine
    # does, leaving its result file; the next run would pass over that name.)
    (tmp_path / "scale1.i").unlink()
    run(tmp_path, "set stack", "scale 1 2 1 2 stk", "close stk.01", args=("stk.i",))
    assert not (tmp_path / "scale1.i").exists()


def test_result_files_pass_over_the_names_the_data_directory_already_holds(tmp_path):
    write_native(tmp_path / "stk.i", [pattern(4, 6, f) for f in range(3)])
    users = {"scale1.i": b"the user's own scale1.i", "sp1_0.i": b"the user's own sp1_0.i"}
    for name, data in users.items():
        (tmp_path / name).write_bytes(data)
    session = run(tmp_path, "set stack", "scale 1 2 1 2 stk", "state state.json", "split stk", "close all",
                  "type y", args=("stk.i",))  # the result is unsaved: close all asks first
    assert images(session)["stk.01"]["path"] == "scale2.i"
    assert sorted(p.name for p in tmp_path.glob("sp2_*.i")) == ["sp2_0.i", "sp2_1.i", "sp2_2.i"]
    # Closing the temporary result deleted its own file, and nothing of the user's was touched.
    assert not (tmp_path / "scale2.i").exists()
    for name, data in users.items():
        assert (tmp_path / name).read_bytes() == data


def test_a_failed_stack_pass_gives_its_counter_back(tmp_path):
    frames = [pattern(30, 30, f) for f in range(10)]
    data = native_bytes(frames)
    (tmp_path / "bad.i").write_bytes(data[:HEADER_SIZE + 30 * 30 * 5 + 10])
    write_native(tmp_path / "big.i", [pattern(300, 300, f) for f in range(3)])
    write_native(tmp_path / "img.i", frames[:2])
    session = run(tmp_path, "open bad.i", "open big.i", "set stack",
                  "scale 1 2 1 2 bad", "dump bad.txt", "key Esc",
                  "type scale 2 1 2 1 big", "key Enter", "busy 40 key Esc", "dump esc.txt",
                  "scale 1 2 1 2 img", "state state.json")
    assert "error reading bad.i" in screen(session, "bad.txt")
    assert "ERROR!" not in screen(session, "esc.txt")
    assert sorted(p.name for p in tmp_path.glob("scale*.i")) == ["scale1.i"]
    assert images(session)["img.01"]["path"] == "scale1.i"
    assert [n for n in images(session) if n.startswith(("bad.", "big."))] == []


def test_with_backup_off_the_result_replaces_its_source_until_undo(tmp_path):
    write_native(tmp_path / "img.i", [pattern(6, 6)])
    session = run(tmp_path, "unset backup", "scale 1 2 1 2 img", "state off.json", "key Alt-U", "state undone.json",
                  "key Alt-U", "state again.json")
    off = session.state("off.json")
    assert [(i["name"], i["shown"]) for i in off["images"]] == [("img.01", 1)]
    assert off["undo"]["name"] == "img"
    undone = session.state("undone.json")
    assert [(i["name"], i["width"], i["shown"]) for i in undone["images"]] == [("img", 6, 1)]
    assert undone["undo"]["name"] == "img.01"
    assert [i["name"] for i in session.state("again.json")["images"]] == ["img.01"]


def test_undo_brings_back_the_pixels_of_the_image_it_held(tmp_path):
    # On the screen the undo key can always come, so the held image keeps its pixels: undo of
    # the second mirror shows the first result again, as it was.
    picture = [[x + 10 * y for x in range(5)] for y in range(3)]
    write_native(tmp_path / "img.i", [picture])
    run(tmp_path, "unset backup", "mirror img", "mirror img.01", "key Alt-U", "save as img.01 back.i")
    assert read_native(tmp_path / "back.i")[1] == [[row[::-1] for row in picture]]


def test_a_fourier_image_is_transformed_in_both_planes_and_ignored_by_zoom(tmp_path):
    real = [[1, 2, 3, 4], [5, 6, 7, 8]]
    imag = [[11, 12, 13, 14], [15, 16, 17, 18]]
    write_native(tmp_path / "ft.i", [real, imag], fourier=True)
    session = run(tmp_path, "scale 2 1 1 1 ft", "rotate 90 ft", "mirror ft", "zoom ft 0 0 1 1", "cut ft 0 0 1 1",
                  "state state.json", "set stack", "mirror ft", "zoom ft 0 0 1 1", "cut ft 0 0 1 1", "unset stack",
                  "save as ft.01 s.i", "save as ft.02 r.i", "save as ft.03 m.i", args=("ft.i",))
    assert sorted(images(session)) == ["ft", "ft.01", "ft.02", "ft.03"], "zoom and cut leave it alone"
    expected = {"s.i": lambda p: scale_ref(p, 2, 1, 1, 1), "r.i": lambda p: rotate_ref(p, 90),
                "m.i": lambda p: np.asarray(p)[:, ::-1], "mirr1.i": lambda p: np.asarray(p)[:, ::-1]}
    for name, rule in expected.items():
        header, written = read_native(tmp_path / name)
        assert header["is_fourier"] == 1 and len(written) == 2, name
        for plane, source in zip(written, (real, imag)):
            np.testing.assert_array_equal(plane, rule(source), err_msg=name)
    # A stack file: zoom leaves it alone too, cut takes the rectangle of both planes.
    assert not (tmp_path / "zoom1.i").exists()
    assert [p for p in read_native(tmp_path / "cut1.i")[1]] == [[[1, 2], [5, 6]], [[11, 12], [15, 16]]]


# ---- greyscale ---------------------------------------------------------------------------------

def test_greyscale_through_the_palette(tmp_path):
    palette = [(0, 0, 0), (10, 20, 31), (255, 255, 254)]
    write_native(tmp_path / "img.i", [[[0, 1, 2, 300]]], palette=palette)
    write_native(tmp_path / "plain.i", [[[0, 5, 300]]])
    session = run(tmp_path, "open plain.i", "greyscale img", "greyscale plain", "state state.json",
                  "save as img.01 grey.i", "save as plain.01 same.i")
    made = images(session)
    assert (made["img.01"]["palette_count"], made["img.01"]["own_palette"]) == (0, 0)
    assert (made["img.01"]["min_value"], made["img.01"]["max_value"]) == (0, 300)
    # (10 + 20 + 31) / 3 and (255 + 255 + 254) / 3 truncate; 300 has no palette entry and stays.
    assert planes(tmp_path / "grey.i")[0].tolist() == [[0, 20, 254, 300]]
    assert planes(tmp_path / "same.i")[0].tolist() == [[0, 5, 300]]
    assert (made["plain.01"]["min_value"], made["plain.01"]["max_value"]) == (0, 300)


def frame_palette_stack(path, frames, header_palette, frame_palettes):
    """A stack with frame headers whose frames carry palettes of their own."""
    data = bytearray(native_bytes(frames, palette=header_palette, frame_headers=True))
    plane_bytes = len(frames[0]) * len(frames[0][0])
    for f, palette in enumerate(frame_palettes):
        offset = HEADER_SIZE + f * (plane_bytes + FRAME_HEADER_SIZE)
        for i, (r, g, b) in enumerate(palette):
            struct.pack_into("<HHH", data, offset + 24 + 6 * i, r, g, b)
    pathlib.Path(path).write_bytes(bytes(data))


def test_greyscale_of_a_stack_frame_uses_that_frames_palette(tmp_path):
    frames = [[[0, 1]], [[1, 0]]]
    frame_palette_stack(tmp_path / "stk.i", frames, [(0, 0, 0), (30, 30, 30)],
                        [[(0, 0, 0), (60, 60, 60)], [(3, 3, 3), (90, 90, 90)]])
    session = run(tmp_path, "goto 2 stk", "greyscale stk", "set stack", "greyscale stk", "unset stack",
                  "state state.json", "save as stk.01 frame.i", args=("stk.i",))
    assert planes(tmp_path / "frame.i")[0].tolist() == [[90, 3]]
    header, written = read_native(tmp_path / "grey1.i")
    assert written == [[[0, 60]], [[90, 3]]]
    assert (header["palette_count"], header["has_frame_headers"]) == (0, 0)
    assert (header["min_value"], header["max_value"]) == (0, 90), "the header holds the final range"
    assert images(session)["stk.02"]["path"] == "grey1.i"


# ---- cut -------------------------------------------------------------------------------------------

def test_cut_rectangles(tmp_path):
    source = pattern(12, 10)
    for y in range(8, 11):
        source[y][6:9] = [42, 42, 42]
    write_native(tmp_path / "img.i", [source])
    session = run(tmp_path, "record r", "cut img 5 7 2 3", "cut img 2 3 5 7", "cut img 0 0 10 1",
                  "cut img 6 8 8 10", "key Alt-R", "key c", "dump first.txt", click(1, 2), "dump second.txt",
                  click(3, 0), "state state.json", "record other",
                  "save as img.01 a.i", "save as img.02 b.i", "save as img.04 clicked.i")
    made = images(session)
    assert sorted(made) == ["img", "img.01", "img.02", "img.03", "img.04"], "one past the last column: nothing"
    assert "First corner (click on one corner of the region to cut)" in screen(session, "first.txt")
    assert "Second corner (click on the opposite corner of the region)" in screen(session, "second.txt")
    a, = planes(tmp_path / "a.i")
    assert a.shape == (5, 4)
    np.testing.assert_array_equal(a, np.array(source)[3:8, 2:6])
    np.testing.assert_array_equal(planes(tmp_path / "b.i")[0], a)
    assert (made["img.03"]["min_value"], made["img.03"]["max_value"]) == (42, 42)
    np.testing.assert_array_equal(planes(tmp_path / "clicked.i")[0], np.array(source)[0:3, 1:4])
    assert made["img"]["shown"] == 1
    assert recorded(tmp_path / "r.mac")[1:] == [
        "cut img 5 7 2 3", "cut img 2 3 5 7", "cut img 0 0 10 1", "cut img 6 8 8 10", "cut img 1 2 3 0", "end", ""]


def test_cut_with_no_image_shown_ends_silently(tmp_path):
    write_native(tmp_path / "img.i", [pattern(4, 4)])
    session = run(tmp_path, "erase img", "key Alt-R", "key c", "dump dump.txt", "state state.json")
    assert "First corner" not in screen(session)
    assert list(images(session)) == ["img"]


# ---- paste -----------------------------------------------------------------------------------------

def test_paste_places_and_combines(tmp_path):
    write_native(tmp_path / "img.i", [[[7] * 400 for _ in range(300)]])
    write_native(tmp_path / "fg.i", [[[9] * 100 for _ in range(100)]])
    write_native(tmp_path / "holes.i", [[[0, 1]]])
    write_native(tmp_path / "under.i", [[[5, 5]]])
    write_native(tmp_path / "mask.i", [[[15]]])
    write_native(tmp_path / "bright.i", [[[255, 100]]])
    session = run(tmp_path, "open fg.i", "open holes.i", "open under.i", "open mask.i", "open bright.i",
                  "paste fg img 350 250 c", "paste holes under 0 0 b", "paste mask bright 0 0 a",
                  "paste fg img 400 0 c", "paste fg img -2 0 c", "paste fg img 0 300 c", "dump dump.txt",
                  "state state.json",
                  "save as img.01 corner.i", "save as under.01 transparent.i", "save as bright.01 and.i")
    made = images(session)
    assert [n for n in made if "." in n] == ["img.01", "under.01", "bright.01"], "outside the background: nothing"
    assert "ERROR!" not in screen(session)
    corner, = planes(tmp_path / "corner.i")
    expected = np.full((300, 400), 7)
    expected[250:, 350:] = 9
    np.testing.assert_array_equal(corner, expected)
    assert planes(tmp_path / "transparent.i")[0].tolist() == [[5, 1]], "0 is transparent"
    assert planes(tmp_path / "and.i")[0].tolist() == [[15, 100]]
    assert (made["bright.01"]["min_value"], made["bright.01"]["max_value"]) == (15, 255)


def test_paste_asks_for_the_position_and_the_mode(tmp_path):
    write_native(tmp_path / "img.i", [pattern(10, 10)])
    write_native(tmp_path / "fg.i", [[[1, 2], [3, 4]]])
    session = run(tmp_path, "open fg.i", "record r",
                  "paste fg img", "dump where.txt", click(3, 4), "dump mode.txt", "key o",
                  "paste fg img 5 5", "key Esc", "state state.json", "record other",
                  "save as img.01 or.i")
    assert "Paste where in image? (click on upper left hand corner)" in screen(session, "where.txt")
    rows = session.dump("mode.txt")
    assert [rows[r][31:41].rstrip() for r in range(4, 9)] == ["COPY", "OR", "AND", "XOR", "Background"]
    assert "How should it be combined with the background image?" in screen(session, "mode.txt")
    assert sorted(images(session)) == ["fg", "img", "img.01"], "Esc in the mode menu adds nothing"
    assert images(session)["img"]["shown"] == 1, "paste never hides its background in memory"
    expected = np.array(pattern(10, 10))
    expected[4:6, 3:5] |= np.array([[1, 2], [3, 4]])
    np.testing.assert_array_equal(planes(tmp_path / "or.i")[0], expected)
    assert recorded(tmp_path / "r.mac")[1:] == ["paste fg img 3 4 o", "end", ""], "Esc records nothing"


def test_paste_between_a_fourier_image_and_an_ordinary_one_is_refused(tmp_path):
    write_native(tmp_path / "img.i", [pattern(4, 4)])
    write_native(tmp_path / "ft.i", [pattern(4, 4), pattern(4, 4, 1)], fourier=True)
    session = run(tmp_path, "open ft.i", "paste img ft 0 0 c", "dump into.txt", "key Esc",
                  "paste ft img 0 0 c", "dump from.txt", "key Esc", "state state.json")
    assert "invalid operation. ft is an FT" in screen(session, "into.txt")
    assert "invalid operation. ft is an FT" in screen(session, "from.txt")
    assert list(images(session)) == ["img", "ft"]


def test_a_short_pasted_stack_repeats_along_the_background_stack(tmp_path):
    write_native(tmp_path / "five.i", [[[0, 0], [0, 0]] for _ in range(5)])
    write_native(tmp_path / "two.i", [[[1]], [[2]]])
    write_native(tmp_path / "img.i", [[[3]]])
    session = run(tmp_path, "open two.i", "open img.i", "scale 1 1 1 1 img", "set stack", "paste two five 1 0 c",
                  "paste img.01 five 0 0 c", "dump memory.txt", "key Esc", "state state.json", args=("five.i",))
    _, written = read_native(tmp_path / "past1.i")
    assert [p[0][1] for p in written] == [1, 2, 1, 2, 1]
    made = images(session)
    assert (made["five.01"]["path"], made["five"]["shown"], made["five.01"]["shown"]) == ("past1.i", 0, 1)
    # The stack pass reads the pasted image from its file: an in-memory one has none.
    assert "img.01 is not an image stack" in screen(session, "memory.txt")
    assert not (tmp_path / "past2.i").exists()


# ---- menus, recording and replay -------------------------------------------------------------------

def test_process_menu_does_nothing_while_no_image_is_shown(tmp_path):
    write_native(tmp_path / "img.i", [pattern(4, 4)])
    session = run(tmp_path, "erase img", "key Alt-P", "key s", "dump dump.txt", "state state.json")
    assert "Xnum" not in screen(session)
    assert list(images(session)) == ["img"]


def test_command_forms_of_the_operations(tmp_path):
    write_native(tmp_path / "img.i", [pattern(6, 6)])
    write_native(tmp_path / "two.i", [pattern(6, 6, 1)])
    session = run(tmp_path, "open two.i", "record r",
                  "scale img", "dump box.txt", "type 1 2 1 2", "key Enter",
                  "mirror img nope two", "dump unknown.txt", "key Esc",
                  "paste two", "dump into.txt", "key Enter", "dump where.txt", "key Esc",
                  "paste two img 1 2 c 9", "dump long.txt", "key Esc",
                  "greyscale", "state state.json", "record other")
    assert "Xnum Xdenom Ynum Ydenom" in screen(session, "box.txt")
    assert "nope: no such image" in screen(session, "unknown.txt")
    # One image name is the image to paste: the background is asked for.
    assert "Paste into what image?" in screen(session, "into.txt")
    assert "Paste where in image?" in screen(session, "where.txt")
    assert "syntax error" in screen(session, "long.txt")
    made = images(session)
    # Shown before greyscale: img.01, img.02, two.01 and img, which paste put back on the screen.
    assert [(n, made[n]["width"]) for n in made] == [
        ("img", 6), ("two", 6), ("img.01", 3), ("img.02", 6), ("two.01", 6),
        ("img.03", 6), ("img.04", 3), ("img.05", 6), ("two.02", 6)], "greyscale alone works on every shown image"
    assert recorded(tmp_path / "r.mac")[1:] == ["scale 1 2 1 2 img", "mirror img", "mirror two", "greyscale",
                                                "end", ""]


def test_backup_off_asks_for_the_image_and_records_its_name(tmp_path):
    write_native(tmp_path / "img.i", [pattern(4, 4)])
    write_native(tmp_path / "two.i", [pattern(4, 4, 1)])
    session = run(tmp_path, "open two.i", "unset backup", "record r", "key Alt-P", "key m", "dump choose.txt",
                  "key Down", "key Enter", "state state.json", "record other")
    assert "Select an image" in screen(session, "choose.txt")
    assert [i["name"] for i in session.state()["images"]] == ["img", "two.01"]
    assert recorded(tmp_path / "r.mac")[1:] == ["mirror two", "end", ""]


REPLAYED = [
    "open stk.i", "erase stk",
    "key Alt-P", "key s", "type 1 2 1 2", "key Enter",          # img.01 in img's place
    "key Alt-P", "key r", "key Enter",                          # img.02, rotated 90
    "key Alt-P", "key m",                                       # img.03
    "key Alt-P", "key g",                                       # img.04
    "key Alt-P", "key z", click(2, 2), click(6, 5),             # img.05 beside img.04
    "key Alt-R", "key c", click(1, 1), click(10, 14),           # img.06
    "paste img.05 img.04", click(3, 3), "key x",                # img.07
    "unset backup", "scale 1 2 1 2 img", "set backup",          # img.08, img into the undo slot
    "set stack", "scale 1 2 1 2 stk", "mirror stk", "greyscale stk", "zoom stk 1 1 3 3", "cut stk 0 0 3 2",
    "rotate 270 stk", "paste stk stk 1 1 a", "unset stack",
    "save as img.07 pasted.i", "save as img.06 cut.i", "save as img.05 zoomed.i",
]

RECORDED_LINES = [
    "open stk.i", "erase stk", "scale 1 2 1 2", "rotate 90", "mirror", "greyscale",
    "zoom img.04 2 2 6 5", "cut img.04 1 1 10 14", "paste img.05 img.04 3 3 x",
    "unset backup", "scale 1 2 1 2 img", "set backup",
    "set stack", "scale 1 2 1 2 stk", "mirror stk", "greyscale stk", "zoom stk 1 1 3 3", "cut stk 0 0 3 2",
    "rotate 270 stk", "paste stk stk 1 1 a", "unset stack",
    "save as img.07 pasted.i", "save as img.06 cut.i", "save as img.05 zoomed.i",
]


def test_every_front_end_records_its_line_and_the_macro_replays_the_session(tmp_path):
    first = tmp_path / "first"
    again = tmp_path / "again"
    for d in (first, again):
        d.mkdir()
        write_native(d / "img.i", [pattern(30, 40)], palette=[(i, 255 - i, i // 2) for i in range(97)])
        write_native(d / "stk.i", [pattern(6, 8, f) for f in range(3)], frame_headers=True)
    recording = run(first, "record r", *REPLAYED, "state state.json", "record other")
    assert recorded(first / "r.mac")[1:] == RECORDED_LINES + ["end", ""]
    shutil.copy(first / "r.mac", again / "r.mac")
    replay = run(again, "execute r", "state state.json")
    before, after = recording.state(), replay.state()
    assert after["images"] == before["images"]
    assert after["undo"] == before["undo"]
    written = sorted(p.name for p in first.glob("*.i"))
    assert {"scale1.i", "mirr1.i", "grey1.i", "zoom1.i", "cut1.i", "rotat1.i", "past1.i", "pasted.i"} <= set(written)
    assert sorted(p.name for p in again.glob("*.i")) == written
    for name in written:
        assert (again / name).read_bytes() == (first / name).read_bytes(), name


# ---- one operation, in memory and from file to file ----------------------------------------------

def test_every_operation_gives_the_same_pixels_in_memory_and_on_a_large_stack_file(tmp_path):
    # A 1000 x 700 stack of two frames: scaled 5/2 its result is made in bands whose source
    # spans differ in length, and the file pass must agree with the in-memory one and the rule.
    frames = [np.fromfunction(lambda y, x: (x * 7 + y * 13 + f * 5) % 251, (700, 1000), dtype=int)
              for f in range(2)]
    ramp = [(255 - i, i, (i * 3) % 256) for i in range(256)]
    write_native(tmp_path / "stk.i", frames, palette=ramp)
    operations = [("scale 5 2 5 2 stk", lambda p: scale_ref(p, 5, 2, 5, 2)),
                  ("scale 2 5 1 3 stk", lambda p: scale_ref(p, 2, 5, 1, 3)),
                  ("rotate 90 stk", lambda p: np.rot90(p)), ("rotate 180 stk", lambda p: np.rot90(p, 2)),
                  ("rotate 270 stk", lambda p: np.rot90(p, 3)), ("mirror stk", lambda p: p[:, ::-1]),
                  ("zoom stk 990 3 400 650", lambda p: zoom_ref(p, 990, 3, 400, 650)),
                  ("cut stk 998 699 1 2", lambda p: p[2:700, 1:999]),
                  ("greyscale stk", lambda p: np.array([[sum(ramp[v]) // 3 for v in row] for row in p])),
                  ("paste stk stk 300 200 x", None)]
    pasted = frames[0].copy()
    pasted[200:, 300:] ^= frames[0][:500, :700]
    for line, rule in operations:
        expected = rule(frames[0]) if rule else pasted
        for place in ("unset stack", "set stack"):
            for old in tmp_path.glob("r*.i"):
                old.unlink()
            run(tmp_path, place, line, "save as stk.01 r.i", args=("stk.i",))
            written = planes(tmp_path / "r.i")
            assert len(written) == (2 if place == "set stack" else 1), (line, place)
            np.testing.assert_array_equal(written[0], expected, err_msg="%s, %s" % (line, place))


def test_a_quarter_turn_of_a_one_byte_stack_holds_its_frames_as_bytes(tmp_path):
    # The pass holds the source frame and its turned result whole. Frames of one byte per pixel
    # are held as those bytes, so a budget of six bytes a pixel holds the image shown (two bytes
    # a pixel), the pass (two) and the result loaded afterwards; frames widened to 16 bits would
    # need four for the pass and run out of memory.
    w, h = 1200, 1000
    frames = [(np.add.outer(np.arange(h) * 3, np.arange(w)) + f) % 256 for f in range(2)]
    write_native(tmp_path / "stk.i", frames)
    for degrees, turns in ((90, 1), (270, -1)):
        session = run(tmp_path, "set stack", "rotate %d stk" % degrees, "dump screen.txt", args=("stk.i",),
                      budget=6 * w * h)
        assert "out of memory" not in screen(session, "screen.txt"), degrees
        header, written = read_native(tmp_path / "rotat1.i")
        assert (header["width"], header["height"], header["bits"]) == (h, w, 8)
        for frame, plane in zip(frames, written):
            np.testing.assert_array_equal(plane, np.rot90(frame, turns))
        (tmp_path / "rotat1.i").unlink()


def test_zoom_up_to_the_largest_side(tmp_path):
    write_native(tmp_path / "row.i", [[[x % 200 for x in range(32769)]]])
    for place in ("unset stack", "set stack"):
        session = run(tmp_path, place, "zoom row 0 0 32767 0", "state state.json", "zoom row 0 0 32768 0",
                      "dump big.txt", "key Esc", "state after.json", args=("row.i",))
        made = images(session)
        assert (made["row.01"]["width"], made["row.01"]["height"]) == (65535, 1), place
        assert "overflow. image too big" in screen(session, "big.txt"), place
        assert sorted(images(session, "after.json")) == ["row", "row.01"], place


def test_greyscale_counts_each_component_up_to_255(tmp_path):
    palette = [(0, 600, 0), (0, 0, 600), (600, 0, 0), (3, 3, 3)]
    write_native(tmp_path / "img.i", [[[0, 1, 2, 3]]], palette=palette)
    for place in ("unset stack", "set stack"):
        run(tmp_path, place, "greyscale img", "save as img.01 g.i")
        assert planes(tmp_path / "g.i")[0].tolist() == [[85, 85, 85, 3]], place


def test_greyscale_of_a_fourier_image_ranges_over_both_planes(tmp_path):
    grey = [(i, i, i) for i in range(256)]
    write_native(tmp_path / "ft.i", [[[50, 60]], [[5, 70]]], palette=grey, fourier=True)
    session = run(tmp_path, "greyscale ft", "state state.json", args=("ft.i",))
    made = images(session)["ft.01"]
    assert (made["min_value"], made["max_value"]) == (5, 70)


def test_an_operation_on_every_shown_image_stops_at_the_first_that_fails(tmp_path):
    write_native(tmp_path / "big.i", [pattern(200, 200)])
    write_native(tmp_path / "small.i", [pattern(10, 10)])
    session = run(tmp_path, "open small.i", "scale 15 1 15 1", "dump oom.txt", "key Esc", "state state.json",
                  args=("big.i",), budget=6 * 1024 * 1024)
    assert "out of memory" in screen(session, "oom.txt")
    assert sorted(images(session)) == ["big", "small"], "small was not scaled after big failed"
