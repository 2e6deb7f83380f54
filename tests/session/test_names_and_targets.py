"""Where convert and save as write, and the working files on the way: a target is the file the
user named, a name QZ cannot write is refused, and a working file left behind is an error."""
import os
import pathlib
import shutil
import stat
import subprocess
import tempfile

import pytest
from PIL import Image

from conftest import STARTER, write_native

PIXELS = [[(x + 3 * y) % 7 for x in range(6)] for y in range(4)]
WORK_FILES = ("_cnvtmp!#.$$$", "_$$$save.i", "_tmpfile.i")


def write_bmp(path):
    im = Image.new("P", (6, 4))
    im.putpalette([v for i in range(256) for v in (i, 255 - i, (7 * i) % 256)])
    im.putdata([v for row in PIXELS for v in row])
    im.save(path)


def pixels_of(path):
    im = Image.open(path)
    return [[im.getpixel((x, y)) for x in range(im.width)] for y in range(im.height)]


def batch(workdir, macro_lines, *args, env=None):
    (workdir / "job.mac").write_text("".join(line + "\r\n" for line in macro_lines))
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([str(STARTER), "--batch", "job.mac", *args], cwd=workdir, capture_output=True, text=True,
                          env=full_env, timeout=60)


def files_in(directory):
    return sorted(p.name for p in directory.iterdir())


def all_files(directory):
    return sorted(str(p.relative_to(directory)) for p in directory.rglob("*") if p.is_file())


# ---- convert: a format word, or a file -----------------------------------------------------------

@pytest.mark.parametrize("target, written", [
    ("gif/a.gif", "gif/a.gif"),
    ("i/a.pcx", "i/a.pcx"),
    ("tiff\\b.tif", "tiff/b.tif"),
    ("ascii/c.gif", "ascii/c.gif"),
    ("image.gif", "image.gif"),
])
def test_a_convert_target_that_is_a_path_is_written_there(tmp_path, target, written):
    write_bmp(tmp_path / "photo.bmp")
    for d in ("gif", "i", "tiff", "ascii"):
        (tmp_path / d).mkdir()
    run = batch(tmp_path, ["convert photo.bmp " + target])
    assert run.returncode == 0, run.stderr
    assert pixels_of(tmp_path / written) == PIXELS
    # Nothing else was written: no file beside the source in the format of the target's first word.
    assert all_files(tmp_path) == sorted(["job.mac", "photo.bmp", written])


def test_a_defined_target_with_a_directory_is_a_path(tmp_path):
    write_bmp(tmp_path / "scan.bmp")
    (tmp_path / "gif").mkdir()
    run = batch(tmp_path, ["convert $in $out"], "--define", "in=scan.bmp", "--define", "out=gif/scan01.gif")
    assert run.returncode == 0, run.stderr
    assert pixels_of(tmp_path / "gif" / "scan01.gif") == PIXELS
    assert not (tmp_path / "scan.gif").exists()


@pytest.mark.parametrize("word, written", [("gif", "photo.gif"), ("i", "photo.i"), ("tiff", "photo.tif"),
                                           ("jpeg", "photo.jpg"), ("ascii", "photo.asc")])
def test_a_bare_format_word_still_names_the_format(tmp_path, word, written):
    write_bmp(tmp_path / "photo.bmp")
    run = batch(tmp_path, ["convert photo.bmp " + word])
    assert run.returncode == 0, run.stderr
    assert (tmp_path / written).stat().st_size > 0


def test_a_target_in_a_missing_directory_is_refused_by_its_own_name(tmp_path):
    write_bmp(tmp_path / "photo.bmp")
    before = files_in(tmp_path)
    run = batch(tmp_path, ["convert photo.bmp gif/a.gif"])
    assert run.returncode == 1
    assert run.stderr == "qz: error in line 1: can't open a.gif\n"
    assert files_in(tmp_path) == sorted(before + ["job.mac"])


