"""The Stacks menu in headless sessions: tile, insert, delete and split on stack files, the movie
with every movie option, the lines each handler records, and a recorded session of file,
processing and stack commands replayed in a fresh directory to the same image table and the same
files. Results are read back from the files qz writes and compared with the rules computed here."""
import pathlib
import shutil

import numpy as np
import pytest

from conftest import (BUILD, DEFAULT_BUDGET, HEADER_SIZE, MARKER, QZ32, SLEEPING_CALLS, Session, headless_env,
                      images_by_name as images, native_bytes, read_native, run_qz, screen_text as screen, traced,
                      typed, write_native)
from test_screen import font, pixels, text_at


def run(tmp_path, *lines, args=("stk.i",), **kwargs):
    return run_qz(tmp_path, typed(*lines), list(args), **kwargs)


def planes(path):
    return [np.array(p) for p in read_native(path)[1]]


def recorded(path):
    return path.read_bytes().decode().split("\r\n")[1:]


def stack(count, height, width, base=10, step=10):
    """count frames, each with its own values: frame f holds base + step * f + a small pattern."""
    return [[[base + step * f + (3 * x + y) % 7 for x in range(width)] for y in range(height)] for f in range(count)]


def fitted(plane, height, width, fill):
    """The plane cropped or padded with fill to height x width."""
    out = np.full((height, width), fill)
    plane = np.asarray(plane)[:height, :width]
    out[:plane.shape[0], :plane.shape[1]] = plane
    return out


def error_box(session, name):
    """The message of the error box in a dump, or None."""
    rows = session.dump(name)
    for n, row in enumerate(rows):
        if "ERROR!" in row:
            return next(r.strip(" │║") for r in rows[n + 1:] if r.strip(" │║"))
    return None


# ---- tile --------------------------------------------------------------------------------------------

def test_tile_lays_frames_out_in_reading_order_with_the_minimum_in_unused_tiles(tmp_path):
    frames = stack(20, 100, 100)
    write_native(tmp_path / "stk.i", frames, min_value=3)
    write_native(tmp_path / "wide.i", stack(3, 100, 250))
    write_native(tmp_path / "big.i", stack(2, 200, 250))
    session = run(tmp_path, "open wide.i", "open big.i", "record r",
                  "tile stk", "state tiled.json", "tile big", "dump big.txt", "key Esc", "tile wide", "state state.json", "record other")
    header, mosaics = read_native(tmp_path / "tile1.i")
    assert (header["width"], header["height"], header["plane_count"]) == (400, 300, 2)
    assert (header["min_value"], header["has_frame_headers"]) == (3, 0)
    for k, frame in enumerate(frames):
        plane, t = divmod(k, 12)
        row, col = divmod(t, 4)
        tile = np.array(mosaics[plane])[row * 100:row * 100 + 100, col * 100:col * 100 + 100]
        np.testing.assert_array_equal(tile, frame, err_msg="frame %d" % k)
    assert (np.array(mosaics[1])[200:, :] == 3).all(), "4 unused tiles at the minimum"
    # 250 x 200: one frame fits, so the mosaic would be no mosaic; the counter keeps its number.
    assert error_box(session, "big.txt") == "frames too large to tile in 400x300"
    assert not (tmp_path / "tile2.i").exists()
    header, (mosaic,) = read_native(tmp_path / "tile3.i")
    assert (header["width"], header["height"]) == (250, 300), "1 x 3 tiles"
    np.testing.assert_array_equal(mosaic, np.vstack(stack(3, 100, 250)))
    made = images(session, "tiled.json")
    assert (made["stk.01"]["path"], made["stk.01"]["temporary"], made["stk.01"]["shown"]) == ("tile1.i", 1, 1)
    assert made["stk"]["shown"] == 0, "the stack makes way for its mosaic"
    assert "big.01" not in images(session)
    assert recorded(tmp_path / "r.mac") == ["tile stk", "tile big", "tile wide", "end", ""]


