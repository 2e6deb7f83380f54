"""The starter `qz`: its options, qz.cfg, and the hand-over to qz.32."""
import json
import os
import shutil
import struct
import subprocess

import pytest

from conftest import BUILD, ROOT, STARTER, run_starter, write_native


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


def config_record(resolution, driver=b"", magic=0x8256):
    record = bytearray(190)
    struct.pack_into("<HHH", record, 0, magic, resolution, 0)
    record[6:6 + len(driver)] = driver
    return record


def copy_of_the_programs(tmp_path, resolution, driver=b"", record=None):
    """A program directory holding copies of qz and qz.32 and a qz.cfg with the given choices
    (or the given bytes as qz.cfg)."""
    bindir = tmp_path / "bin"
    bindir.mkdir()
    for name in ("qz", "qz.32"):
        target = bindir / name
        target.write_bytes((STARTER.parent / name).read_bytes())
        target.chmod(0o755)
    bitmaps = STARTER.parent / "bitmaps"
    if bitmaps.exists():
        (bindir / "bitmaps").write_bytes(bitmaps.read_bytes())
    (bindir / "qz.cfg").write_bytes(bytes(config_record(resolution, driver) if record is None else record))
    return bindir


def started(tmp_path, bindir):
    """(width, height) of the screen of a headless run of the starter in bindir, and its stderr."""
    script = tmp_path / "script.txt"
    script.write_text("state state.json\n")
    proc = subprocess.run([str(bindir / "qz"), "--headless", "--script", str(script)], cwd=tmp_path,
                          capture_output=True, text=True, timeout=30)
    assert proc.returncode == 124, proc.stderr
    screen = json.loads((tmp_path / "state.json").read_text())["screen"]
    return (screen["width"], screen["height"]), proc.stderr


def started_screen(tmp_path, bindir):
    return started(tmp_path, bindir)[0]


def test_resolution_recorded_in_qz_cfg_beside_the_starter_is_used(tmp_path):
    # The starter reads qz.cfg from its own directory: run a copy of the programs from tmp_path.
    # No descriptor of vesa.drv is there, so the recorded resolution stands as it is.
    bindir = copy_of_the_programs(tmp_path, 2, b"vesa.drv")
    assert started_screen(tmp_path, bindir) == (1024, 768)


def test_valid_record_is_taken_without_a_word(tmp_path):
    screen, stderr = started(tmp_path, copy_of_the_programs(tmp_path, 1, b"vesa.drv"))
    assert screen == (800, 600)
    assert "qz.cfg" not in stderr


def unterminated(record, offset, size):
    record[offset:offset + size] = b"x" * size
    return record


# Each asks for 1024x768 where it still has a resolution field, so falling back shows.
BAD_RECORDS = {
    "empty": b"",
    "short": config_record(2, b"vesa.drv")[:189],
    "long": config_record(2, b"vesa.drv") + b"\0",
    "wrong magic": config_record(2, b"vesa.drv", magic=0x5682),
    "resolution out of range": config_record(3, b"vesa.drv"),
    "driver without terminator": unterminated(config_record(2), 6, 16),
    "program dir without terminator": unterminated(config_record(2, b"vesa.drv"), 22, 84),
    "swap dir without terminator": unterminated(config_record(2, b"vesa.drv"), 106, 84),
    "garbage": bytes((i * 37 + 11) % 256 for i in range(190)),
}


@pytest.mark.parametrize("name", BAD_RECORDS)
def test_bad_record_is_refused_with_one_line_and_the_default_screen(tmp_path, name):
    screen, stderr = started(tmp_path, copy_of_the_programs(tmp_path, 0, record=BAD_RECORDS[name]))
    assert screen == (640, 480)
    assert [line for line in stderr.splitlines() if "qz.cfg" in line] == [
        "qz: ignoring qz.cfg, which is not a valid configuration record"]


def test_recorded_driver_descriptor_limits_the_screen_size(tmp_path):
    bindir = copy_of_the_programs(tmp_path, 2, b"stdvga.drv")
    (bindir / "drivers").mkdir()
    (bindir / "drivers" / "stdvga.drv").write_bytes(b"# QZ video driver\r\nbackend headless\r\nsizes 800x600\r\n")
    assert started_screen(tmp_path, bindir) == (800, 600)


