"""The display backends through qz.32: a real SDL window under Xvfb and the headless screen, each
taking a shot of the main screen from an input script and ending when the script is used up."""
import json
import shutil
import subprocess

import pytest
from PIL import Image

from conftest import DEFAULT_BUDGET, MARKER, QZ32, headless_env, run_qz


def run_in_window(workdir, script_lines, extra_env=None):
    """Runs qz.32 with the SDL backend in a virtual X server."""
    xvfb_run = shutil.which("xvfb-run")
    assert xvfb_run, "xvfb-run (package xvfb) is needed for the window test"
    script = workdir / "script.txt"
    script.write_text("".join(line + "\n" for line in script_lines))
    env = headless_env(workdir, script, {"QZ_VIDEO": "sdl", **(extra_env or {})})
    env.pop("WAYLAND_DISPLAY", None)
    argv = [xvfb_run, "-a", "-s", "-screen 0 1280x1024x24", str(QZ32), MARKER + "qz", str(DEFAULT_BUDGET)]
    return subprocess.run(argv, cwd=workdir, env=env, capture_output=True, text=True, timeout=120)


def assert_main_screen_shot(path, size):
    with Image.open(path) as shot:
        assert shot.mode == "P"
        assert shot.size == size
        colours = shot.getcolors(256)
        assert colours is not None and len(colours) > 1, "the shot is all one colour"
        palette = shot.getpalette()
        assert all(v % 4 == 0 for v in palette), "components are 6-bit values shifted left by 2"


def test_sdl_window_shows_the_main_screen_and_ends_with_the_script(tmp_path):
    proc = run_in_window(tmp_path, ["shot shot.png"])
    assert proc.returncode == 124, proc.stderr
    assert "qz: input script ended" in proc.stderr
    assert "headless" not in proc.stderr, "the window did not open: " + proc.stderr
    assert_main_screen_shot(tmp_path / "shot.png", (640, 480))


@pytest.mark.parametrize("size", [(640, 480), (800, 600)])
def test_headless_shot_and_state_record_the_settled_screen(tmp_path, size):
    session = run_qz(tmp_path, ["shot shot.png", "state state.json"], env={"QZ_SIZE": "%dx%d" % size})
    assert session.returncode == 124, session.stderr
    assert "qz: input script ended" in session.stderr
    assert_main_screen_shot(tmp_path / "shot.png", size)
    # The state line writes what the program's registered writer gives: its JSON.
    state = json.loads((tmp_path / "state.json").read_text())
    assert (state["screen"]["width"], state["screen"]["height"]) == size


def test_malformed_script_line_ends_the_run_with_code_2(tmp_path):
    session = run_qz(tmp_path, ["shot shot.png", "key Enter NoSuchKey"])
    assert session.returncode == 2
    assert "line 2" in session.stderr and "NoSuchKey" in session.stderr
    assert not (tmp_path / "shot.png").exists(), "a malformed script is refused before anything runs"
