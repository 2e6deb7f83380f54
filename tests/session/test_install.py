"""install: the questions, the same-directory check, the three file lists copied byte for byte,
the failures, and the hand-over to qzconfig in the target directory, which goes on with the same
input script. Headless with drive C: mapped to the test's directory; the same-directory message
is read from a real terminal in tmux."""
import json
import re
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile

import pytest

from conftest import BUILD, ROOT, SLEEPING_CALLS, TerminalPane, headless_env

INSTALL = BUILD / "install"
QZCONFIG = BUILD / "qzconfig"

PROGRAM_FILES = ["qz.exe", "qz.32", "qz.hlp", "bitmaps", "emu387", "qzconfig.exe", "qz.doc", "readme.txt",
                 "demo.bat", "demo.mac"]
DRIVER_FILES = [name + ".drv" for name in (
    "acumos aheada aheadb ati atigupro atiultra ativga chips et3000 et4000 everex genoa newss24x oak paradise "
    "realtek sparadis ss24x stdvga stealth tr8900 trident tseng3k tseng4k vesa vesanew video7 wd90c3x wdvanila "
    "vga").split()]
SAMPLE_FILES = ["seashore.jpg", "neuron.i", "meteor.bmp"]

# qzconfig's answers after install: the proposed TSENG 4K, 640 x 480, the proposed swap directory.
QZCONFIG_KEYS = ["key y", "key Enter", "key Enter"]


def contents(name):
    """Distinct bytes for each file, with zeros, CR LF and bytes above 127; bitmaps spans several
    copy blocks and stream buffers, and one file is empty."""
    if name == "emu387":
        return b""
    size = 200_000 if name == "bitmaps" else 4096 if name == "qz.hlp" else 100 + len(name) * 7
    seed = sum(name.encode())
    return bytes((i * 31 + seed) % 256 for i in range(size)) + b"\r\n\0" + name.encode()


def make_source(root, missing=(), qzconfig=True):
    """c:\\src with the distribution's files; qzconfig.exe the real program."""
    src = root / "src"
    src.mkdir()
    for name in PROGRAM_FILES + DRIVER_FILES + SAMPLE_FILES:
        if name in missing:
            continue
        if name == "qzconfig.exe" and qzconfig:
            shutil.copy2(QZCONFIG, src / name)
        else:
            (src / name).write_bytes(contents(name))
    return src


def run_install(root, lines, args=(), cwd=None, env=None, adapter="tseng4k", user=None, program=INSTALL,
                env_of=lambda e: e):
    root = pathlib.Path(root)
    script = root / "script.txt"
    script.write_text("".join((line.replace("dump ", "dump %s/" % root) if line.startswith("dump ") else line) + "\n"
                              for line in lines))
    extra = {"QZ_DRIVE_C": str(root), "QZ_ADAPTER": adapter}
    extra.update(env or {})
    return subprocess.run([str(program), *args], cwd=cwd or root, env=env_of(headless_env(root, script, extra)),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60, **(user or {}))


def dump(root, name):
    return (pathlib.Path(root) / name).read_text(encoding="utf-8").split("\n")


def assert_installed(src, target, names=None):
    """Every file of the lists (or of names) is in target, byte for byte as in src."""
    for name in names or PROGRAM_FILES + SAMPLE_FILES:
        assert (target / name).read_bytes() == (src / name).read_bytes(), name
    if names is None:
        for name in DRIVER_FILES:
            assert (target / "drivers" / name).read_bytes() == (src / name).read_bytes(), name


def program_dir_of(cfg):
    data = cfg.read_bytes()
    assert len(data) == 190 and struct.unpack_from("<H", data, 0)[0] == 0x8256
    return data[22:106].split(b"\0")[0].decode()


def no_temporary_files(directory):
    return [p.name for p in directory.rglob(".qz-*")] == []