# ---- save as: the format its extension names, or a refusal -----------------------------------------

@pytest.mark.parametrize("name", ["out.webp", "out.tga", "out.jpeg", "out.txt"])
def test_save_as_refuses_an_extension_qz_does_not_write(tmp_path, name):
    write_bmp(tmp_path / "photo.bmp")
    run = batch(tmp_path, ["open photo.bmp", "save as photo " + name, "echo never"])
    assert run.returncode == 1
    assert run.stderr == "qz: error in line 2: %s. unknown file type\n" % name
    assert run.stdout == ""
    assert files_in(tmp_path) == ["job.mac", "photo.bmp"]


def test_save_as_writes_the_format_its_extension_names(tmp_path):
    write_bmp(tmp_path / "photo.bmp")
    run = batch(tmp_path, ["open photo.bmp", "save as photo out.gif", "save as photo out.pcx",
                           "save as photo out.asc", "save as photo plain", "save as plain dotted.i"])
    assert run.returncode == 0, run.stderr
    for name in ("out.gif", "out.pcx"):
        assert pixels_of(tmp_path / name) == PIXELS, name
    rows = (tmp_path / "out.asc").read_text().split()
    assert rows[:2] == ["4", "6"]
    assert (tmp_path / "plain.i").exists() and (tmp_path / "dotted.i").exists()
    assert not (tmp_path / "out.i").exists()
    assert not any((tmp_path / w).exists() for w in WORK_FILES)


# ---- a working file that cannot be deleted ---------------------------------------------------------

def delete_count(workdir, macro_lines):
    counts = workdir / "counts.txt"
    run = batch(workdir, macro_lines, env={"QZ_FAULT_COUNT": str(counts)})
    assert run.returncode == 0, run.stderr
    return dict(line.split() for line in counts.read_text().splitlines())["delete"]


@pytest.mark.parametrize("macro, from_end, left, line", [
    # the intermediate of a conversion between two foreign formats (from TIFF, whose reader
    # writes a native file): the last delete of the run
    (["convert photo.tif photo.pcx"], 0, "_cnvtmp!#.$$$", 1),
    # the native copy a foreign format is written from (a stack's, with its frames)
    (["open stk.i", "save as stk out.gif"], 0, "_$$$save.i", 2),
    # the working file of an opened image, deleted when the image is closed
    (["open photo.bmp", "close photo", "echo never"], 0, "bmp1.i", 2),
    # ... or when the run ends
    (["open photo.bmp"], 0, "bmp1.i", None),
])
def test_a_working_file_left_behind_fails_the_run_and_is_named(tmp_path, macro, from_end, left, line):
    write_bmp(tmp_path / "photo.bmp")
    write_bmp(tmp_path / "photo.tif")
    write_native(tmp_path / "stk.i", [PIXELS, PIXELS], frame_headers=True)
    n = int(delete_count(tmp_path, macro))
    for name in ("photo.pcx", "out.gif", "counts.txt"):
        (tmp_path / name).unlink(missing_ok=True)
    run = batch(tmp_path, macro, env={"QZ_FAULT": "delete:%d" % (n - from_end)})
    assert run.returncode == 1, run.stderr
    where = "qz: error in line %d: " % line if line else "qz: "
    assert run.stderr == where + "error writing %s\n" % left
    assert "never" not in run.stdout
    assert (tmp_path / left).exists()


# ---- the intermediate of a conversion lies beside its target ---------------------------------------

