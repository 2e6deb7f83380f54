"""qz --batch: a macro run without a window or input, ending with the macro; its echo lines on
standard output and what stopped it on standard error."""
import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import BUILD, MARKER, QZ32, ROOT, STARTER, read_native, run_qz, traced, write_native

SAMPLES = BUILD / "samples"
# How long a run may take before it counts as hung: far beyond what any of them needs, so that a
# loaded machine (the sanitized tree beside other test runs) never fails a test by being slow.
HANG = 300


def batch(workdir, macro_lines, *args, timeout=HANG):
    (workdir / "job.mac").write_text("".join(line + "\r\n" for line in macro_lines))
    return subprocess.run([str(STARTER), "--batch", "job.mac", *args], cwd=workdir, capture_output=True, text=True,
                          timeout=timeout)


def test_a_batch_run_writes_what_the_same_session_writes_and_exits_0(tmp_path):
    shutil.copy(SAMPLES / "seashore.jpg", tmp_path)
    work = ["open seashore.jpg", "scale 1 2 1 2 seashore", "save as seashore.01 small.i", "convert small.i gif"]
    run = batch(tmp_path, work)
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""

    interactive = tmp_path / "interactive"
    interactive.mkdir()
    shutil.copy(SAMPLES / "seashore.jpg", interactive)
    session = run_qz(interactive, ["key Space"] + [step for line in work for step in ("type " + line, "key Enter")])
    assert session.returncode == 124, session.stderr
    for name in ("small.i", "small.gif"):
        assert (tmp_path / name).read_bytes() == (interactive / name).read_bytes(), name


def test_echo_lines_go_to_standard_output_and_defines_reach_the_macro(tmp_path):
    shutil.copy(SAMPLES / "meteor.bmp", tmp_path)
    (tmp_path / "job.mac").write_text('echo "converting " $in " to " $out\r\nconvert $in $out\r\necho done\r\n')
    run = subprocess.run([str(STARTER), "--batch", "job.mac", "--define", "in=meteor.bmp", "--define", "out=m.pcx"],
                         cwd=tmp_path, capture_output=True, text=True, timeout=HANG)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "converting meteor.bmp to m.pcx\ndone\n"
    assert (tmp_path / "m.pcx").read_bytes()[:1] == b"\x0a"


def test_an_error_stops_the_run_with_its_line_on_standard_error(tmp_path):
    run = batch(tmp_path, ["echo starting", "open a.gif", "echo never"])
    assert run.returncode == 1
    assert run.stdout == "starting\n"
    assert run.stderr == "qz: error in line 2: can't open a.gif\n"


def test_a_syntax_error_of_a_batch_run_names_the_usage_and_an_unreadable_jpeg_its_file(tmp_path):
    (tmp_path / "bad.jpg").write_bytes(b"this is not a JPEG file\n")
    for lines, message in [(["scale 1 2"], "syntax error (usage: scale [xn xd yn yd] [img...])"),
                           (["open bad.jpg"], "error decompressing bad.jpg")]:
        run = batch(tmp_path, lines)
        assert run.returncode == 1, lines
        assert run.stderr == "qz: error in line 1: %s\n" % message, run.stderr


def test_questions_a_batch_run_cannot_answer_end_it_at_once(tmp_path):
    for lines, what in [(["ask $name your name"], "ask yourname"), (["getkey"], "getkey"),
                        (["open"], "waiting for input")]:
        run = batch(tmp_path, lines)
        assert run.returncode == 1, lines
        assert run.stderr == "qz: error in line 1: %s: a batch run cannot answer\n" % what, run.stderr


def test_the_image_named_after_the_macro_is_opened_first(tmp_path):
    shutil.copy(SAMPLES / "neuron.i", tmp_path)
    run = batch(tmp_path, ["mirror neuron", "save as neuron.01 flipped.i"], "neuron.i")
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "flipped.i").exists()


def test_batch_options_are_checked(tmp_path):
    for argv, message in [(["--define", "x=1"], "--define goes with --batch"),
                          (["--batch", "job.mac", "--define", "novalue"], "--define takes NAME=VALUE")]:
        run = subprocess.run([str(STARTER), *argv], cwd=tmp_path, capture_output=True, text=True, timeout=HANG)
        assert run.returncode == 2
        assert message in run.stderr


