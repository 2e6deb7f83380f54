"""Projections of stacks in headless sessions: every kind against numpy on a 16-bit and an 8-bit stack
of odd sizes, the header each result gets, the refusals, and the same files from the prompt, the
Stacks menu and a replayed recording."""
import shutil
import subprocess

import numpy as np
import pytest

from conftest import BUILD, STARTER, read_native, run_qz, typed, write_native
from test_screen import font, pixels, text_at

KINDS = ("max", "min", "mean", "sum", "sd")
MENU_KEYS = {"max": "x", "min": "i", "mean": "m", "sum": "s", "sd": "d"}


def stacks():
    rng = np.random.default_rng(24)
    wide = rng.integers(0, 65536, size=(16, 5, 7))
    wide[:, 0, 0] = 65535                      # a sum far past 65535
    wide[:, 0, 1] = 0                          # every frame 0: mean, sum and sd 0
    narrow = rng.integers(0, 256, size=(16, 3, 9))
    narrow[:, 1, 1] = [10, 11] * 8             # a mean of 10.5: rounds up to 11
    return {"wide": wide, "narrow": narrow}


def expected(frames, kind):
    f = frames.astype(np.float64)
    if kind == "max":
        return frames.max(axis=0)
    if kind == "min":
        return frames.min(axis=0)
    if kind == "mean":
        return np.floor(f.mean(axis=0) + 0.5)  # halves round up
    if kind == "sum":
        return np.minimum(frames.sum(axis=0), 65535)
    return np.floor(f.std(axis=0) + 0.5)       # the population deviation, halves up


def write_stacks(d):
    for name, frames in stacks().items():
        write_native(d / (name + ".i"), list(frames), palette=[(k, k, 0) for k in range(4)])


def test_each_projection_equals_numpy_with_the_header_of_its_kind(tmp_path):
    write_stacks(tmp_path)
    lines = ["project %s %s" % (n, k) for n in ("wide", "narrow") for k in KINDS]
    session = run_qz(tmp_path, typed("open narrow.i", *lines, "state state.json"), ["wide.i"])
    made = stacks()
    number = 0
    for name in ("wide", "narrow"):
        source = read_native(tmp_path / (name + ".i"))[0]
        for kind in KINDS:
            number += 1
            header, planes = read_native(tmp_path / ("proj%d.i" % number))
            want = expected(made[name], kind)
            assert header["plane_count"] == 1 and header["has_frame_headers"] == 0
            np.testing.assert_array_equal(np.array(planes[0]), want, err_msg="%s %s" % (name, kind))
            assert header["palette"] == source["palette"]
            if kind in ("max", "min"):
                assert (header["min_value"], header["max_value"]) == (source["min_value"], source["max_value"])
            else:
                assert (header["min_value"], header["max_value"]) == (want.min(), want.max()), kind
                assert header["bits"] == (16 if want.max() > 255 else 8)
    shown = {i["name"]: i for i in session.state()["images"]}
    assert shown["wide.01"]["path"] == "proj1.i" and shown["wide.01"]["shown"] == 1


def test_a_fourier_stack_and_an_unknown_kind_are_refused_and_nothing_is_written(tmp_path):
    write_native(tmp_path / "ft.i", [[[1, 2], [3, 4]]] * 4, fourier=True)
    write_stacks(tmp_path)
    session = run_qz(tmp_path, typed("open wide.i", "project ft max", "dump ft.txt", "key Esc",
                                     "project wide median", "dump kind.txt", "key Esc"), ["ft.i"])
    assert any("ft is an FT" in r for r in session.dump("ft.txt"))
    assert any("syntax" in r.lower() for r in session.dump("kind.txt"))
    assert not list(tmp_path.glob("proj*.i"))


def test_sum_past_65535_is_said_in_the_status_line(tmp_path):
    write_stacks(tmp_path)
    session = run_qz(tmp_path, typed("open narrow.i", "project narrow sum", "dump narrow.txt",
                                     "project wide sum", "dump wide.txt"), ["wide.i"])
    assert not any("saturated" in r for r in session.dump("narrow.txt"))
    assert any("sum saturated at 65535" in r for r in session.dump("wide.txt"))


def test_the_menu_the_prompt_and_a_replayed_recording_write_the_same_files(tmp_path):
    runs = {}
    for how in ("typed", "menu", "replay"):
        d = tmp_path / how
        d.mkdir()
        write_stacks(d)
        runs[how] = d
    run_qz(runs["typed"], typed(*["project wide %s" % k for k in KINDS]), ["wide.i"])
    menu = ["record r"]
    for n, k in enumerate(KINDS):
        # Once the first result is shown, the image chooser asks which stack: wide, the first.
        menu += ["key Alt-T", "key p"] + (["key Enter"] if n else []) + ["key " + MENU_KEYS[k]]
    run_qz(runs["menu"], typed(*menu, "record other"), ["wide.i"])
    recorded = (runs["menu"] / "r.mac").read_bytes().decode().split("\r\n")[1:]
    assert recorded == ["project wide %s" % k for k in KINDS] + ["end", ""]
    shutil.copy(runs["menu"] / "r.mac", runs["replay"] / "r.mac")
    run_qz(runs["replay"], typed("execute r"), ["wide.i"])
    for n in range(1, len(KINDS) + 1):
        name = "proj%d.i" % n
        assert (runs["menu"] / name).read_bytes() == (runs["typed"] / name).read_bytes(), name
        assert (runs["replay"] / name).read_bytes() == (runs["typed"] / name).read_bytes(), name