INSTALLED = (["qz.exe", "qz.32", "qz.hlp", "bitmaps", "emu387", "qzconfig.exe", "qz.doc", "readme.txt", "demo.bat",
              "demo.mac"] +
             [name + ".drv" for name in (
                 "acumos aheada aheadb ati atigupro atiultra ativga chips et3000 et4000 everex genoa newss24x oak "
                 "paradise realtek sparadis ss24x stdvga stealth tr8900 trident tseng3k tseng4k vesa vesanew video7 "
                 "wd90c3x wdvanila vga").split()] +
             ["seashore.jpg", "neuron.i", "meteor.bmp"])


@pytest.mark.skipif(not (BUILD / "makesamples").exists() or shutil.which("cmake") is None,
                    reason="makesamples or cmake missing")
def test_distribution_holds_the_names_the_installer_copies(tmp_path):
    samples = tmp_path / "samples"
    samples.mkdir()
    subprocess.run([str(BUILD / "makesamples"), str(samples)], check=True, capture_output=True, timeout=120)
    dist = tmp_path / "dist"
    proc = subprocess.run(["cmake", "-DBUILD=%s" % BUILD, "-DSOURCE=%s" % ROOT, "-DDIST=%s" % dist,
                           "-DSAMPLES=%s" % samples, "-P", str(ROOT / "cmake" / "dist.cmake")],
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    # Files whose sources this tree does not hold yet are left out of the comparison.
    absent = {name for name, source in [("qz.doc", BUILD / "qz.doc"),
                                         ("qz.hlp", BUILD / "qz.hlp"), ("bitmaps", BUILD / "bitmaps")]
              if not source.exists()}
    # Beside them lies the installer, which copies them from there.
    assert sorted(p.name for p in dist.iterdir()) == sorted((set(INSTALLED) - absent) | {"install"})
    assert os.access(dist / "install", os.X_OK)
    descriptor = (dist / "tseng4k.drv").read_bytes()
    assert descriptor.endswith(b"\r\n") and b"sizes 640x480 800x600 1024x768\r\n" in descriptor


@pytest.mark.parametrize("define", ["=1", "novalue", "a\nb=1"])
def test_a_define_without_a_name_or_a_value_is_refused_before_the_macro_runs(tmp_path, define):
    (tmp_path / "job.mac").write_text("run touch ran\r\n")
    proc = starter("--batch", "job.mac", "--define", define, cwd=tmp_path)
    assert (proc.returncode, proc.stdout, proc.stderr) == (2, "", "qz: --define takes NAME=VALUE\n")
    assert not (tmp_path / "ran").exists()


@pytest.mark.parametrize("memory, accepted", [("1048575", False), ("1048576", True), ("0", False)])
def test_the_memory_budget_starts_at_one_mebibyte(tmp_path, memory, accepted):
    session = run_starter(tmp_path, ["state state.json"], ["--memory", memory])
    if accepted:
        assert session.returncode == 124, session.stderr
        assert session.state()["screen"]["width"] == 640
    else:
        assert (session.returncode, session.stderr) == (2, "qz: --memory takes a number of bytes from 1048576 on\n")
        assert not (tmp_path / "state.json").exists()


def test_a_size_asked_for_on_the_command_line_stands_beside_a_driver_that_offers_others(tmp_path):
    bindir = copy_of_the_programs(tmp_path, 2, b"stdvga.drv")
    (bindir / "drivers").mkdir()
    (bindir / "drivers" / "stdvga.drv").write_bytes(b"# QZ video driver\r\nbackend headless\r\nsizes 640x480\r\n")
    script = tmp_path / "script.txt"
    script.write_text("state state.json\n")
    proc = subprocess.run([str(bindir / "qz"), "--headless", "--script", str(script), "--size", "800x600"],
                          cwd=tmp_path, capture_output=True, text=True, timeout=30)
    assert proc.returncode == 124, proc.stderr
    screen = json.loads((tmp_path / "state.json").read_text())["screen"]
    assert (screen["width"], screen["height"]) == (800, 600)