@pytest.mark.parametrize("scans_by", ["qz", "imagemagick"])
def test_the_readme_line_converts_a_folder_one_process_per_file_under_gnu_parallel(tmp_path, scans_by):
    if not shutil.which("parallel"):
        pytest.skip("GNU parallel is not installed")
    (tmp_path / "scans").mkdir()
    (tmp_path / "converted").mkdir()
    for name in ("one", "two", "three"):
        if scans_by == "qz":
            shutil.copy(SAMPLES / "meteor.bmp", tmp_path / "scans" / (name + ".bmp"))
        else:
            # ImageMagick's default for a palette bitmap: run-length compressed 8-bit rows.
            subprocess.run(["convert", str(SAMPLES / "meteor.bmp"), "-type", "Palette",
                            str(tmp_path / "scans" / (name + ".bmp"))], check=True)
            assert (tmp_path / "scans" / (name + ".bmp")).read_bytes()[30] == 1
    (tmp_path / "to-gif.mac").write_text('# to-gif.mac: converts $in to $out\r\necho "converting " $in " to " $out\r\n'
                                         'convert $in $out\r\n')
    run = subprocess.run(["parallel", "--will-cite", str(STARTER), "--batch", "to-gif.mac", "--define", "in={}",
                          "--define", "out=converted/{/.}.gif", ":::", "scans/one.bmp", "scans/two.bmp",
                          "scans/three.bmp"], cwd=tmp_path, capture_output=True, text=True, timeout=HANG)
    assert run.returncode == 0, run.stderr
    assert sorted(run.stdout.splitlines()) == sorted("converting scans/%s.bmp to converted/%s.gif" % (n, n)
                                                     for n in ("one", "two", "three"))
    gifs = [(tmp_path / "converted" / (n + ".gif")).read_bytes() for n in ("one", "two", "three")]
    assert gifs[0][:6] == b"GIF87a" and gifs[0] == gifs[1] == gifs[2]


def test_the_tour_runs_to_its_end_with_a_screenshot_of_every_step(tmp_path):
    for name in ("seashore.jpg", "meteor.bmp", "neuron.i"):
        shutil.copy(SAMPLES / name, tmp_path)
    tour = (ROOT / "data" / "demo.mac").read_text()
    shutil.copy(ROOT / "data" / "demo.mac", tmp_path)
    shots = tmp_path / "shots"
    shots.mkdir()
    run = subprocess.run([str(STARTER), "--batch", "demo.mac"], cwd=tmp_path, capture_output=True, text=True,
                         timeout=HANG, env={**os.environ, "QZ_BATCH_SHOTS": str(shots)})
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    steps = [line for line in tour.splitlines() if line.startswith("echo ")]
    assert len(run.stdout.splitlines()) == len(steps)
    assert run.stdout.splitlines()[-1].startswith("End of the tour.")
    assert len(list(shots.glob("*.png"))) == len(steps)
    # The stack work reached its files: split wrote one image per frame of the 16.
    assert sorted(p.name for p in tmp_path.glob("sp1_*.i")) == sorted("sp1_%d.i" % k for k in range(16))


def test_a_movie_plays_through_once_in_a_batch_run_whatever_its_key_options(tmp_path):
    shutil.copy(SAMPLES / "neuron.i", tmp_path)
    run = batch(tmp_path, ["open neuron.i", "set continuous keywait", "movie neuron", "echo played"])
    assert run.returncode == 0, run.stderr
    assert run.stdout == "played\n"