@pytest.mark.parametrize("macro, work", [
    (["convert in/photo.tif out/photo.gif"], "_cnvtmp!#.$$$"),
    (["open in/stk.i", "save as stk out/photo.gif"], "_$$$save.i"),
])
def test_the_working_file_of_a_foreign_target_lies_beside_it(tmp_path, macro, work):
    # Seen by making its delete fail: the last delete of each run.
    (tmp_path / "in").mkdir()
    (tmp_path / "out").mkdir()
    write_bmp(tmp_path / "in" / "photo.bmp")
    write_bmp(tmp_path / "in" / "photo.tif")
    write_native(tmp_path / "in" / "stk.i", [PIXELS, PIXELS], frame_headers=True)
    n = int(delete_count(tmp_path, macro))
    (tmp_path / "out" / "photo.gif").unlink()
    run = batch(tmp_path, macro, env={"QZ_FAULT": "delete:%d" % n})
    assert run.stderr == "qz: error in line %d: error writing %s\n" % (len(macro), work)
    assert pixels_of(tmp_path / "out" / "photo.gif") == PIXELS
    assert files_in(tmp_path / "out") == sorted([work, "photo.gif"])
    assert work not in files_in(tmp_path)


def test_a_conversion_needs_no_writable_current_directory():
    # As root every directory is writable: the run is made as the user nobody, in a current
    # directory that user may not write, with a target directory that user may.
    if os.geteuid() != 0:
        pytest.skip("needs root to run qz as another user")
    if not all(os.access(p, os.X_OK) and p.stat().st_mode & stat.S_IXOTH for p in STARTER.parents):
        pytest.skip("the build is not reachable by another user")
    work = pathlib.Path(tempfile.mkdtemp(prefix="qz-names-", dir="/tmp"))
    try:
        write_bmp(work / "photo.bmp")
        (work / "job.mac").write_text("convert photo.bmp out/photo.gif\r\nconvert photo.bmp out/photo.i\r\n"
                                      "open out/photo.i\r\nsave as photo out/saved.pcx\r\n")
        (work / "out").mkdir()
        (work / "out").chmod(0o777)
        work.chmod(0o555)
        run = subprocess.run([str(STARTER), "--batch", "job.mac"], cwd=work, capture_output=True, text=True,
                             timeout=60, user=65534, group=65534)
        assert run.returncode == 0, run.stderr
        for name in ("photo.gif", "saved.pcx"):
            assert pixels_of(work / "out" / name) == PIXELS, name
        assert files_in(work / "out") == ["photo.gif", "photo.i", "saved.pcx"]
    finally:
        work.chmod(0o755)
        shutil.rmtree(work)


@pytest.mark.parametrize("op", ["open", "read", "write"])
def test_a_failing_intermediate_is_told_by_the_target_s_name(tmp_path, op):
    # Every open, read or write of a run converting between two foreign formats made to fail in
    # turn: a run that fails names a file the user knows and leaves neither the intermediate nor
    # a part of the target; one that ends well (the fault hit a file it can do without) wrote it.
    (tmp_path / "out").mkdir()
    write_bmp(tmp_path / "photo.bmp")
    macro = ["convert photo.bmp out/photo.gif"]
    counts = tmp_path / "counts.txt"

    def count(lines):
        batch(tmp_path, lines, env={"QZ_FAULT_COUNT": str(counts)})
        return int(dict(line.split() for line in counts.read_text().splitlines())[op])
    # The operations of the run's start (its macro read among them) are not the conversion's.
    first = count(["# nothing"]) + 1
    total = count(macro)
    (tmp_path / "out" / "photo.gif").unlink()
    assert total >= first
    failed = 0
    for n in range(first, total + 1):
        (tmp_path / "out" / "photo.gif").unlink(missing_ok=True)
        run = batch(tmp_path, macro, env={"QZ_FAULT": "%s:%d" % (op, n)})
        assert files_in(tmp_path) == ["counts.txt", "job.mac", "out", "photo.bmp"], n
        if run.returncode == 0:
            assert pixels_of(tmp_path / "out" / "photo.gif") == PIXELS, n
            continue
        failed += 1
        assert run.returncode == 1, (n, run.stderr)
        assert run.stderr.startswith("qz: error in line 1: ") and "_cnvtmp" not in run.stderr, (n, run.stderr)
        assert files_in(tmp_path / "out") == [], (n, run.stderr)
    assert failed > 0
