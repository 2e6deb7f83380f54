"""Shared helpers of the session and interop tests: run qz.32 (or the starter) headless with an
input script in a scratch directory and read back what it wrote."""
import json
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("QZ_BUILD", ROOT / "build")).resolve()
QZ32 = BUILD / "qz.32"
STARTER = BUILD / "qz"
MARKER = "\x1aQ"
DEFAULT_BUDGET = 256 * 1024 * 1024


class Session:
    """The result of one headless run: exit code, output and the files the script wrote."""

    def __init__(self, proc, workdir):
        self.proc = proc
        self.workdir = workdir
        self.returncode = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr

    def state(self, name="state.json"):
        return json.loads((self.workdir / name).read_text())

    def dump(self, name="dump.txt"):
        return (self.workdir / name).read_text(encoding="utf-8").split("\n")


def headless_env(workdir, script, extra=None):
    env = dict(os.environ)
    env.update({"QZ_VIDEO": "headless", "QZ_CONSOLE": "headless", "QZ_SCRIPT": str(script),
                "QZ_CLOCK": "2026-01-02 03:04:05"})
    env.pop("DISPLAY", None)
    if extra:
        env.update(extra)
    return env


def run_qz(workdir, script_lines, args=(), budget=DEFAULT_BUDGET, env=None, argv0=None, marker=MARKER,
           timeout=60):
    """Runs qz.32 as the starter would, in workdir, with the given script lines."""
    workdir = pathlib.Path(workdir)
    script = workdir / "script.txt"
    script.write_text("".join(line + "\n" for line in script_lines))
    argv = [argv0 or str(QZ32), marker + "qz", str(budget), *[str(a) for a in args]]
    proc = subprocess.run(argv, executable=str(QZ32), cwd=workdir, env=headless_env(workdir, script, env),
                          capture_output=True, text=True, timeout=timeout)
    return Session(proc, workdir)


def run_starter(workdir, script_lines, args=(), env=None, timeout=60):
    """Runs the starter `qz --headless --script FILE ...` in workdir."""
    workdir = pathlib.Path(workdir)
    script = workdir / "script.txt"
    script.write_text("".join(line + "\n" for line in script_lines))
    argv = [str(STARTER), "--headless", "--script", str(script), *[str(a) for a in args]]
    proc = subprocess.run(argv, cwd=workdir, env=headless_env(workdir, script, env), capture_output=True,
                          text=True, timeout=timeout)
    return Session(proc, workdir)


@pytest.fixture
def qz(tmp_path):
    """qz(script_lines, args=...) runs a headless session in the test's scratch directory."""
    def run(script_lines, *args, **kwargs):
        return run_qz(tmp_path, script_lines, args, **kwargs)
    return run