def test_runs_side_by_side_in_one_directory_keep_their_working_files_apart(tmp_path):
    # Every conversion between two foreign formats goes through a native working file in the
    # data directory, and the first of its names here is a user's file that must stay as it is.
    (tmp_path / "_cnvtmp!#.$$$").write_bytes(b"the user's own file")
    (tmp_path / "job.mac").write_text("convert $in $out\r\n")
    sources = []
    for k, name in enumerate(("meteor.bmp", "seashore.jpg") * 4):
        source = tmp_path / ("%d%s" % (k, name[-4:]))
        shutil.copy(SAMPLES / name, source)
        sources.append(source)
    runs = [subprocess.Popen([str(STARTER), "--batch", "job.mac", "--define", "in=" + s.name,
                              "--define", "out=" + s.stem + ".pcx"], cwd=tmp_path,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for s in sources]
    for run in runs:
        _, err = run.communicate(timeout=HANG)
        assert run.returncode == 0, err
    alone = tmp_path / "alone"
    alone.mkdir()
    for s in sources:
        shutil.copy(s, alone)
        one = batch(alone, ["convert %s %s.pcx" % (s.name, s.stem)])
        assert one.returncode == 0, one.stderr
        assert (tmp_path / (s.stem + ".pcx")).read_bytes() == (alone / (s.stem + ".pcx")).read_bytes(), s.name
    assert (tmp_path / "_cnvtmp!#.$$$").read_bytes() == b"the user's own file"
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("_")) == ["_cnvtmp!#.$$$"]


def test_a_save_in_a_foreign_format_leaves_a_file_named_like_its_working_file_alone(tmp_path):
    shutil.copy(SAMPLES / "meteor.bmp", tmp_path)
    (tmp_path / "_$$$save.i").write_bytes(b"the user's own file")
    run = batch(tmp_path, ["open meteor.bmp", "save as meteor m.gif", "close all"])
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "m.gif").read_bytes()[:6] == b"GIF87a"
    assert (tmp_path / "_$$$save.i").read_bytes() == b"the user's own file"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["_$$$save.i", "job.mac", "m.gif", "meteor.bmp"]


def test_the_default_budget_opens_and_processes_an_8192_squared_image_with_its_undo_copy(tmp_path):
    # Without --memory the budget is a share of the machine's memory, enough for an 8192 x 8192
    # picture, the result of an operation and the copy kept for undo; --memory still decides.
    import struct
    header = bytearray(1796)
    struct.pack_into("<HHHHH", header, 0, 0x068F, 1, 1, 8192, 8192)
    struct.pack_into("<HHHHH", header, 16, 0, 255, 0, 0, 8)
    row = bytes(range(256)) * 32
    (tmp_path / "big.i").write_bytes(bytes(header) + row * 8192)
    work = ["open big.i", "mirror big", "rotate 90 big.01", "save as big.02 turned.i"]
    run = batch(tmp_path, work, timeout=120)
    assert (run.returncode, run.stderr) == (0, "")
    turned = (tmp_path / "turned.i").read_bytes()
    # Each column of the picture holds its x modulo 256. Mirrored, then turned a quarter turn
    # anticlockwise: row r of the result is the mirrored picture's column 8191 - r, all r.
    assert len(turned) == 1796 + 8192 * 8192
    assert [set(turned[1796 + r * 8192:1796 + (r + 1) * 8192]) for r in (0, 1, 255, 8191)] == [{0}, {1}, {255}, {255}]
    (tmp_path / "turned.i").unlink()
    run = batch(tmp_path, work, "--memory", str(160 << 20), timeout=120)
    assert (run.returncode, run.stderr) == (1, "qz: error in line 2: out of memory\n")
    assert not (tmp_path / "turned.i").exists()


def test_a_batch_run_is_one_process_image(tmp_path):
    # The starter runs the workbench's code itself: the one execve is the user's own of qz.
    (tmp_path / "job.mac").write_text('echo "ran " $n\r\nopen missing.gif\r\necho never\r\n')
    proc, calls = traced([str(STARTER), "--batch", "job.mac", "--define", "n=1"], ["execve"], cwd=tmp_path,
                         timeout=HANG)
    assert (proc.returncode, proc.stdout, proc.stderr) == (1, "ran 1\n", "qz: error in line 2: can't open missing.gif\n")
    assert [c[2].split(",")[0] for c in calls if c[1] == "execve" and c[3] == "0"] == ['"%s"' % STARTER]


