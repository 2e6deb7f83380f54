"""The starter `qz`: its options, qz.cfg, and the hand-over to qz.32."""
import struct
import subprocess

import pytest

from conftest import STARTER, run_starter, write_native


def starter(*args, cwd):
    return subprocess.run([str(STARTER), *args], cwd=cwd, capture_output=True, text=True, timeout=30)


def test_help_and_version_print_and_exit_0(tmp_path):
    assert "--headless" in starter("--help", cwd=tmp_path).stdout
    version = starter("--version", cwd=tmp_path)
    assert version.returncode == 0 and version.stdout.startswith("QZ ")


@pytest.mark.parametrize("args", [["--bogus"], ["--size", "123x45"], ["--memory", "12abc"], ["--zoom", "0"],
                                  ["--script"], ["--headless", "--script", "missing.txt"], ["a.i", "b.i"]])
def test_bad_options_are_refused_with_a_message(tmp_path, args):
    proc = starter(*args, cwd=tmp_path)
    assert proc.returncode == 2
    assert proc.stderr.startswith("qz: ")


def test_headless_session_opens_the_named_image(tmp_path):
    write_native(tmp_path / "moon.i", [[[v % 256 for v in range(30)] for _ in range(20)]] * 2)
    session = run_starter(tmp_path, ["state state.json"], ["moon.i"])
    assert session.returncode == 124
    assert "qz: input script ended" in session.stderr
    images = session.state()["images"]
    assert [(i["name"], i["width"], i["height"], i["plane_count"]) for i in images] == [("moon", 30, 20, 2)]


def test_size_option_sets_the_screen(tmp_path):
    session = run_starter(tmp_path, ["state state.json"], ["--size", "800x600"])
    screen = session.state()["screen"]
    assert (screen["width"], screen["height"], screen["text_columns"], screen["text_rows"]) == (800, 600, 100, 37)


def test_resolution_recorded_in_qz_cfg_beside_the_starter_is_used(tmp_path):
    # The starter reads qz.cfg from its own directory: run a copy of the programs from tmp_path.
    bindir = tmp_path / "bin"
    bindir.mkdir()
    for name in ("qz", "qz.32"):
        target = bindir / name
        target.write_bytes((STARTER.parent / name).read_bytes())
        target.chmod(0o755)
    bitmaps = STARTER.parent / "bitmaps"
    if bitmaps.exists():
        (bindir / "bitmaps").write_bytes(bitmaps.read_bytes())
    record = bytearray(190)
    struct.pack_into("<HHH", record, 0, 0x8256, 2, 0)
    record[6:6 + 8] = b"vesa.drv"
    (bindir / "qz.cfg").write_bytes(bytes(record))
    script = tmp_path / "script.txt"
    script.write_text("state state.json\n")
    proc = subprocess.run([str(bindir / "qz"), "--headless", "--script", str(script)], cwd=tmp_path,
                          capture_output=True, text=True, timeout=30)
    assert proc.returncode == 124
    import json
    screen = json.loads((tmp_path / "state.json").read_text())["screen"]
    assert (screen["width"], screen["height"]) == (1024, 768)