def test_a_stack_file_that_cannot_be_read_leaves_no_result_and_keeps_the_counter(tmp_path):
    data = native_bytes(stack(6, 40, 40))
    (tmp_path / "bad.i").write_bytes(data[:HEADER_SIZE + 40 * 40 * 3 + 5])
    write_native(tmp_path / "stk.i", stack(3, 40, 40))
    session = run(tmp_path, "open bad.i", "tile bad", "dump tile.txt", "key Esc", "split bad", "dump split.txt",
                  "key Esc", "tile stk", "state state.json")
    assert error_box(session, "tile.txt") == "error reading bad.i"
    assert error_box(session, "split.txt") == "error reading bad.i"
    assert sorted(p.name for p in tmp_path.glob("tile*.i")) == ["tile2.i"]
    # Split writes a file per frame until the read fails: the frames before it stay.
    assert sorted(p.name for p in tmp_path.glob("sp*.i")) == ["sp1_0.i", "sp1_1.i", "sp1_2.i"]
    assert images(session)["stk.01"]["path"] == "tile2.i"


# ---- insert ------------------------------------------------------------------------------------------

def test_insert_places_the_fitted_frame_and_checks_the_number_first(tmp_path):
    frames = stack(3, 80, 100, base=20)
    small = stack(1, 50, 50, base=100)[0]
    large = stack(1, 90, 120, base=150)[0]
    write_native(tmp_path / "stk.i", frames, min_value=7)
    write_native(tmp_path / "img.i", [small])
    write_native(tmp_path / "large.i", [large])
    session = run(tmp_path, "open img.i", "open large.i", "record r",
                  "insert stk img 1", "insert stk img 4",
                  "insert stk img 0", "dump zero.txt", "key Esc", "insert stk img 5", "dump five.txt", "key Esc",
                  "insert stk large 2", "state state.json", "record other")
    assert error_box(session, "zero.txt") == "bad image number"
    assert error_box(session, "five.txt") == "bad image number"
    assert sorted(p.name for p in tmp_path.glob("ins*.i")) == ["ins1.i", "ins2.i", "ins3.i"], \
        "a refused number writes nothing and takes no number"
    padded = fitted(small, 80, 100, 7)
    cropped = fitted(large, 80, 100, 7)
    expected = {"ins1.i": [padded] + frames, "ins2.i": frames + [padded],
                "ins3.i": frames[:1] + [cropped] + frames[1:]}
    for name, want in expected.items():
        header, got = read_native(tmp_path / name)
        assert (header["plane_count"], header["width"], header["height"]) == (4, 100, 80), name
        for n, (g, w) in enumerate(zip(got, want)):
            np.testing.assert_array_equal(g, w, err_msg="%s plane %d" % (name, n))
    header = read_native(tmp_path / "ins1.i")[0]
    assert (header["min_value"], header["max_value"]) == (7, np.max(small)), "the range of both"
    made = images(session)
    assert [made["stk.0%d" % n]["path"] for n in (1, 2, 3)] == ["ins1.i", "ins2.i", "ins3.i"]
    assert made["stk"]["shown"] == 1, "the stack stays on the screen"
    assert recorded(tmp_path / "r.mac") == ["insert stk img 1", "insert stk img 4", "insert stk large 2", "end", ""]


PALETTE = [(i * 10, 200 - i * 10, 5 * i) for i in range(16)]
IMAGE_PALETTE = [(250, i, 3 * i) for i in range(8)]


@pytest.mark.parametrize("stack_kind, image_kind", [
    ("plain", "plain"), ("palette", "plain"), ("frames", "frames"), ("palette", "frames"), ("frames", "plain")])