def test_the_file_operations_a_batch_run_counts_and_fails_are_the_workbenchs_own(tmp_path):
    # What the starter reads before the run (qz.cfg, a driver descriptor) is not in the counts,
    # so QZ_FAULT names the same operation through qz as through qz.32 started directly.
    shutil.copy(SAMPLES / "meteor.bmp", tmp_path)
    (tmp_path / "job.mac").write_text("open meteor.bmp\r\nsave as meteor m.gif\r\n")

    def run(how, **extra):
        env = dict(os.environ, **extra)
        if how == "qz":
            argv = [str(STARTER), "--batch", "job.mac"]
        else:
            env.update(QZ_VIDEO="headless", QZ_BATCH="1")
            argv = [str(QZ32), MARKER + "qz", str(256 << 20), "job.mac"]
        (tmp_path / "m.gif").unlink(missing_ok=True)
        return subprocess.run(argv, cwd=tmp_path, env=env, capture_output=True, text=True, timeout=HANG)

    counts = {}
    for how in ("qz", "qz.32"):
        done = run(how, QZ_FAULT_COUNT=str(tmp_path / "count.txt"))
        assert (done.returncode, done.stderr) == (0, ""), how
        counts[how] = (tmp_path / "count.txt").read_text()
    assert counts["qz"] == counts["qz.32"]
    opens = int(dict(line.split() for line in counts["qz"].splitlines())["open"])
    failed = [run(how, QZ_FAULT="open:%d" % opens) for how in ("qz", "qz.32")]
    assert failed[0].returncode == failed[1].returncode != 0
    assert failed[0].stderr == failed[1].stderr != ""


def huge_page_advice(tmp_path, env):
    """The ranges a batch run that opens a 2048 x 2048 picture asks the kernel to back with huge
    pages."""
    from PIL import Image
    Image.new("L", (2048, 2048), 7).save(tmp_path / "big.tif")
    (tmp_path / "job.mac").write_text("open big.tif\r\nmirror big\r\n")
    proc, calls = traced([str(STARTER), "--batch", "job.mac"], ["madvise"], env=env, cwd=tmp_path, timeout=HANG)
    assert (proc.returncode, proc.stderr) == (0, "")
    return [c for c in calls if "MADV_HUGEPAGE" in c[2] and c[3] == "0"]


def test_the_large_blocks_of_a_batch_run_ask_for_huge_pages_unless_the_user_says_otherwise(tmp_path):
    try:
        mode = pathlib.Path("/sys/kernel/mm/transparent_hugepage/enabled").read_text()
    except OSError:
        mode = ""
    if "[madvise]" not in mode:
        pytest.skip("the kernel gives huge pages without being asked, or never")
    env = dict(os.environ)
    env.pop("GLIBC_TUNABLES", None)
    assert huge_page_advice(tmp_path, env)
    env["GLIBC_TUNABLES"] = "glibc.malloc.hugetlb=0"
    assert huge_page_advice(tmp_path, env) == []


