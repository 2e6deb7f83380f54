"""libtiff is loaded when the first TIFF file the plain reader refuses is opened, not when a
program starts: a batch run that reads only uncompressed TIFF never loads it, and where it cannot
be loaded a compressed file is refused with the plain reader's reason while the rest still works."""
import pathlib
import subprocess

import numpy as np
import pytest
from PIL import Image

from conftest import QZ32, STARTER, traced

HANG = 300


def picture():
    y, x = np.mgrid[0:48, 0:64]
    return ((x * 5 + y * 3) % 256).astype(np.uint8)


def write_job(workdir, lines):
    (workdir / "job.mac").write_text("".join(line + "\r\n" for line in lines))


def libtiff_opened(calls):
    return [c for c in calls if c[1] == "openat" and "libtiff.so" in c[2]]


# An uncompressed page is the plain reader's and loads nothing; an LZW page goes to libtiff,
# which the trace then shows being opened (so the trace does see it when it happens).
@pytest.mark.parametrize("compression,loads", [(None, False), ("tiff_lzw", True)])
def test_only_a_tiff_that_needs_libtiff_loads_it(tmp_path, compression, loads):
    Image.fromarray(picture()).save(tmp_path / "in.tif", **({"compression": compression} if compression else {}))
    write_job(tmp_path, ["open in.tif", "save as in out.gif"])
    proc, calls = traced([str(STARTER), "--batch", "job.mac"], ["openat"], cwd=tmp_path, timeout=HANG)
    assert (proc.returncode, proc.stderr) == (0, "")
    assert bool(libtiff_opened(calls)) == loads, libtiff_opened(calls)
    np.testing.assert_array_equal(np.array(Image.open(tmp_path / "out.gif")), picture())


def no_libtiff_here(directory, how):
    """A directory whose libtiff.so.6 is no library at all (empty) or a library without libtiff's
    functions, found first through LD_LIBRARY_PATH."""
    directory.mkdir()
    fake = directory / "libtiff.so.6"
    if how == "empty":
        fake.write_bytes(b"")
    else:
        listed = subprocess.run(["ldd", str(QZ32)], capture_output=True, text=True, check=True).stdout
        (libz,) = [line.split("=>")[1].split()[0] for line in listed.splitlines() if "libz.so" in line]
        fake.write_bytes(pathlib.Path(libz).read_bytes())
    return directory


@pytest.mark.parametrize("how", ["empty", "other library"])
def test_without_libtiff_a_compressed_tiff_gets_the_plain_readers_reason(tmp_path, how):
    Image.fromarray(picture()).save(tmp_path / "plain.tif")
    Image.fromarray(picture()).save(tmp_path / "packed.tif", compression="tiff_lzw")
    Image.fromarray(picture()).convert("RGB").save(tmp_path / "colour.tif")
    env = {**__import__("os").environ, "LD_LIBRARY_PATH": str(no_libtiff_here(tmp_path / "lib", how))}
    for name, message in (("packed", "can't decompress packed.tif"), ("colour", "colour.tif is and RGB (24 bit) image")):
        write_job(tmp_path, ["open plain.tif", "save as plain plain.gif", "open %s.tif" % name, "echo never"])
        run = subprocess.run([str(STARTER), "--batch", "job.mac"], cwd=tmp_path, env=env, capture_output=True,
                             text=True, timeout=HANG)
        assert (run.returncode, run.stdout, run.stderr) == (1, "", "qz: error in line 3: %s\n" % message)
        np.testing.assert_array_equal(np.array(Image.open(tmp_path / "plain.gif")), picture())