def test_the_max_projection_of_the_neuron_sample_equals_numpy(tmp_path):
    shutil.copy(BUILD / "samples" / "neuron.i", tmp_path / "neuron.i")
    _, frames = read_native(tmp_path / "neuron.i")
    run_qz(tmp_path, typed("project neuron max", "shot neuron_max.png"), ["neuron.i"])
    _, got = read_native(tmp_path / "proj1.i")
    np.testing.assert_array_equal(np.array(got[0]), np.array(frames).max(axis=0))


# ---- statistics of a region -------------------------------------------------------------------------

def batch(workdir, macro_lines):
    (workdir / "job.mac").write_text("".join(line + "\r\n" for line in macro_lines))
    return subprocess.run([str(STARTER), "--batch", "job.mac"], cwd=workdir, capture_output=True, text=True,
                          timeout=60)


def printed(name, values):
    v = np.asarray(values, dtype=np.float64)
    return "%s\t%d\t%.3f\t%d\t%d\t%.3f" % (name, v.size, v.mean(), v.min(), v.max(), v.std())


def test_stats_in_a_batch_run_echo_one_tab_separated_line_per_region_equal_to_numpy(tmp_path):
    write_stacks(tmp_path)
    made = stacks()
    regions = [("wide", (0, 0, 6, 4)), ("wide", (5, 3, 1, 1)), ("narrow", (8, 2, 8, 2)), ("narrow", (0, 0, 8, 2))]
    run = batch(tmp_path, ["open wide.i", "open narrow.i"] + ["stats %s %d %d %d %d" % ((n,) + r) for n, r in regions])
    assert run.returncode == 0, run.stderr
    want = []
    for name, (x1, y1, x2, y2) in regions:
        xs, ys = sorted((x1, x2)), sorted((y1, y2))
        want.append(printed(name, made[name][0][ys[0]:ys[1] + 1, xs[0]:xs[1] + 1]))
    assert run.stdout.splitlines() == want


def test_a_region_outside_the_image_is_refused_and_the_box_shows_the_values(tmp_path):
    write_stacks(tmp_path)
    run = batch(tmp_path, ["open narrow.i", "stats narrow 0 0 9 2"])
    assert run.returncode == 1 and "region outside image" in run.stderr and run.stdout == ""
    session = run_qz(tmp_path, typed("record r", "stats narrow 2 1 0 0", "dump box.txt", "key Esc", "record other"),
                     ["narrow.i"])
    v = stacks()["narrow"][0][0:2, 0:3].astype(np.float64)
    text = "count %d  mean %.3f  min %d  max %d  sd %.3f" % (v.size, v.mean(), v.min(), v.max(), v.std())
    assert any(text in row for row in session.dump("box.txt"))
    assert (tmp_path / "r.mac").read_bytes().decode().split("\r\n")[1:] == ["stats narrow 2 1 0 0", "end", ""]


# ---- histogram ------------------------------------------------------------------------------------

def counts_of(path):
    rows = [line.split("\t") for line in path.read_text().splitlines()]
    return [int(r[0]) for r in rows], [int(r[1]) for r in rows]


@pytest.mark.parametrize("name", ["wide", "narrow"])
def test_histogram_counts_equal_numpy_for_a_frame_and_with_set_stack_for_every_frame(tmp_path, name):
    write_stacks(tmp_path)
    frames = stacks()[name]
    top = read_native(tmp_path / (name + ".i"))[0]["max_value"]
    width = 1 if top < 256 else (top + 256) // 256
    run = batch(tmp_path, ["open %s.i" % name, "histogram %s frame.txt" % name, "set stack",
                           "histogram %s all.txt" % name])
    assert run.returncode == 0, run.stderr
    for file, values in (("frame.txt", frames[0]), ("all.txt", frames)):
        starts, counts = counts_of(tmp_path / file)
        want, edges = np.histogram(values, bins=256, range=(0, 256 * width))
        assert starts == [int(e) for e in edges[:-1]]
        assert counts == list(want), file