def test_insert_gives_frame_headers_when_the_stack_has_a_palette_or_frame_headers(tmp_path, stack_kind,
                                                                                  image_kind):
    frames = stack(2, 6, 8, base=1, step=3)
    pictures = stack(3, 4, 5, base=2, step=4)
    write_native(tmp_path / "stk.i", frames, palette=PALETTE if stack_kind == "palette" else None,
                 frame_headers=stack_kind == "frames")
    write_native(tmp_path / "img.i", pictures, palette=IMAGE_PALETTE if image_kind == "frames" else None,
                 frame_headers=image_kind == "frames")
    # The image's current frame is the one inserted: the second.
    run(tmp_path, "open img.i", "goto 2 img", "insert stk img 2", "state state.json")
    stack_header = read_native(tmp_path / "stk.i")[0]
    image_header = read_native(tmp_path / "img.i")[0]
    header, got = read_native(tmp_path / "ins1.i")
    np.testing.assert_array_equal(got[1], fitted(pictures[1], 6, 8, stack_header["min_value"]))
    if stack_kind == "plain":
        assert header["has_frame_headers"] == 0
        return
    assert header["has_frame_headers"] == 1
    copied = [header["frames"][0], header["frames"][2]]
    if stack_kind == "palette":
        # Built from the stack header: its range and palette.
        for fh in copied:
            assert (fh["min_value"], fh["max_value"]) == (stack_header["min_value"], stack_header["max_value"])
            assert fh["palette"] == PALETTE
    else:
        # The stack's own frame headers, frame by frame.
        assert [(fh["min_value"], fh["max_value"]) for fh in copied] == \
            [(int(np.min(f)), int(np.max(f))) for f in frames]
    inserted = header["frames"][1]
    if image_kind == "frames":
        assert (inserted["min_value"], inserted["max_value"]) == (int(np.min(pictures[1])), int(np.max(pictures[1])))
        assert inserted["palette"] == IMAGE_PALETTE
    else:
        assert (inserted["min_value"], inserted["max_value"]) == (image_header["min_value"],
                                                                   image_header["max_value"])
        assert inserted["palette_count"] == 0


def test_insert_asks_for_the_images_and_the_number(tmp_path):
    write_native(tmp_path / "stk.i", stack(3, 20, 30))
    write_native(tmp_path / "img.i", stack(1, 20, 30, base=100))
    session = run(tmp_path, "open img.i", "record r", "key Alt-T", "key i", "dump stack_list.txt", "key Enter",
                  "dump image_list.txt", "key Down", "key Enter", "dump box.txt", "type 3", "key Enter",
                  "key Alt-T", "key i", "key Enter", "key Enter", "key Esc",
                  "state state.json", "record other")
    assert "Image stack into which a new image will be inserted" in screen(session, "stack_list.txt")
    assert "Image to insert" in screen(session, "image_list.txt")
    rows = session.dump("box.txt")
    assert rows[3].index("Location to insert") == 31, "the box at column 31, row 4"
    assert "Enter image number for the new image (1-4)" in rows[27]
    header, got = read_native(tmp_path / "ins1.i")
    np.testing.assert_array_equal(got[2], stack(1, 20, 30, base=100)[0])
    assert recorded(tmp_path / "r.mac") == ["insert stk img 3", "end", ""], "Esc in the box records nothing"
    assert not (tmp_path / "ins2.i").exists()


def test_inserting_into_a_fourier_stack_counts_frames_of_two_planes(tmp_path):
    ft = [[[f * 10 + p + x for x in range(4)] for _ in range(3)] for f in range(2) for p in range(2)]
    other = [[[100 + p + x for x in range(4)] for _ in range(3)] for p in range(2)]
    write_native(tmp_path / "stk.i", ft, fourier=True)
    write_native(tmp_path / "oft.i", other, fourier=True)
    write_native(tmp_path / "img.i", stack(1, 3, 4))
    session = run(tmp_path, "open oft.i", "open img.i", "insert stk oft 4", "dump four.txt", "key Esc",
                  "insert stk img 1", "dump plain.txt", "key Esc", "insert stk oft 3", "state state.json")
    assert error_box(session, "four.txt") == "bad image number", "two frames: 1 to 3"
    assert error_box(session, "plain.txt") == "invalid operation. stk is an FT"
    header, got = read_native(tmp_path / "ins1.i")
    assert (header["is_fourier"], header["plane_count"]) == (1, 6)
    np.testing.assert_array_equal(np.array(got), np.array(ft + other))
    assert not (tmp_path / "ins2.i").exists()