def test_two_arguments_copy_without_asking_and_start_qzconfig_in_the_target(tmp_path):
    src = make_source(tmp_path)
    proc = run_install(tmp_path, ["dump first.txt"] + QZCONFIG_KEYS, args=["c:\\src", "c:\\qz"])
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "QZ configured.\n"
    # The first screen that waits for a key is already qzconfig's.
    first = dump(tmp_path, "first.txt")
    assert first[0][31:47] == "QZ Configuration"
    assert first[24].startswith("Do you wish to use the detected video driver")
    target = tmp_path / "qz"
    assert_installed(src, target)
    assert os.access(target / "qzconfig.exe", os.X_OK)
    # qzconfig got the target as its program directory and wrote qz.cfg there.
    assert program_dir_of(target / "qz.cfg") == "c:\\qz"
    assert no_temporary_files(target)


# The target offered: /opt/qz for root, the user's data directory for anyone else (here under
# drive C, which is the test's directory).
DEFAULT_TARGET = ("opt", "qz") if os.geteuid() == 0 else ("data", "qz")

def target_env(tmp_path):
    return {"XDG_DATA_HOME": str(tmp_path / "data")}


def test_questions_with_their_boxes_hints_and_defaults(tmp_path):
    src = make_source(tmp_path)
    proc = run_install(tmp_path, ["dump source.txt", "key Enter", "dump target.txt", "key End", "type 2",
                                  "key Enter"] + QZCONFIG_KEYS, cwd=src, env=target_env(tmp_path))
    assert proc.returncode == 0, proc.stderr
    source = dump(tmp_path, "source.txt")
    assert source[0][34:44] == "QZ Install" and source[1][34:44] == "=" * 10
    assert source[7][9:27] == "┌Source directory─" and source[7][76] == "┐"
    assert source[8][9:17] == "│c:\\src "       # the current directory, lower-cased
    assert source[9][9] == "└" and source[9][76] == "┘"
    assert source[24] == "Enter directory where source files may be found".ljust(80)
    target = dump(tmp_path, "target.txt")
    assert target[7][9:27] == "┌Target directory─"
    default = "c:\\" + "\\".join(DEFAULT_TARGET)
    assert target[8][9:].startswith("│%s " % default)
    assert target[24] == "Enter directory where you wish install to place qz files".ljust(80)
    installed = tmp_path / DEFAULT_TARGET[0] / (DEFAULT_TARGET[1] + "2")
    assert_installed(src, installed)
    assert program_dir_of(installed / "qz.cfg") == default + "2"


def test_one_argument_asks_only_for_the_target(tmp_path):
    src = make_source(tmp_path)
    proc = run_install(tmp_path, ["dump target.txt", "key Enter"] + QZCONFIG_KEYS, args=["c:\\src"],
                       env=target_env(tmp_path))
    assert proc.returncode == 0, proc.stderr
    assert dump(tmp_path, "target.txt")[7][9:27] == "┌Target directory─"
    assert_installed(src, tmp_path.joinpath(*DEFAULT_TARGET))


@pytest.mark.parametrize("args, asked_first", [
    (["c:\\src", "c:\\src"], False),
    (["c:\\src", "C:\\SRC"], False),     # letter case does not make them different
    (["c:\\src", "c:\\qz", "extra"], True),  # more than two arguments: both are asked
])
def test_the_same_directory_twice_beeps_and_asks_both_again(tmp_path, args, asked_first):
    src = make_source(tmp_path)
    lines = []
    if asked_first:  # give the same directory, written differently
        lines = ["key Enter", "key" + " Del" * len("c:\\" + "\\".join(DEFAULT_TARGET)), "type C:\\Src", "key Enter"]
    lines += ["dump again.txt", "key Enter", "dump target.txt", "key Del Del Del Del Del Del", "type c:\\qz",
              "key Enter"] + QZCONFIG_KEYS
    proc = run_install(tmp_path, lines, args=args, cwd=src, env=target_env(tmp_path))
    assert proc.returncode == 0, proc.stderr
    again = dump(tmp_path, "again.txt")
    assert "beep 500 100" in again[26:]
    assert again[7][9:27] == "┌Source directory─"
    assert again[24] == "Enter directory where source files may be found".ljust(80)
    assert again[8][9:17] == "│c:\\src "
    # The target box comes back with the text it had.
    target = dump(tmp_path, "target.txt")
    assert target[7][9:27] == "┌Target directory─"
    assert target[8][10:17].lower() == "c:\\src "
    assert_installed(src, tmp_path / "qz")


