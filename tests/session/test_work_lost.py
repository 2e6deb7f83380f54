"""Work is never lost without a word: unsaved results are asked about before they go, a stack is
never saved as one frame, pasted values keep their width, and a short or malformed stack file is
an error where it is read."""
import struct

import pytest

from conftest import (HEADER_SIZE, native_bytes, read_native, run_qz, screen_text, typed, write_native)


def batch(workdir, lines, env=None):
    """A batch run of qz.32 itself (no starter in between, so a fault count is qz.32's own)."""
    (workdir / "job.mac").write_text("".join(line + "\r\n" for line in lines))
    extra = {"QZ_BATCH": "1"}
    extra.update(env or {})
    return run_qz(workdir, [], ("job.mac",), env=extra)


def frames(n, width=4, height=3, base=10):
    return [[[base + 20 * p + y * width + x for x in range(width)] for y in range(height)] for p in range(n)]


def write_tiff(path):
    from PIL import Image
    Image.new("L", (12, 8), 40).save(path)


# ---- unsaved results are asked about -------------------------------------------------------------

@pytest.mark.parametrize("leave", [["key Alt-X"], typed("quit"), typed("close all")],
                         ids=["alt-x", "quit", "close-all"])
def test_a_result_of_a_foreign_image_is_asked_about_before_it_goes(tmp_path, leave):
    write_tiff(tmp_path / "micro12.tif")
    session = run_qz(tmp_path, ["key Esc"] + typed("open micro12.tif", "scale 1 2 1 2 micro12", "state made.json")
                     + leave + ["dump ask.txt", "type n", "state kept.json"]
                     + typed("save as micro12.01 small.i") + ["key Alt-X", "state never.json"])
    assert "unsaved image(s)." in screen_text(session, "ask.txt")
    made = [i["name"] for i in session.state("made.json")["images"]]
    assert "micro12.01" in made
    assert [i["name"] for i in session.state("kept.json")["images"]] == made
    # Once saved, the result is backed by its file and leaving asks nothing.
    assert session.returncode == 0, session.stderr
    assert not (tmp_path / "never.json").exists()
    assert read_native(tmp_path / "small.i")[0]["width"] == 6


def test_a_batch_run_that_would_quit_over_an_unsaved_result_stops_with_1(tmp_path):
    write_tiff(tmp_path / "micro12.tif")
    run = batch(tmp_path, ["open micro12.tif", "scale 1 2 1 2 micro12", "quit", "echo never"])
    assert run.returncode == 1
    assert "unsaved image(s).  quit?: a batch run cannot answer" in run.stderr
    assert "never" not in run.stdout


# ---- a stack is saved whole or not at all --------------------------------------------------------

def opens_and_reads_before(tmp_path, lines):
    """The open and read counts of qz.32 in a batch run of these lines."""
    count = tmp_path / "count.txt"
    run = batch(tmp_path, lines, env={"QZ_FAULT_COUNT": str(count)})
    assert run.returncode == 0, run.stderr
    counts = dict(line.split() for line in count.read_text().splitlines())
    return int(counts["open"]), int(counts["read"])


def test_save_as_of_a_stack_whose_file_cannot_be_read_again_fails_and_writes_nothing(tmp_path):
    write_native(tmp_path / "stk.i", frames(3), frame_headers=True)
    opens, reads = opens_and_reads_before(tmp_path, ["open stk.i"])
    cases = [(["open stk.i", "run mv stk.i moved.i", "save as stk out.i"], None, "can't open stk.i"),
             (["open stk.i", "save as stk out.i"], "open:%d" % (opens + 1), "can't open stk.i"),
             (["open stk.i", "save as stk out.i"], "read:%d" % (reads + 1), "error reading stk.i")]
    for lines, fault, message in cases:
        write_native(tmp_path / "stk.i", frames(3), frame_headers=True)
        run = batch(tmp_path, lines + ["echo saved"], env={"QZ_FAULT": fault} if fault else None)
        assert run.returncode == 1, (lines, fault, run.stdout)
        assert message in run.stderr, (fault, run.stderr)
        assert not (tmp_path / "out.i").exists(), fault
        assert not list(tmp_path.glob(".qz-*")), fault


