"""The display backends through qz.32: a real SDL window under Xvfb and the headless screen, each
taking a shot of the main screen from an input script and ending when the script is used up."""
import json
import os
import shutil
import subprocess
import time

import pytest
from PIL import Image

from conftest import DEFAULT_BUDGET, MARKER, QZ32, headless_env, run_qz


def start_x_server(size):
    """An Xvfb of its own and its display (":N"): the server says its number when it is ready."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def run_in_window(workdir, script_lines, extra_env=None):
    """Runs qz.32 with the SDL backend on an X server of its own, ended when the program has ended."""
    assert shutil.which("Xvfb"), "Xvfb (package xvfb) is needed for the window test"
    script = workdir / "script.txt"
    script.write_text("".join(line + "\n" for line in script_lines))
    server, display = start_x_server("1280x1024x24")
    try:
        assert display != ":", "Xvfb did not start"
        env = headless_env(workdir, script, {"QZ_VIDEO": "sdl", "DISPLAY": display, **(extra_env or {})})
        env.pop("WAYLAND_DISPLAY", None)
        argv = [str(QZ32), MARKER + "qz", str(DEFAULT_BUDGET)]
        return subprocess.run(argv, cwd=workdir, env=env, capture_output=True, text=True, timeout=120)
    finally:
        server.kill()
        server.wait()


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


# ---- the window a user meets: resizing, clicks through the scale, typing, drops ---------------


# How long a wait for a frame goes on before the test looks at what the window shows.
GIVE_UP = 120


def sample(name):
    from conftest import BUILD
    return BUILD / "samples" / name


class VirtualScreen:
    """An X server of its own (Xvfb) for one test, with the program in a window on it."""

    def __init__(self, workdir, size="1600x1200x24"):
        if not shutil.which("Xvfb") or not shutil.which("xdotool") or not shutil.which("import"):
            pytest.skip("Xvfb, xdotool and ImageMagick's import are needed for the window tests")
        self.workdir = workdir
        self.server, self.display = start_x_server(size)
        self.program = None

    def env(self, extra=None):
        env = dict(os.environ)
        env.update({"DISPLAY": self.display, "QZ_VIDEO": "sdl", "QZ_CLOCK": "2026-01-02 03:04:05"})
        for name in ("QZ_SCRIPT", "WAYLAND_DISPLAY", "QZ_ZOOM"):
            env.pop(name, None)
        env.update(extra or {})
        return env

    def start(self, args=(), extra_env=None, window=True):
        """Starts the program; with window, waits until its window is mapped and shows a frame."""
        self.program = subprocess.Popen([str(QZ32), MARKER + "qz", str(DEFAULT_BUDGET), *args], cwd=self.workdir,
                                        env=self.env(extra_env), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if not window:
            return
        # Only a mapped window: one found earlier may be replaced before it is shown. --sync
        # waits until there is one.
        found = self.x("xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.program.pid)).stdout.split()
        assert found, "the window did not appear"
        self.window = found[-1]
        first = self.wait_for(lambda shot: shot.getextrema() != ((0, 0), (0, 0), (0, 0)))
        assert first.getextrema() != ((0, 0), (0, 0), (0, 0)), "the window shows no frame"

    def x(self, *argv, check=True):
        return subprocess.run(argv, env=self.env(), capture_output=True, text=True, check=check, timeout=300)

    def shot(self, name):
        path = self.workdir / name
        self.x("import", "-window", self.window, str(path))
        return Image.open(path).convert("RGB")

    def wait_for(self, presented, name="shot.png"):
        """The first shot of the window for which presented(shot) holds: the program draws and
        presents in its own time. When the program has ended, or after GIVE_UP seconds (a
        guard against a hang, not a measure of speed), the last shot, for the caller's checks
        to fail on."""
        give_up = time.monotonic() + GIVE_UP
        while True:
            shot = self.shot(name)
            if presented(shot) or self.program.poll() is not None or time.monotonic() > give_up:
                return shot

    def close(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        self.server.kill()
        self.server.wait()


@pytest.fixture
def screen(tmp_path):
    s = VirtualScreen(tmp_path)
    yield s
    s.close()


def placement(window_size, screen_size=(640, 480)):
    """The scale and the offsets the window draws the 640x480 screen at."""
    scale = max(1, min(window_size[0] // screen_size[0], window_size[1] // screen_size[1]))
    return scale, (window_size[0] - screen_size[0] * scale) // 2, (window_size[1] - screen_size[1] * scale) // 2


def screen_pixels(window_shot, scale, ox, oy, size=(640, 480)):
    """The frame buffer as the window shows it, one window pixel per screen pixel."""
    return [[window_shot.getpixel((ox + x * scale, oy + y * scale)) for x in range(size[0])] for y in range(size[1])]


def test_a_resized_window_keeps_a_whole_number_scale_and_clicks_land_on_what_is_drawn(screen):
    screen.start()
    scale, ox, oy = placement((1291, 1001))
    assert (scale, ox, oy) == (2, 5, 20)
    screen.x("xdotool", "windowsize", "--sync", screen.window, "1291", "1001")
    resized = screen.wait_for(lambda shot: shot.size == (1291, 1001) and shot.getpixel((ox, oy)) != (0, 0, 0))
    assert resized.size == (1291, 1001) and resized.getpixel((ox, oy)) != (0, 0, 0), "no frame at the new size"
    screen.x("xdotool", "key", "--window", screen.window, "space")  # the start-up box
    # The box's blue covers (120, 150) of the screen, which is black without it (the arrow lies
    # in the middle).
    in_box = (ox + 120 * scale, oy + 150 * scale)
    before = screen.wait_for(lambda shot: shot.getpixel(in_box) == (0, 0, 0), "before.png")
    assert before.getpixel(in_box) == (0, 0, 0), "the start-up box is still shown"
    assert before.size == (1291, 1001)
    # Black around the picture; the menu bar's grey starts exactly at the offset, in blocks of 2.
    assert before.getpixel((ox - 1, oy + 1)) == (0, 0, 0) and before.getpixel((ox + 1, oy - 1)) == (0, 0, 0)
    assert before.getpixel((ox, oy)) == before.getpixel((ox + 1, oy + 1)) != (0, 0, 0)
    # "Options" is drawn in cells 54-60 of row 1: a click on its drawn letters opens that menu.
    screen.x("xdotool", "mousemove", "--window", screen.window, str(ox + 440 * scale), str(oy + 8 * scale),
             "click", "1")
    # The Options pull-down: its first item "Processing" highlighted at column 54, row 3.
    highlight_at = (ox + (54 * 8 + 4) * scale, oy + (2 * 16 + 8) * scale)
    body_at = (ox + (54 * 8 + 4) * scale, oy + (3 * 16 + 2) * scale)
    bar_grey = before.getpixel((ox + 10 * scale, oy + 2 * scale))
    after = screen.wait_for(lambda shot: shot.getpixel(body_at) == bar_grey, "after.png")
    assert after.getpixel(body_at) == bar_grey, "the menu's body is the menu-bar grey"
    assert after.getpixel(highlight_at) != bar_grey, "the first item is highlighted"


# The window shows each image in its own colours: the headless screen's window shot, pixel for
# pixel. With sharedpalette it shows the frame buffer through the one palette: the headless shot,
# where the window spreads a 6-bit hardware value v to (v << 2) | (v >> 4) and the shot keeps v << 2.
@pytest.mark.parametrize("shared", [False, True])
def test_typed_command_gives_the_pixels_of_the_headless_screen_at_the_window_scale(screen, tmp_path, shared):
    import numpy as np
    from conftest import write_native
    moon = [[(x * 1000) // 199 for x in range(200)] for _ in range(150)]
    setting = ["type set sharedpalette", "key Enter"] if shared else []
    headless_dir = tmp_path / "headless"
    headless_dir.mkdir()
    shutil.copy(sample("seashore.jpg"), headless_dir / "seashore.jpg")
    write_native(headless_dir / "moon.i", [moon])
    session = run_qz(headless_dir, ["key Space", *setting, "type open seashore.jpg", "key Enter", "key Alt-F",
                                    "shot shot.png", "shot-window window.png"], ["moon.i"])
    assert session.returncode == 124, session.stderr
    if shared:
        expected = np.asarray(Image.open(headless_dir / "shot.png").convert("RGB"), dtype=np.int32)
        expected = expected | (expected >> 6)
    else:
        expected = np.asarray(Image.open(headless_dir / "window.png").convert("RGB"), dtype=np.int32)
    outside_pointer = np.ones((480, 640), dtype=bool)
    outside_pointer[:16, :16] = False  # the arrow, moved to (0, 0)

    def differing(window):
        scale, ox, oy = placement(window.size)
        shown = np.asarray(window, dtype=np.int32)[oy:oy + 480 * scale:scale, ox:ox + 640 * scale:scale]
        if shown.shape != expected.shape:
            return [("window", window.size)]
        ys, xs = np.nonzero((shown != expected).any(axis=2) & outside_pointer)
        return list(zip(xs.tolist(), ys.tolist()))

    shutil.copy(sample("seashore.jpg"), tmp_path / "seashore.jpg")
    write_native(tmp_path / "moon.i", [moon])
    screen.start(["moon.i"], extra_env={"QZ_ZOOM": "2"})
    screen.x("xdotool", "key", "--window", screen.window, "space")
    screen.x("xdotool", "mousemove", "--window", screen.window, "0", "0")  # the arrow goes to (0, 0)
    if shared:
        screen.x("xdotool", "type", "--window", screen.window, "--delay", "20", "set sharedpalette")
        screen.x("xdotool", "key", "--window", screen.window, "Return")
    screen.x("xdotool", "type", "--window", screen.window, "--delay", "20", "open seashore.jpg")
    screen.x("xdotool", "key", "--window", screen.window, "Return", "alt+f")
    window = screen.wait_for(lambda shot: not differing(shot), "window.png")
    assert placement(window.size)[0] == 2
    assert not differing(window), "first differing pixels: %s" % differing(window)[:5]


def test_a_file_dropped_on_the_window_opens_as_open_would_and_is_recorded(screen, tmp_path):
    shutil.copy(sample("meteor.bmp"), tmp_path / "meteor.bmp")
    script = tmp_path / "script.txt"
    script.write_text("key Space\ntype record dropped\nkey Enter\ndrop meteor.bmp\nstate s.json\n"
                      "type record other\nkey Enter\n")
    screen.start(extra_env={"QZ_SCRIPT": str(script)}, window=False)
    screen.program.wait(timeout=60)
    assert screen.program.returncode == 124
    state = json.loads((tmp_path / "s.json").read_text())
    assert [i["name"] for i in state["images"]] == ["meteor"] and state["images"][0]["shown"] == 1
    lines = (tmp_path / "dropped.mac").read_bytes().decode().split("\r\n")
    assert lines[1:] == ["open meteor.bmp", "end", ""]


def test_headless_drop_and_the_wheel_scroll_the_image_under_the_pointer(tmp_path):
    from conftest import write_native
    write_native(tmp_path / "tall.i", [[[(x + y) % 200 for x in range(100)] for y in range(700)]])
    session = run_qz(tmp_path, ["key Space", "drop tall.i", "move 60 100", "key WheelDown", "state s1.json",
                                "move 600 400", "key WheelDown", "state s2.json", "move 60 100", "key WheelUp",
                                "state s3.json"])
    assert session.returncode == 124, session.stderr
    scroll = [session.state("s%d.json" % k)["images"][0]["scroll"] for k in (1, 2, 3)]
    assert scroll[0][1] > 0, "the wheel over the image scrolls it"
    assert scroll[1] == scroll[0], "the wheel away from every image scrolls nothing"
    assert scroll[2] == [0, 0]
