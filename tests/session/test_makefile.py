"""The Makefile's targets, run by make against stand-in cmake and ctest programs that note how
they were called: which trees are configured, built and tested, and what make test reports."""
import os
import pathlib
import shutil
import subprocess

import pytest

from conftest import ROOT

pytestmark = pytest.mark.skipif(shutil.which("make") is None, reason="make missing")

# cmake: `-S . -B DIR ...` makes DIR/CMakeCache.txt; `--build DIR` fails when DIR's name is in
# FAIL_BUILD. ctest fails when the name of the directory it runs in is in FAIL_CTEST.
FAKE_CMAKE = """#!/bin/sh
echo "cmake $*" >> "$CALLS"
if [ "$1" = "--build" ]; then
  case " $FAIL_BUILD " in *" $(basename "$2") "*) exit 1 ;; esac
  exit 0
fi
while [ $# -gt 0 ]; do
  if [ "$1" = "-B" ]; then mkdir -p "$2" && : > "$2/CMakeCache.txt"; fi
  shift
done
"""
FAKE_CTEST = """#!/bin/sh
echo "ctest in $(basename "$PWD")" >> "$CALLS"
case " $FAIL_CTEST " in *" $(basename "$PWD") "*) exit 8 ;; esac
"""


def make(tmp_path, target, configured=("normal", "san"), env=None):
    fake = tmp_path / "bin"
    fake.mkdir()
    for name, text in (("cmake", FAKE_CMAKE), ("ctest", FAKE_CTEST)):
        (fake / name).write_text(text)
        (fake / name).chmod(0o755)
    trees = {name: tmp_path / name for name in ("normal", "san", "bench", "fuzz")}
    for name in configured:
        trees[name].mkdir()
        (trees[name] / "CMakeCache.txt").write_text("")
    calls = tmp_path / "calls.txt"
    calls.write_text("")
    run_env = {k: v for k, v in os.environ.items() if not k.startswith("MAKE") and k != "CMAKE_GENERATOR"}
    run_env.update({"PATH": "%s:%s" % (fake, os.environ["PATH"]), "CALLS": str(calls)})
    run_env.update(env or {})
    proc = subprocess.run(["make", "--no-print-directory", "-C", str(ROOT), target, "JOBS=1",
                           "BUILD=%s" % trees["normal"], "SAN_BUILD=%s" % trees["san"],
                           "BENCH_BUILD=%s" % trees["bench"], "FUZZ_BUILD=%s" % trees["fuzz"]],
                          env=run_env, capture_output=True, text=True, timeout=120)
    made = [line.replace(str(tmp_path) + "/", "") for line in calls.read_text().splitlines()]
    return proc, made, trees


# (make's environment, the calls expected, how each tree's tests went)
TEST_CASES = [
    ({}, ["cmake --build normal -j 1", "ctest in normal", "cmake --build san -j 1", "ctest in san"],
     ("passed", "passed")),
    # The sanitized tree still builds and runs when the normal tree's tests fail...
    ({"FAIL_CTEST": "normal"}, ["cmake --build normal -j 1", "ctest in normal", "cmake --build san -j 1",
                                "ctest in san"], ("FAILED", "passed")),
    # ...or when the normal tree does not build.
    ({"FAIL_BUILD": "normal"}, ["cmake --build normal -j 1", "cmake --build san -j 1", "ctest in san"],
     ("FAILED", "passed")),
    ({"FAIL_CTEST": "san"}, ["cmake --build normal -j 1", "ctest in normal", "cmake --build san -j 1",
                             "ctest in san"], ("passed", "FAILED")),
    ({"FAIL_BUILD": "san", "FAIL_CTEST": "normal"},
     ["cmake --build normal -j 1", "ctest in normal", "cmake --build san -j 1"], ("FAILED", "FAILED")),
]


@pytest.mark.parametrize("env,expected,outcome", TEST_CASES)
def test_make_test_runs_both_trees_and_fails_when_either_fails(tmp_path, env, expected, outcome):
    proc, made, trees = make(tmp_path, "test", env=env)
    assert made == expected, proc.stdout + proc.stderr
    summary = proc.stdout.splitlines()[-2:]
    assert summary == ["tests in %s/: %s" % (trees["normal"], outcome[0]),
                       "tests in %s/ (sanitized): %s" % (trees["san"], outcome[1])], proc.stdout
    assert (proc.returncode == 0) == (outcome == ("passed", "passed")), proc.stdout + proc.stderr


# (target, trees configured beforehand, make's environment, the calls expected)
CONFIGURE_CASES = [
    # A tree configured by hand, with whatever generator, is built as it is.
    ("dist", ("normal",), {}, ["cmake --build normal --target dist -j 1"]),
    ("build", ("normal",), {}, ["cmake --build normal -j 1"]),
    # A fresh tree is configured once, with Ninja unless CMAKE_GENERATOR names another.
    ("dist", (), {}, ["cmake -S . -B normal -G Ninja", "cmake --build normal --target dist -j 1"]),
    ("dist", (), {"CMAKE_GENERATOR": "Unix Makefiles"},
     ["cmake -S . -B normal", "cmake --build normal --target dist -j 1"]),
    ("test", ("normal",), {}, ["cmake -S . -B san -G Ninja -DQZ_SANITIZE=ON", "cmake --build normal -j 1",
                               "ctest in normal", "cmake --build san -j 1", "ctest in san"]),
    # The tour builds the distribution only, not the tests (the tour itself finds no dist/ here).
    ("run", ("normal",), {}, ["cmake --build normal --target dist -j 1"]),
]


@pytest.mark.parametrize("target,configured,env,expected", CONFIGURE_CASES)
def test_targets_configure_only_fresh_trees_and_build_what_they_need(tmp_path, target, configured, env, expected):
    proc, made, _ = make(tmp_path, target, configured, env)
    assert made == expected, proc.stdout + proc.stderr


def test_make_clean_removes_the_four_trees(tmp_path):
    proc, made, trees = make(tmp_path, "clean", configured=("normal", "san", "bench", "fuzz"))
    assert proc.returncode == 0, proc.stderr
    assert [name for name, tree in trees.items() if tree.exists()] == []
    assert (ROOT / "Makefile").exists()