# ---- delete ------------------------------------------------------------------------------------------

def test_delete_removes_one_frame_and_refuses_numbers_outside_the_stack(tmp_path):
    frames = stack(3, 5, 6)
    write_native(tmp_path / "stk.i", frames, frame_headers=True)
    write_native(tmp_path / "one.i", stack(1, 5, 6))
    session = run(tmp_path, "open one.i", "record r", "delete stk 3",
                  "delete stk 0", "dump zero.txt", "key Esc", "delete stk 4", "dump four.txt", "key Esc",
                  "delete one 1", "dump one.txt", "key Esc", "delete stk 1", "state state.json", "record other")
    assert error_box(session, "zero.txt") == "bad image number"
    assert error_box(session, "four.txt") == "bad image number"
    assert error_box(session, "one.txt") == "can't delete the only frame of one"
    assert sorted(p.name for p in tmp_path.glob("del*.i")) == ["del1.i", "del3.i"]
    header, got = read_native(tmp_path / "del1.i")
    assert header["plane_count"] == 2 and len(header["frames"]) == 2
    np.testing.assert_array_equal(np.array(got), np.array(frames[:2]))
    assert [(f["min_value"], f["max_value"]) for f in header["frames"]] == \
        [(int(np.min(f)), int(np.max(f))) for f in frames[:2]], "each keeps its frame header"
    np.testing.assert_array_equal(np.array(planes(tmp_path / "del3.i")), np.array(frames[1:]))
    assert recorded(tmp_path / "r.mac") == ["delete stk 3", "delete one 1", "delete stk 1", "end", ""]


def test_delete_asks_for_the_number(tmp_path):
    write_native(tmp_path / "stk.i", stack(3, 5, 6))
    session = run(tmp_path, "key Alt-T", "key d", "dump box.txt", "type 2", "key Enter", "state state.json")
    rows = session.dump("box.txt")
    assert rows[3].index("Image number to delete") == 31
    assert "Enter image number" in rows[27]
    np.testing.assert_array_equal(np.array(planes(tmp_path / "del1.i")), np.array(stack(3, 5, 6))[[0, 2]])


def test_stack_commands_refuse_an_image_without_a_stack_file(tmp_path):
    write_native(tmp_path / "stk.i", stack(3, 50, 50))
    write_native(tmp_path / "img.i", stack(1, 50, 50))
    lines = ["open img.i", "scale 1 1 1 1 img", "record r"]
    commands = ["tile img.01", "split img.01", "delete img.01 1", "insert img.01 img 1", "insert stk img.01 1"]
    for n, command in enumerate(commands):
        lines += [command, "dump box%d.txt" % n, "key Esc"]
    session = run(tmp_path, *lines, "movie img.01", "state state.json", "tile stk", "record other")
    for n, command in enumerate(commands):
        assert error_box(session, "box%d.txt" % n) == "img.01 is not an image stack", command
    assert recorded(tmp_path / "r.mac") == ["tile stk", "end", ""], "refused commands and the movie record nothing"
    assert sorted(p.name for p in tmp_path.glob("*.i")) == ["img.i", "stk.i", "tile1.i"]


# ---- split -------------------------------------------------------------------------------------------