def ramp_image(path, side):
    """A one-byte native picture of side x side pixels, each column holding its x modulo 256."""
    import struct
    header = bytearray(1796)
    struct.pack_into("<HHHHH", header, 0, 0x068F, 1, 1, side, side)
    struct.pack_into("<HHHHH", header, 16, 0, 255, 0, 0, 8)
    path.write_bytes(bytes(header) + (bytes(range(256)) * (side // 256)) * side)


@pytest.mark.parametrize("work, budget, side, columns", [
    # The result is made in planes of its own size: the source's pixels are not copied into a
    # plane of the source's size first (8 MiB that would not fit beside the 12 the source holds).
    (["scale 1 2 1 2 big", "save as big.01 out.i"], 17 << 20, 1024, slice(1, None, 2)),
    # Nothing in a batch run can undo: the image in the undo slot holds no pixels, so a second
    # operation needs room for two pictures, not three.
    (["unset backup", "mirror big", "mirror big.01", "mirror big.02", "save as big.03 out.i"], 26 << 20, 2048,
     slice(None, None, -1)),
    # The histogram's picture is drawn whole: no copy of the picture measured is made for it.
    (["histogram big", "save as big.hist out.i"], 17 << 20, None, None),
], ids=["scale", "undo-slot", "histogram"])
def test_a_batch_operation_holds_only_the_pictures_its_result_needs(tmp_path, work, budget, side, columns):
    import numpy as np
    ramp_image(tmp_path / "big.i", 2048)
    run = batch(tmp_path, work, "big.i", "--memory", str(budget))
    assert (run.returncode, run.stderr) == (0, "")
    if side is None:
        header, planes = read_native(tmp_path / "out.i")
        assert header["width"] == 256 and len(planes) == 1
        return
    out = (tmp_path / "out.i").read_bytes()
    assert len(out) == 1796 + side * side
    picture = np.frombuffer(out, np.uint8, offset=1796).reshape(side, side)
    # Every row holds the ramp's columns (x modulo 256) that the operation keeps, in its order.
    assert (picture == (np.arange(2048) % 256)[columns]).all()


SMALL = (np.arange(30 * 40).reshape(30, 40) % 200 + 1).astype(np.uint8)


def pasted(picture, x, y):
    out = picture.copy()
    out[y:y + SMALL.shape[0], x:x + SMALL.shape[1]] = SMALL
    return out


@pytest.mark.parametrize("line, budget, expected", [
    # Each budget holds the picture and the result (with their display rows) at one byte a
    # pixel, and not at two: 16-bit planes would need 24 MiB for the mirror, 12 for the open.
    ("mirror big", 19 << 20, lambda p: p[:, ::-1]),
    ("rotate 90 big", 19 << 20, lambda p: np.rot90(p)),
    ("rotate 180 big", 19 << 20, lambda p: p[::-1, ::-1]),
    ("scale 1 2 1 2 big", 11 << 20, lambda p: p[1::2, 1::2]),
    ("cut big 0 0 1023 2047", 14 << 20, lambda p: p[:, :1024]),
    # Operations whose results are 16-bit planes read the one-byte source as it is held: a
    # widened copy of it (8 MiB more) would not fit.
    ("zoom big 10 20 109 119", 11 << 20, lambda p: np.repeat(np.repeat(p[20:120, 10:110], 2, 0), 2, 1)[:-1, :-1]),
    ("greyscale big", 22 << 20, lambda p: p),
    ("paste small big 100 200 c", 22 << 20, lambda p: pasted(p, 100, 200)),
], ids=["mirror", "rotate-90", "rotate-180", "scale", "cut", "zoom", "greyscale", "paste"])
def test_an_image_of_one_byte_values_is_held_and_processed_at_one_byte_a_pixel(tmp_path, line, budget, expected):
    side = 2048
    picture = (np.add.outer(np.arange(side) * 3, np.arange(side)) % 256).astype(np.uint8)
    write_native(tmp_path / "big.i", [picture])
    write_native(tmp_path / "small.i", [SMALL])
    run = batch(tmp_path, ["open small.i", line, "save as big.01 out.i"], "big.i", "--memory", str(budget))
    assert (run.returncode, run.stderr) == (0, "")
    header, planes = read_native(tmp_path / "out.i")
    assert header["bits"] == 8
    np.testing.assert_array_equal(np.asarray(planes[0]), expected(picture))


# Starts a program and prints its exit status and peak resident memory (KiB) on the last line. A
# process inherits the peak of the one that started it (the kernel keeps it across fork and
# exec), so the program is started from this small interpreter, not from the test's own.
PEAK_LAUNCHER = """
import os, sys
pid = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ)
_, status, usage = os.wait4(pid, 0)
print(os.waitstatus_to_exitcode(status), usage.ru_maxrss)
"""


def batch_with_peak(workdir, macro_lines, *args):
    """Runs a batch macro: its exit status, standard error and peak resident memory in KiB."""
    (workdir / "job.mac").write_text("".join(line + "\r\n" for line in macro_lines))
    # In the sanitized tree, freed blocks are not held back for reuse checks, which would count.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0")
    run = subprocess.run([sys.executable, "-S", "-c", PEAK_LAUNCHER, str(STARTER), "--batch", "job.mac", *args],
                         cwd=workdir, capture_output=True, text=True, timeout=HANG, env=env)
    code, peak = run.stdout.split("\n")[-2].split()
    return int(code), run.stderr, int(peak)


@pytest.mark.parametrize("line, expected", [
    (None, lambda p: p),
    ("mirror big", lambda p: p[:, ::-1]),
    ("scale 1 2 1 2 big", lambda p: p[1::2, 1::2]),
], ids=["unchanged", "mirror", "scale"])
def test_a_batch_run_reads_no_pixels_that_its_operation_can_take_from_the_file(tmp_path, line, expected):
    # 32 MiB of 16-bit pixels: opened, mirrored or scaled from file to file, and saved, the
    # picture is never held in memory (the budget still holds room for it); the scaled result,
    # saved from memory, is read from its working file then (8 MiB). The bound is over the same
    # run on an 8 x 8 picture (the program's own floor, larger in the sanitized tree).
    work = ([line] if line else []) + ["save as %s out.i" % ("big.01" if line else "big")]
    floor_dir = tmp_path / "floor"
    floor_dir.mkdir()
    write_native(floor_dir / "big.i", [np.arange(64, dtype=np.uint16).reshape(8, 8) * 900])
    floor_code, _, floor_kb = batch_with_peak(floor_dir, work, "big.i")
    assert floor_code == 0
    side = 4096
    picture = (np.add.outer(np.arange(side) * 7, np.arange(side) * 13) % 60000).astype(np.uint16)
    write_native(tmp_path / "big.i", [picture])
    code, err, peak_kb = batch_with_peak(tmp_path, work, "big.i")
    assert (code, err) == (0, "")
    assert peak_kb - floor_kb < 16 * 1024, (peak_kb, floor_kb)
    want = expected(picture)
    out = np.fromfile(tmp_path / "out.i", np.uint16, offset=1796)
    np.testing.assert_array_equal(out, want.ravel())
    assert sorted(p.name for p in tmp_path.iterdir()) == ["big.i", "floor", "job.mac", "out.i"], "no working file is left"


def test_a_cut_of_16_bit_values_whose_range_fits_a_byte_is_saved_at_one_byte_a_pixel(tmp_path):
    # The result's range is measured as it is made: a cut of values below 256 from a 16-bit
    # picture is a one-byte image, in a batch run as in a session.
    planes = [[[40000, 7, 9, 60000], [1, 200, 3, 2], [65535, 5, 6, 300]]]
    write_native(tmp_path / "a.i", planes)
    run = batch(tmp_path, ["cut a 1 0 2 2", "save as a.01 out.i"], "a.i")
    assert (run.returncode, run.stderr) == (0, "")
    header, cut = read_native(tmp_path / "out.i")
    assert (header["bits"], header["min_value"], header["max_value"]) == (8, 3, 200)
    assert cut == [[[7, 9], [200, 3], [5, 6]]]


def test_save_as_takes_the_file_it_wrote_without_reading_it_back(tmp_path):
    # The native file written from memory holds exactly what the image holds: the image becomes
    # the file's image (later stack passes read it) without a pixel of the file read again.
    # (stats reads the picture's pixels, so that the mirror is made in memory.)
    planes = [[[x * 37 + y * 300 for x in range(7)] for y in range(5)]]
    write_native(tmp_path / "a.i", planes)
    work = ["stats a 0 0 6 4", "mirror a", "save as a.01 out.i", "set stack", "mirror out", "save as out.01 back.i"]
    (tmp_path / "job.mac").write_text("".join(line + "\r\n" for line in work))
    proc, calls = traced([str(STARTER), "--batch", "job.mac", "a.i"], ["openat", "close", "read", "pread64"],
                         cwd=tmp_path, timeout=HANG)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stderr
    opened = []  # each reading of out.i: [(pid, fd), bytes read]
    for pid, call, args, result in calls:
        if call == "openat" and args.split('"')[1].endswith("out.i") and "O_RDONLY" in args and result.isdigit():
            opened.append([(pid, result), 0])
        elif call in ("read", "pread64") and result.isdigit():
            for reading in opened:
                if reading[0] == (pid, args.split(",")[0]):
                    reading[1] += int(result)
        elif call == "close":
            for reading in opened:
                if reading[0] == (pid, args.strip()):
                    reading[0] = None
    # The image's own handle on out.i reads nothing; the stack pass opens the file again.
    assert len(opened) == 2 and opened[0][1] == 0 and opened[1][1] > 0, opened
    assert read_native(tmp_path / "back.i")[1] == planes
