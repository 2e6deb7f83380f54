#!/usr/bin/python3
"""readme_shots.py BUILD_DIR OUT_DIR: photographs the real window for the README. It starts QZ
from the distribution (BUILD_DIR/dist) in an SDL window on a virtual X server of its own, types
into it with xdotool as a user would, and takes X screenshots with ImageMagick's import:

  window-menu.png   meteor.bmp beside a copy turned by 90 degrees, the Process menu open
  tiled-stack.png   the 16 frames of the neuron stack, at half size, tiled into one image

Needs Xvfb, xdotool and import (scripts/install-deps installs them)."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time


class Screen:
    def __init__(self, size="1400x1000x24"):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
                                       pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise SystemExit("readme_shots: Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("QZ_") and k != "WAYLAND_DISPLAY"}
        self.env.update({"DISPLAY": ":" + number.decode().strip(), "QZ_ZOOM": "1"})
        self.program = None

    def start(self, workdir):
        self.program = subprocess.Popen(["./qz.exe", "--size", "800x600"], cwd=workdir, env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        for _ in range(100):
            found = self.x("xdotool", "search", "--pid", str(self.program.pid), check=False).stdout.split()
            if found:
                self.window = found[-1]
                time.sleep(0.5)
                return
            time.sleep(0.1)
        raise SystemExit("readme_shots: the window did not appear")

    def x(self, *argv, check=True):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, check=check, timeout=60)

    def key(self, *keys):
        self.x("xdotool", "key", "--window", self.window, *keys)
        time.sleep(0.4)

    def command(self, line, wait=1.5):
        self.x("xdotool", "type", "--window", self.window, "--delay", "15", line)
        self.key("Return")
        time.sleep(wait)

    def shot(self, path):
        self.x("import", "-window", self.window, str(path))

    def stop(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        self.program = None

    def close(self):
        self.stop()
        self.server.kill()
        self.server.wait()


def main():
    build, out = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp) / "qz"
        shutil.copytree(build / "dist", work)
        screen = Screen()
        try:
            screen.start(work)
            screen.key("space")  # the start-up box
            screen.x("xdotool", "mousemove", "--window", screen.window, "790", "590")
            screen.command("open meteor.bmp")
            screen.command("rotate 90 meteor", wait=2.5)
            screen.command("show meteor")
            screen.key("alt+p")
            screen.shot(out / "window-menu.png")
            screen.stop()

            screen.start(work)
            screen.key("space")
            screen.x("xdotool", "mousemove", "--window", screen.window, "790", "590")
            screen.command("open neuron.i")
            screen.command("set stack")
            screen.command("scale 1 2 1 2 neuron", wait=3)
            screen.command("tile neuron.01", wait=3)
            screen.shot(out / "tiled-stack.png")
        finally:
            screen.close()
    print("readme_shots: %s, %s" % (out / "window-menu.png", out / "tiled-stack.png"))


if __name__ == "__main__":
    main()