def test_split_writes_one_file_per_frame_with_that_frames_range_and_palette(tmp_path):
    frames = stack(3, 5, 6, step=30)
    write_native(tmp_path / "stk.i", frames, frame_headers=True, palette=PALETTE)
    ft = [[[f * 10 + p + x for x in range(4)] for _ in range(3)] for f in range(2) for p in range(2)]
    write_native(tmp_path / "ft.i", ft, fourier=True)
    session = run(tmp_path, "open ft.i", "record r", "split stk", "split ft", "state state.json", "record other")
    assert sorted(p.name for p in tmp_path.glob("sp*.i")) == ["sp1_0.i", "sp1_1.i", "sp1_2.i", "sp2_0.i", "sp2_1.i"]
    for f, frame in enumerate(frames):
        header, (got,) = read_native(tmp_path / ("sp1_%d.i" % f))
        assert (header["plane_count"], header["has_frame_headers"]) == (1, 0)
        assert (header["min_value"], header["max_value"]) == (int(np.min(frame)), int(np.max(frame)))
        assert header["palette"] == PALETTE
        np.testing.assert_array_equal(got, frame)
    header, got = read_native(tmp_path / "sp2_1.i")
    assert (header["is_fourier"], header["plane_count"]) == (1, 2), "a Fourier frame keeps both planes"
    np.testing.assert_array_equal(np.array(got), np.array(ft[2:]))
    assert list(images(session)) == ["stk", "ft"], "nothing is loaded"
    assert recorded(tmp_path / "r.mac") == ["split stk", "split ft", "end", ""]


# ---- the movie ---------------------------------------------------------------------------------------

def title(session, shot, image):
    """The title under an image window in a shot, without the blanks after it."""
    x0, _, _, y1 = image["window"]
    return text_at(pixels(session.workdir / shot), x0, y1 + 5, 16, font()).rstrip()


def test_movie_with_keywait_steps_a_frame_per_key_and_stops_on_escape(tmp_path):
    write_native(tmp_path / "stk.i", stack(5, 40, 150))
    session = run(tmp_path, "set keywait", "goto 2 stk", "record r", "movie stk",
                  "state f0.json", "shot f0.png", "key x", "state f1.json", "shot f1.png", "key Down",
                  "state f2.json", "key Esc",
                  "dump end.txt", "state end.json", "key x", "state after.json", "record other")
    for n in range(3):
        stk = images(session, "f%d.json" % n)["stk"]
        assert stk["current_plane"] == n
    assert title(session, "f0.png", images(session, "f0.json")["stk"]) == "stk 1/5"
    assert title(session, "f1.png", images(session, "f1.json")["stk"]) == "stk 2/5"
    assert "Press any key to continue" in screen(session, "end.txt")
    assert images(session, "end.json")["stk"]["current_plane"] == 2, "Escape stopped at the third frame"
    assert images(session, "after.json")["stk"]["current_plane"] == 1, "the frame shown before comes back"
    assert recorded(tmp_path / "r.mac") == ["movie stk", "end", ""]


def test_movie_backwards_starts_with_the_last_frame(tmp_path):
    write_native(tmp_path / "stk.i", stack(4, 20, 20))
    session = run(tmp_path, "set keywait", "set playbackwards", "movie stk", "state f0.json", "key x",
                  "state f1.json", "key x", "key x", "key x", "state end.json", "dump end.txt", "key x",
                  "state after.json")
    assert [images(session, n)["stk"]["current_plane"] for n in ("f0.json", "f1.json", "end.json")] == [3, 2, 0]
    assert "Press any key to continue" in screen(session, "end.txt"), "one pass, then a key"
    assert images(session, "after.json")["stk"]["current_plane"] == 0


@pytest.mark.parametrize("options, polls, frame", [
    # One pass of 4 frames: the movie ends on its own.
    (["unset continuous"], None, 3),
    # The poll after the sixth frame sees Escape: frames 0 1 2 3 0 1.
    (["set continuous"], 5, 1),
    (["set continuous", "set playbackwards"], 5, 2),
])
def test_movie_without_keywait_polls_for_escape_after_each_frame(tmp_path, options, polls, frame):
    write_native(tmp_path / "stk.i", stack(4, 20, 20))
    escape = ["busy %d key Esc" % polls] if polls else []
    session = run(tmp_path, *options, "set delay 500", "movie stk", *escape, "dump end.txt",
                  "state end.json", "key x", "state after.json")
    assert "Press any key to continue" in screen(session, "end.txt")
    assert images(session, "end.json")["stk"]["current_plane"] == frame
    assert images(session, "after.json")["stk"]["current_plane"] == 0


