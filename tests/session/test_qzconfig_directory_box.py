"""qzconfig's directory box: a proposed directory as long as the box is shown whole, a longer one
leaves the box empty rather than cut."""
import subprocess

import pytest

from conftest import BUILD, headless_env

QZCONFIG = BUILD / "qzconfig"
BOX_WIDTH = 65


@pytest.mark.parametrize("length, shown", [(BOX_WIDTH, True), (BOX_WIDTH + 1, False)])
def test_a_proposed_directory_fills_the_box_or_leaves_it_empty(tmp_path, length, shown):
    # c:\ and a directory name that brings the path to the length asked for.
    name = "d" * (length - 3)
    (tmp_path / name).mkdir()
    program_dir = "c:\\" + name
    script = tmp_path / "script.txt"
    script.write_text("key y\nkey Enter\ndump %s/swap.txt\nkey Enter\n" % tmp_path)
    proc = subprocess.run([str(QZCONFIG), program_dir], cwd=tmp_path, stdin=subprocess.DEVNULL,
                          env=headless_env(tmp_path, script, {"QZ_DRIVE_C": str(tmp_path), "QZ_ADAPTER": "tseng4k"}),
                          capture_output=True, text=True, timeout=60)
    assert (proc.returncode, proc.stdout) == (0, "QZ configured.\n"), proc.stderr
    box = (tmp_path / "swap.txt").read_text(encoding="utf-8").split("\n")
    assert box[7][9:35] == "┌Virtual memory directory─"
    inside = box[8][10:10 + BOX_WIDTH]
    assert inside == (program_dir if shown else " " * BOX_WIDTH)
    if shown:  # Enter takes the whole proposal, not a part of it
        data = (tmp_path / name / "qz.cfg").read_bytes()
        assert data[106:190].split(b"\0")[0].decode("ascii") == program_dir