def test_save_as_of_a_stack_writes_every_frame(tmp_path):
    write_native(tmp_path / "stk.i", frames(3), frame_headers=True)
    run = batch(tmp_path, ["open stk.i", "save as stk out.i"])
    assert run.returncode == 0, run.stderr
    assert read_native(tmp_path / "out.i")[1] == frames(3)


# ---- pasted values keep their width --------------------------------------------------------------

COMBINE = {"copy": lambda b, f: f, "background": lambda b, f: f if f else b, "or": lambda b, f: b | f,
           "xor": lambda b, f: b ^ f, "and": lambda b, f: b & f}


@pytest.mark.parametrize("mode", sorted(COMBINE))
def test_a_stack_paste_keeps_pasted_values_above_255(tmp_path, mode):
    background = frames(2, width=5, height=4, base=100)           # 8-bit: 100 ... 159
    pasted = [[[300, 0, 511], [257, 1000, 44]]]                     # 16-bit, repeated on both frames
    write_native(tmp_path / "bg.i", background)
    write_native(tmp_path / "fg.i", pasted)
    run = batch(tmp_path, ["open bg.i", "open fg.i", "set stack", "paste fg bg 1 2 %s" % mode,
                           "save as bg.01 out.i"])
    assert run.returncode == 0, run.stderr
    header, planes = read_native(tmp_path / "out.i")
    want = [[row[:] for row in plane] for plane in background]
    for plane in want:
        for y, row in enumerate(pasted[0]):
            for x, f in enumerate(row):
                if 2 + y < 4 and 1 + x < 5:
                    plane[2 + y][1 + x] = COMBINE[mode](plane[2 + y][1 + x], f)
    assert planes == want
    assert header["max_value"] >= max(v for plane in want for row in plane for v in row)


# ---- a stack file shorter than its header --------------------------------------------------------

def short_stacks(tmp_path):
    """A file claiming 20 frames that holds 4, and one whose 4th and last frame is cut short."""
    whole = native_bytes(frames(4))
    claims = bytearray(whole)
    struct.pack_into("<H", claims, 4, 20)
    (tmp_path / "claims.i").write_bytes(bytes(claims))
    (tmp_path / "cut.i").write_bytes(whole[:-5])
    return {"claims": 10, "cut": 4}


@pytest.mark.parametrize("work", [["goto {frame}"], ["movie {name}"], ["set stack", "mirror {name}"],
                                  ["save as {name} out.i"]],
                         ids=["goto", "movie", "stack-mirror", "save-as"])
def test_reading_a_frame_short_is_an_error_and_makes_nothing(tmp_path, work):
    for name, frame in short_stacks(tmp_path).items():
        lines = ["open %s.i" % name] + [w.format(name=name, frame=frame) for w in work] + ["echo done"]
        run = batch(tmp_path, lines)
        assert run.returncode == 1, (name, run.stdout)
        assert "error reading %s.i" % name in run.stderr, run.stderr
        assert not (tmp_path / "out.i").exists()
        assert not list(tmp_path.glob("mirr*.i"))


def test_a_frame_that_cannot_be_read_leaves_the_image_on_its_frame(tmp_path):
    short_stacks(tmp_path)
    session = run_qz(tmp_path, ["key Esc"] + typed("open claims.i", "goto 3", "state three.json", "goto 10")
                     + ["dump box.txt", "key Esc", "state after.json"])
    assert "error reading claims.i" in screen_text(session, "box.txt")
    assert session.state("three.json")["images"][0]["current_plane"] == 2
    assert session.state("after.json")["images"][0]["current_plane"] == 2


# ---- a Fourier file holds whole frames -----------------------------------------------------------

@pytest.mark.parametrize("planes, valid", [(1, False), (5, False), (2, True), (4, True)])
def test_a_fourier_file_with_an_odd_plane_count_is_not_a_valid_image(tmp_path, planes, valid):
    write_native(tmp_path / "ft.i", frames(planes), fourier=True)
    run = batch(tmp_path, ["open ft.i", "split ft", "echo opened"])
    if valid:
        assert run.returncode == 0, run.stderr
        assert len(list(tmp_path.glob("sp1_*.i"))) == planes // 2
    else:
        assert run.returncode == 1
        assert "ft.i is not a valid image" in run.stderr
        assert not list(tmp_path.glob("sp1_*.i"))