def test_a_continuous_movie_with_a_delay_swallows_other_keys_and_takes_no_real_time(tmp_path):
    write_native(tmp_path / "stk.i", stack(4, 20, 20))
    # 200 frames of half a second each on the virtual clock; the x between them is swallowed.
    script = tmp_path / "script.txt"
    script.write_text("".join(line + "\n" for line in typed(
        "set continuous", "set delay 500", "movie stk", "busy 10 key x", "busy 188 key Esc", "dump end.txt",
        "state end.json", "key y", "state after.json")))
    proc, sleeps = traced([str(QZ32), MARKER + "qz", str(DEFAULT_BUDGET), "stk.i"], SLEEPING_CALLS,
                          env=headless_env(tmp_path, script), cwd=tmp_path, timeout=60)
    session = Session(proc, tmp_path)
    assert session.returncode == 124, session.stderr
    assert sleeps == []
    assert "Press any key to continue" in screen(session, "end.txt")
    assert images(session, "end.json")["stk"]["current_plane"] == 199 % 4
    assert images(session, "after.json")["stk"]["current_plane"] == 0


def test_fullscreen_movie_plays_in_the_corner_and_brings_the_windows_back(tmp_path):
    write_native(tmp_path / "stk.i", stack(3, 40, 60, base=20))
    write_native(tmp_path / "other.i", stack(1, 30, 30))
    session = run(tmp_path, "open other.i", "state before.json", "set fullscreen", "set keywait", "movie stk",
                  "state f0.json", "shot f0.png", "key x", "key x", "key x", "state end.json", "key x",
                  "state after.json", "shot after.png")
    during = session.state("f0.json")
    assert during["full_screen"] == 1
    assert images(session, "f0.json")["stk"]["window"] == [0, 0, 59, 39]
    pixel = pixels(tmp_path / "f0.png")
    assert pixel(0, 0) == 20 + 5, "the first frame at the corner"
    assert pixel(300, 4) == 0 and pixel(300, 470) == 0, "no menu bar, no command row"
    assert session.state("end.json")["full_screen"] == 0, "left before the last key"
    after = images(session, "after.json")
    assert session.state("after.json")["full_screen"] == 0
    assert (after["stk"]["shown"], after["other"]["shown"]) == (1, 1)
    assert pixels(tmp_path / "after.png")(300, 4) == 254, "the menu bar is back"


def test_movie_of_a_fourier_stack_shows_each_frame_once(tmp_path):
    ft = [[[f * 10 + p + x for x in range(4)] for _ in range(3)] for f in range(3) for p in range(2)]
    write_native(tmp_path / "ft.i", ft, fourier=True)
    session = run(tmp_path, "set keywait", "movie ft", "state f0.json", "key x", "state f1.json", "key x",
                  "state f2.json", "key x", "state end.json", "key x", args=("ft.i",))
    assert [images(session, "f%d.json" % n)["ft"]["current_plane"] for n in range(3)] == [0, 2, 4]
    assert images(session, "end.json")["ft"]["current_plane"] == 4


def test_stacks_menu_movie_plays_every_shown_stack_in_turn(tmp_path):
    write_native(tmp_path / "stk.i", stack(2, 20, 20))
    write_native(tmp_path / "two.i", stack(3, 20, 20))
    write_native(tmp_path / "gone.i", stack(3, 20, 20))
    session = run(tmp_path, "open two.i", "open gone.i", "erase gone", "set keywait", "record r",
                  "key Alt-T", "key m", "state a0.json", "key x", "state a1.json", "key x", "key x",
                  "state b0.json", "key x", "key x", "key x", "key x", "state done.json", "record other")
    assert images(session, "a1.json")["stk"]["current_plane"] == 1
    assert images(session, "b0.json")["two"]["current_plane"] == 0
    assert images(session, "b0.json")["stk"]["current_plane"] == 0, "the first movie put its frame back"
    assert images(session, "done.json")["gone"]["shown"] == 0
    assert recorded(tmp_path / "r.mac") == ["movie stk", "movie two", "end", ""]