def test_the_histogram_image_shows_the_bars_the_display_range_and_the_numbers_and_replays_the_same(tmp_path):
    first, again = tmp_path / "first", tmp_path / "again"
    for d in (first, again):
        d.mkdir()
        # values 50..81, six of each, in a display range of 0..200
        write_native(d / "ramp.i", [[[50 + x // 2 for x in range(64)] for _ in range(3)]], min_value=0, max_value=200)
    # 16-bit values: 256 bins of 256 values each
    write_native(first / "deep.i", [[[0, 1000, 65535]]], min_value=0, max_value=65535)
    session = run_qz(first, typed("record r", "histogram ramp", "state state.json", "shot hist.png",
                                  "save as ramp.hist hist.i", "record other", "open deep.i", "histogram deep",
                                  "state deep.json", "shot deep.png", "save as deep.hist deep_hist.i"), ["ramp.i"])
    shown = {i["name"]: i for i in session.state()["images"]}
    assert shown["ramp.hist"]["shown"] == 1 and shown["ramp.hist"]["own_palette"] == 1
    glyphs = font()
    x0, _, _, y1 = shown["ramp.hist"]["window"]
    shot = pixels(first / "hist.png")
    assert text_at(shot, x0, y1 + 5, 28, glyphs) == "ramp.hist 1/1  bin width 1  "
    x0, _, _, y1 = session.state("deep.json")["images"][-1]["window"]
    assert text_at(pixels(first / "deep.png"), x0, y1 + 5, 30, glyphs) == "deep.hist 1/1  bin width 256  "
    for file, values in (("hist.i", np.array([50 + x // 2 for x in range(64)] * 3)),
                         ("deep_hist.i", np.array([0, 1000, 65535]))):
        text = ["mean %.3f  sd %.3f" % (values.mean(), values.std()), "min %d  max %d" % (values.min(), values.max())]
        header, (picture,) = read_native(first / file)
        picture = np.array(picture)
        assert picture.shape == (192, 256), "the 256 x 160 plot and two lines of text"
        assert header["palette"][:3] == [(0, 0, 0), (255, 255, 255), (192, 0, 0)], "the interface's colours"
        ink = lambda x, y: 255 if picture[y, x] == 1 else 0
        assert [text_at(ink, 0, 160 + 16 * n, 32, glyphs).rstrip() for n in (0, 1)] == text, file
    header, (picture,) = read_native(first / "hist.i")
    plot = np.array(picture)[:160]
    assert (plot[:, 50:82] == 1).all(), "32 bins of equal counts reach the top"
    assert (plot[:, [0, 200]] == 2).all(), "the display range marked at both ends"
    blank = np.ones(256, bool)
    blank[[0, 200]] = False
    blank[50:82] = False
    assert (plot[:, blank] == 0).all()
    assert (first / "r.mac").read_bytes().decode().split("\r\n")[1:] == [
        "histogram ramp", "save as ramp.hist hist.i", "end", ""]
    shutil.copy(first / "r.mac", again / "r.mac")
    run_qz(again, typed("execute r"), ["ramp.i"])
    assert (again / "hist.i").read_bytes() == (first / "hist.i").read_bytes()


# ---- profile along a line ---------------------------------------------------------------------------

def aline_values(path):
    return [int(line.split(" ")[1]) for line in path.read_text().splitlines()]


def curve(values, low, high):
    """The picture the profile should be: the row of each sample, joined to its neighbour's."""
    span = max(high - low, 1)
    rows = [159 - min(max(v - low, 0), span) * 159 // span for v in values]
    picture = np.zeros((160, len(values)), int)
    for k, row in enumerate(rows):
        prev = rows[k - 1] if k else row
        lo = min(row, prev + 1 if prev < row else row)
        hi = max(row, prev - 1 if prev > row else row)
        picture[lo:hi + 1, k] = 255
    return picture


@pytest.mark.parametrize("name, line", [("wide", (0, 0, 6, 4)), ("narrow", (8, 2, 0, 0)), ("narrow", (3, 0, 3, 2))])
def test_the_profile_holds_the_values_aline_writes_as_text_and_as_a_curve(tmp_path, name, line):
    write_stacks(tmp_path)
    ends = "%d %d %d %d" % line
    session = run_qz(tmp_path, typed("record r", "aline %s aline.txt %s" % (name, ends),
                                     "profile %s %s prof.txt" % (name, ends), "profile %s %s" % (name, ends),
                                     "save as %s.prof curve.i" % name, "record other"), [name + ".i"])
    assert (tmp_path / "prof.txt").read_bytes() == (tmp_path / "aline.txt").read_bytes()
    values = aline_values(tmp_path / "aline.txt")
    assert values
    header, source = read_native(tmp_path / (name + ".i"))
    _, (picture,) = read_native(tmp_path / "curve.i")
    np.testing.assert_array_equal(np.array(picture), curve(values, header["min_value"], header["max_value"]))
    assert (tmp_path / "r.mac").read_bytes().decode().split("\r\n")[2:4] == [
        "profile %s %s prof.txt" % (name, ends), "profile %s %s" % (name, ends)]