def test_a_trailing_backslash_gives_no_double_backslash(tmp_path):
    src = make_source(tmp_path)
    proc = run_install(tmp_path, QZCONFIG_KEYS, args=["c:\\src\\", "c:\\qz\\"])
    assert proc.returncode == 0, proc.stderr
    assert_installed(src, tmp_path / "qz")
    assert program_dir_of(tmp_path / "qz" / "qz.cfg") == "c:\\qz"

    (src / "demo.mac").unlink()
    proc = run_install(tmp_path, [], args=["c:\\SRC\\", "c:\\qz3\\"])
    assert proc.returncode == 1
    assert proc.stdout == "Error opening 'c:\\src\\demo.mac'  QZ not installed.\n"


def test_an_existing_target_keeps_its_other_files(tmp_path):
    src = make_source(tmp_path)
    target = tmp_path / "qz"
    (target / "drivers").mkdir(parents=True)
    (target / "mine.txt").write_bytes(b"my own notes")
    (target / "drivers" / "my.drv").write_bytes(b"my driver")
    (target / "qz.exe").write_bytes(b"an older starter, much longer than the new one " * 100)
    proc = run_install(tmp_path, QZCONFIG_KEYS, args=["c:\\src", "c:\\qz"])
    assert proc.returncode == 0, proc.stderr
    assert_installed(src, target)
    assert (target / "mine.txt").read_bytes() == b"my own notes"
    assert (target / "drivers" / "my.drv").read_bytes() == b"my driver"


def test_a_source_without_demo_mac_stops_after_the_files_before_it(tmp_path):
    make_source(tmp_path, missing=["demo.mac"])
    proc = run_install(tmp_path, [], args=["c:\\src", "c:\\qz"])
    assert proc.returncode == 1, proc.stderr
    assert proc.stdout == "Error opening 'c:\\src\\demo.mac'  QZ not installed.\n"
    target = tmp_path / "qz"
    assert sorted(p.name for p in target.iterdir()) == sorted(PROGRAM_FILES[:9])
    assert_installed(tmp_path / "src", target, PROGRAM_FILES[:9])


@pytest.mark.parametrize("args, keys", [
    ([], ["key Esc"]),                              # at the source
    ([], ["key Enter", "type abc", "key Esc"]),     # at the target
    (["c:\\src"], ["key Esc"]),
    (["c:\\src", "c:\\src"], ["key Esc"]),          # at the question asked again
])
def test_esc_ends_with_5_and_copies_nothing(tmp_path, args, keys):
    make_source(tmp_path)
    proc = run_install(tmp_path, keys, args=args)
    assert proc.returncode == 5, proc.stderr
    assert proc.stdout == "QZ not installed.\n"
    assert not (tmp_path / "qz").exists()


@pytest.mark.parametrize("mode", [0o644, 0o755])
def test_qzconfig_that_cannot_be_started_ends_with_255(tmp_path, mode):
    src = make_source(tmp_path, qzconfig=False)
    (src / "qzconfig.exe").chmod(mode)
    proc = run_install(tmp_path, [], args=["c:\\src", "c:\\qz"])
    assert proc.returncode == 255, proc.stderr
    assert "qzconfig.exe" in proc.stderr
    assert_installed(src, tmp_path / "qz")


def test_an_old_processor_stops_before_anything(tmp_path):
    make_source(tmp_path)
    proc = run_install(tmp_path, [], args=["c:\\src", "c:\\qz"], adapter="vga,286")
    assert proc.returncode == 1
    assert proc.stdout == "QZ requires that the cpu be at least a 386.\n"
    assert not (tmp_path / "qz").exists()


def test_a_target_that_cannot_be_made_gives_the_error_and_copies_nothing(tmp_path):
    make_source(tmp_path)
    (tmp_path / "blocker").write_bytes(b"a file, not a directory")
    proc = run_install(tmp_path, [], args=["c:\\src", "c:\\blocker\\qz"])
    assert proc.returncode == 1
    assert proc.stdout == "Error opening 'c:\\blocker\\qz\\qz.exe'  QZ not installed.\n"
    assert (tmp_path / "blocker").read_bytes() == b"a file, not a directory"