def test_stacks_menu_does_nothing_while_no_image_is_shown(tmp_path):
    write_native(tmp_path / "stk.i", stack(3, 20, 20))
    session = run(tmp_path, "erase stk", "key Alt-T", "key t", "key Alt-T", "key s", "key Alt-T", "key m",
                  "state state.json")
    assert list(images(session)) == ["stk"]
    assert list(tmp_path.glob("tile*.i")) == [] and list(tmp_path.glob("sp*.i")) == []


# ---- every item of the menu on the neuron sample ----------------------------------------------------

def test_every_item_of_the_stacks_menu_on_the_neuron_sample(tmp_path):
    shutil.copy(BUILD / "samples" / "neuron.i", tmp_path / "neuron.i")
    neuron_header, neuron = read_native(tmp_path / "neuron.i")
    count = neuron_header["plane_count"]
    session = run(tmp_path, "record r",
                  "key Alt-T", "key t", "shot tile.png", "state tile.json",
                  "key Alt-T", "key i", "key Enter", "key Enter", "type %d" % (count + 1), "key Enter",
                  "key Alt-T", "key d", "key Enter", "type 1", "key Enter",
                  "key Alt-T", "key s", "key Enter",
                  "set keywait", "erase all", "show neuron", "key Alt-T", "key m", "shot movie0.png",
                  "state movie0.json", "key x", "shot movie1.png", *["key x"] * count, "state state.json",
                  "record other", args=("neuron.i",))
    tile = images(session, "tile.json")["neuron.01"]
    side = neuron_header["width"]
    per_row, per_column = 400 // side, 300 // side
    assert (tile["width"], tile["height"]) == (side * per_row, side * per_column)
    assert title(session, "tile.png", tile) == "neuron.01 1/%d" % tile["plane_count"]
    header, got = read_native(tmp_path / "ins1.i")
    assert header["plane_count"] == count + 1
    np.testing.assert_array_equal(np.array(got[-1]), np.array(neuron[0]), "the current frame at the end")
    assert read_native(tmp_path / "del1.i")[0]["plane_count"] == count - 1
    for f in range(count):
        np.testing.assert_array_equal(np.array(read_native(tmp_path / ("sp1_%d.i" % f))[1][0]), np.array(neuron[f]))
    assert title(session, "movie0.png", images(session, "movie0.json")["neuron"]) == "neuron 1/%d" % count
    assert recorded(tmp_path / "r.mac") == [
        "tile neuron", "insert neuron neuron %d" % (count + 1), "delete neuron 1", "split neuron",
        "set keywait", "erase neuron.01", "erase neuron.02", "erase neuron.03", "show neuron", "movie neuron",
        "end", ""]


# ---- a recorded session replayed ---------------------------------------------------------------------

REPLAYED = [
    "open neuron.i", "open meteor.bmp",
    "scale 1 2 1 2 neuron",                        # neuron.01, in memory
    "rotate 90 meteor",                            # meteor.01
    "paste neuron.01 meteor.01 5 5 c",             # meteor.02
    "key Alt-T", "key t", "key Enter",             # tile neuron: neuron.02 from tile1.i
    "insert neuron meteor 2",                      # neuron.03 from ins1.i
    "delete neuron.03 1",                          # neuron.04 from del1.i
    "split neuron",                                # sp1_*.i
    "set stack", "mirror neuron", "unset stack",   # neuron.05 from mirr1.i
    "set delay 40", "set playbackwards", "set gamma 1.5", "unset backup",
    "movie neuron", "key x",
    "save as meteor.02 pasted.gif", "save as neuron.03 inserted.bmp", "save as neuron.01 half.i",
]

RECORDED_LINES = [
    "open neuron.i", "open meteor.bmp", "scale 1 2 1 2 neuron", "rotate 90 meteor", "paste neuron.01 meteor.01 5 5 c",
    "tile neuron", "insert neuron meteor 2", "delete neuron.03 1", "split neuron",
    "set stack", "mirror neuron", "unset stack",
    "set delay 40", "set playbackwards", "set gamma 1.5", "unset backup", "movie neuron",
    "save as meteor.02 pasted.gif", "save as neuron.03 inserted.bmp", "save as neuron.01 half.i",
]


def test_a_recorded_session_replays_to_the_same_table_and_files(tmp_path):
    first = tmp_path / "first"
    again = tmp_path / "again"
    for d in (first, again):
        d.mkdir()
        for sample in ("neuron.i", "meteor.bmp"):
            shutil.copy(BUILD / "samples" / sample, d / sample)
    # Without a file to open, the start-up box waits for a key first.
    recording = run(first, "key Esc", "record r", *REPLAYED, "state state.json", "record other", args=())
    assert recorded(first / "r.mac") == RECORDED_LINES + ["end", ""]
    shutil.copy(first / "r.mac", again / "r.mac")
    replay = run(again, "key Esc", "execute r", "key x", "state state.json", args=())
    before, after = recording.state(), replay.state()
    assert after["images"] == before["images"]
    assert (after["undo"], after["options"]) == (before["undo"], before["options"])
    written = sorted(p.name for p in first.iterdir() if p.suffix in (".i", ".gif", ".bmp"))
    assert {"tile1.i", "ins1.i", "del1.i", "sp1_0.i", "mirr1.i", "pasted.gif", "inserted.bmp", "half.i"} <= \
        set(written)
    assert sorted(p.name for p in again.iterdir() if p.suffix in (".i", ".gif", ".bmp")) == written
    for name in written:
        assert (again / name).read_bytes() == (first / name).read_bytes(), name


# ---- reading a stack file in a pass ----------------------------------------------------------------

@pytest.mark.parametrize("top", [255, 4000], ids=["8-bit", "16-bit"])
def test_a_stack_pass_reads_its_source_once(tmp_path, top):
    # Each frame is found by a seek; a seek that lands in the block the stream has just read
    # uses that block instead of reading it again. Frames of 300 x 301 pixels start at every
    # offset within a block.
    rng = np.random.default_rng(3)
    frames = [rng.integers(0, top + 1, (301, 300)) for _ in range(12)]
    write_native(tmp_path / "stk.i", frames, max_value=top, min_value=0)
    (tmp_path / "job.mac").write_text("set stack\r\nopen stk.i\r\nmirror stk\r\nsave as stk.01 out.i\r\n")
    proc, calls = traced([str(BUILD / "qz"), "--batch", "job.mac"], ["openat", "close", "read", "pread64"],
                         cwd=tmp_path, timeout=60)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stderr
    source = set()
    read = 0
    for pid, call, args, result in calls:
        if call == "openat" and pathlib.Path(args.split('"')[1]).name == "stk.i" and result.isdigit():
            source.add((pid, result))
        elif call == "close":
            source.discard((pid, args.strip()))
        elif call in ("read", "pread64") and (pid, args.split(",")[0]) in source and result.isdigit():
            read += int(result)
    size = (tmp_path / "stk.i").stat().st_size
    # Besides the frames: a block with the header when the file is opened and once more when
    # the pass opens it, and the frame shown when it was opened.
    frame = frames[0].size * (1 if top < 256 else 2)
    assert size <= read <= size + 2 * 65536 + frame, (read, size)
    assert [p.tolist() for p in planes(tmp_path / "out.i")] == [np.fliplr(f).tolist() for f in frames]