def test_a_target_that_cannot_be_written_gives_the_error_and_copies_nothing(plain_user):
    # Root may write into any directory: as root the installer runs as the user nobody, in a
    # directory of /tmp that nobody can reach.
    root = pathlib.Path(tempfile.mkdtemp(prefix="qz-install-ro-", dir="/tmp"))
    try:
        as_user = {}
        if plain_user is not None:
            root.chmod(0o777)
            as_user = dict(program=plain_user.program("install"), user=plain_user.run_as, env_of=plain_user.env)
        make_source(root)
        target = root / "qz"
        target.mkdir()
        target.chmod(0o555)
        proc = run_install(root, [], args=["c:\\src", "c:\\qz"], **as_user)
        assert proc.returncode == 1, proc.stderr
        assert proc.stdout == "Error opening 'c:\\qz\\qz.exe'  QZ not installed.\n"
        assert list(target.iterdir()) == []
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_a_file_that_cannot_be_opened_for_writing_stops_the_copy(tmp_path):
    make_source(tmp_path)
    (tmp_path / "qz" / "qz.hlp").mkdir(parents=True)  # the name is taken by a directory
    proc = run_install(tmp_path, [], args=["c:\\src", "c:\\qz"])
    assert proc.returncode == 1
    assert proc.stdout == "Error opening 'c:\\qz\\qz.hlp'  QZ not installed.\n"
    assert sorted(p.name for p in (tmp_path / "qz").iterdir()) == ["qz.32", "qz.exe", "qz.hlp"]


@pytest.mark.parametrize("fault, message", [
    # bitmaps (200000 bytes) is the fourth file and the first to need several disk writes.
    ("write:5", "Error writing 'c:\\qz\\bitmaps'  QZ not installed."),
    ("write:5:short", "Error writing 'c:\\qz\\bitmaps'  QZ not installed."),
    ("fsync:4", "Error writing 'c:\\qz\\bitmaps'  QZ not installed."),
    ("read:8", "Error reading 'c:\\src\\bitmaps'  QZ not installed."),
])
def test_a_failed_copy_leaves_no_partial_file_under_its_name(tmp_path, fault, message):
    src = make_source(tmp_path)
    target = tmp_path / "qz"
    target.mkdir()
    (target / "bitmaps").write_bytes(b"the older bitmaps")
    proc = run_install(tmp_path, [], args=["c:\\src", "c:\\qz"], env={"QZ_FAULT": fault})
    assert proc.returncode == 1, proc.stderr
    assert proc.stdout == message + "\n"
    assert (target / "bitmaps").read_bytes() == b"the older bitmaps"
    assert_installed(src, target, ["qz.exe", "qz.32", "qz.hlp"])
    assert not (target / "emu387").exists()
    assert no_temporary_files(target)


@pytest.mark.skipif(not (BUILD / "makesamples").exists() or shutil.which("cmake") is None,
                    reason="makesamples or cmake missing")
def test_installing_the_distribution_gives_a_configured_qz(tmp_path):
    samples = tmp_path / "samples"
    samples.mkdir()
    subprocess.run([str(BUILD / "makesamples"), str(samples)], check=True, capture_output=True, timeout=120)
    dist = tmp_path / "dist"
    laid_out = subprocess.run(["cmake", "-DBUILD=%s" % BUILD, "-DSOURCE=%s" % ROOT, "-DDIST=%s" % dist,
                               "-DSAMPLES=%s" % samples, "-P", str(ROOT / "cmake" / "dist.cmake")],
                              capture_output=True, text=True, timeout=120)
    assert laid_out.returncode == 0, laid_out.stderr
    # From the distribution directory, taking the proposed source and target; then qzconfig on
    # a plain VGA: the driver from the list, 1024 x 768.
    proc = run_install(tmp_path, ["key Enter", "key Enter", "key y", "type 3", "key Enter", "key Down Down",
                                  "key Enter", "key Enter"], cwd=dist, adapter="vga", env=target_env(tmp_path))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "QZ configured.\n"
    installed = tmp_path.joinpath(*DEFAULT_TARGET)
    cfg = (installed / "qz.cfg").read_bytes()
    assert cfg[2:4] == b"\x02\x00" and cfg[6:14] == b"vga.drv\0"
    # The installed starter reads that qz.cfg and opens qz.32 on a 1024 x 768 screen.
    script = tmp_path / "qz_script.txt"
    script.write_text("state %s\n" % (tmp_path / "state.json"))
    started = subprocess.run([str(installed / "qz.exe"), "--headless", "--script", str(script)], cwd=tmp_path,
                             env=headless_env(tmp_path, script), capture_output=True, text=True, timeout=60)
    assert started.returncode == 124, started.stderr
    screen = json.loads((tmp_path / "state.json").read_text())["screen"]
    assert (screen["width"], screen["height"]) == (1024, 768)


def test_from_the_built_distribution_to_a_started_qz_on_vesa_800x600(tmp_path):
    """install with both directories given, qzconfig on the simulated VESA adapter (the detected
    driver, 800 x 600, a swap directory of its own), then the installed starter on neuron.i."""
    dist = tmp_path / "dist"
    laid_out = subprocess.run(["cmake", "-DBUILD=%s" % BUILD, "-DSOURCE=%s" % ROOT, "-DDIST=%s" % dist,
                               "-P", str(ROOT / "cmake" / "dist.cmake")], capture_output=True, text=True, timeout=120)
    assert laid_out.returncode == 0, laid_out.stderr
    proc = run_install(tmp_path, ["key y", "key Down", "key Enter", "key Del Del Del Del Del", "type c:\\swap",
                                  "key Enter"], args=["c:\\dist", "c:\\qz"], adapter="vesa")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "QZ configured.\n"
    installed = tmp_path / "qz"
    for name in PROGRAM_FILES + SAMPLE_FILES:
        assert (installed / name).read_bytes() == (dist / name).read_bytes(), name
    for name in DRIVER_FILES:
        assert (installed / "drivers" / name).read_bytes() == (dist / name).read_bytes(), name
    cfg = (installed / "qz.cfg").read_bytes()
    assert cfg[2:4] == b"\x01\x00" and cfg[6:15] == b"vesa.drv\0" and cfg[106:114] == b"c:\\swap\0"
    assert (tmp_path / "swap").is_dir()

    script = tmp_path / "qz_script.txt"
    script.write_text("state %s\n" % (tmp_path / "state.json"))
    started = subprocess.run([str(installed / "qz.exe"), "--headless", "--script", str(script), "neuron.i"],
                             cwd=installed, env=headless_env(tmp_path, script), capture_output=True, text=True,
                             timeout=60)
    assert started.returncode == 124, started.stderr
    state = json.loads((tmp_path / "state.json").read_text())
    assert (state["screen"]["width"], state["screen"]["height"]) == (800, 600)
    assert [image["name"] for image in state["images"]] == ["neuron"]


# ---- the real terminal, in tmux -----------------------------------------------------------------

def test_same_directory_message_on_a_terminal_for_three_seconds(tmp_path):
    if not shutil.which("tmux") or not shutil.which("strace"):
        pytest.skip("tmux or strace is not installed: install is not tried on a terminal")
    make_source(tmp_path)
    terminal = TerminalPane(tmp_path, "inst")
    # The wait is read from the system calls install makes, not from the clock of a busy machine.
    trace = tmp_path / "sleeps.txt"
    env = "LANG=C.UTF-8 LC_ALL=C.UTF-8 QZ_CONSOLE=terminal QZ_DRIVE_C='%s' ASAN_OPTIONS=detect_leaks=0" % tmp_path
    command = "cd '%s' && env %s strace -f -qq -e trace=%s -o '%s' '%s' c:\\\\src C:\\\\SRC; echo rc=$?; sleep 30" % (
        tmp_path, env, ",".join(SLEEPING_CALLS), trace, INSTALL)
    terminal.start(command)
    try:
        screen = terminal.wait_for("source directory and target directory are the same")
        assert screen.split("\n")[0][34:44] == "QZ Install"
        screen = terminal.wait_for("Source directory")
        assert "source directory and target directory are the same" not in screen
        terminal.keys("Escape")
        assert "QZ not installed." in terminal.wait_for("rc=5")
    finally:
        terminal.stop()
    # The message stays for one wait of three seconds on the terminal's own clock.
    waits = [line for line in trace.read_text().splitlines() if "sleep" in line]
    assert [w for w in waits if re.search(r"\{tv_sec=3, tv_nsec=0\}", w)] != [], waits
