"""qzconfig: the probe's proposal, the questions on the text console, every ending with its exit
code and message, and the 190-byte qz.cfg. Headless runs with input scripts, drive C: mapped to
the test's directory, and one run on a real terminal in tmux."""
import json
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import time

import pytest

from conftest import BUILD, headless_env

QZCONFIG = BUILD / "qzconfig"


class Run:
    def __init__(self, proc, root):
        self.proc = proc
        self.root = root
        self.returncode = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr

    def dump(self, name):
        return (self.root / name).read_text(encoding="utf-8").split("\n")


def run_qzconfig(root, lines, args=(), adapter="vga", cwd=None, env=None, program=QZCONFIG, user=None):
    """Runs qzconfig headless with C: at root, in root (or cwd under it). Dump file names in the
    script lines are written into root."""
    root = pathlib.Path(root)
    script = root / "script.txt"
    script.write_text("".join((line.replace("dump ", "dump %s/" % root) if line.startswith("dump ") else line) + "\n"
                              for line in lines))
    extra = {"QZ_DRIVE_C": str(root), "QZ_ADAPTER": adapter}
    extra.update(env or {})
    proc = subprocess.run([str(program), *args], cwd=cwd or root, env=headless_env(root, script, extra),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300, **(user or {}))
    return Run(proc, root)


def record_of(path):
    """(magic, resolution, no_coprocessor, driver, program_dir, swap_dir) of a qz.cfg."""
    data = pathlib.Path(path).read_bytes()
    assert len(data) == 190
    magic, resolution, no_fpu = struct.unpack_from("<HHH", data, 0)

    def text(offset, size):
        field = data[offset:offset + size]
        assert b"\0" in field
        return field.split(b"\0")[0].decode("ascii")
    return magic, resolution, no_fpu, text(6, 16), text(22, 84), text(106, 84)


def question_box(screen):
    """The rows 9 to 15 of the yes/no box, columns 15 to 65."""
    return [row[14:65] for row in screen[8:15]]


def test_directory_argument_asks_only_for_the_swap_directory_proposing_it(tmp_path):
    (tmp_path / "qz").mkdir()
    run = run_qzconfig(tmp_path, ["key y", "dump res.txt", "key Down Down", "key Enter", "dump swap.txt", "key Enter"],
                       args=["c:\\qz"], adapter="tseng4k")
    assert run.returncode == 0, run.stderr
    assert run.stdout == "QZ configured.\n"
    # After the driver, the resolution list comes at once: no box for the program directory.
    res = run.dump("res.txt")
    assert "QZ directory" not in "".join(res)
    assert [row[20:30] for row in res[7:10]] == ["640 x 480 ", "800 x 600 ", "1024 x 768"]
    assert res[6][19:31] == "┌" + "─" * 10 + "┐" and res[10][19:31] == "└" + "─" * 10 + "┘"
    assert res[24] == "What screen resolution do you wish to use?".ljust(80)
    swap = run.dump("swap.txt")
    assert swap[7][9:35] == "┌Virtual memory directory─"
    assert swap[8][9:17] == "│c:\\qz  "
    assert swap[24] == "Enter a directory in which to place the virtual memory swap files".ljust(80)
    assert record_of(tmp_path / "qz" / "qz.cfg") == (0x8256, 2, 0, "tseng4k.drv", "c:\\qz", "c:\\qz")


def test_plain_vga_is_not_identified_and_the_list_gives_vga_drv(tmp_path):
    (tmp_path / "qz").mkdir()
    run = run_qzconfig(tmp_path, ["dump ask.txt", "key y", "dump list.txt", "type 3", "dump found.txt", "key Enter",
                                  "key Enter", "key Enter"], args=["c:\\qz"])
    assert run.returncode == 0, run.stderr
    ask = run.dump("ask.txt")
    assert ask[0][31:47] == "QZ Configuration" and ask[1][31:47] == "=" * 16
    assert ask[24] == "Can't identify the video card".ljust(80)
    question = "Do you wish to choose a driver from the list?"
    assert question_box(ask) == [
        "╔" + "═" * 49 + "╗",
        "║" + " " * 49 + "║",
        "║ " + question + "   ║",          # centred: column (15 + 65 - 45) / 2 = 17
        "║" + " " * 49 + "║",
        "║" + " " * 22 + "y or n" + " " * 21 + "║",  # column 38
        "║" + " " * 49 + "║",
        "╚" + "═" * 49 + "╝"]
    assert ask[25] == "cursor 1 1 hidden"
    listed = run.dump("list.txt")
    assert listed[24] == "Choose a video driver".ljust(80)
    # Column 10, row 3, 21 wide, 15 rows: the first 15 display names.
    assert listed[2][9:32] == "┌" + "─" * 21 + "┐" and listed[18][9:32] == "└" + "─" * 21 + "┘"
    assert [row[10:31].rstrip() for row in listed[3:18]][:3] == ["AHEAD A", "AHEAD B", "EVEREX"]
    assert listed[17][10:31].rstrip() == "WESTERN DIGITAL"
    assert run.dump("found.txt")[3][10:31].rstrip() == "320x200x256 VGA"
    assert record_of(tmp_path / "qz" / "qz.cfg")[3] == "vga.drv"


@pytest.mark.parametrize("adapter, name, driver", [
    ("tseng4k", "TSENG 4K", "tseng4k.drv"),
    ("vesa", "VESA", "vesa.drv"),
    ("tseng4k,vesa", "VESA", "vesa.drv"),      # a VESA BIOS wins over the chipset
    ("trident2", "TRIDENT", "trident.drv"),
    ("trident5", "TRIDENT 8900", "tr8900.drv"),
])
def test_yes_to_the_proposal_stores_its_driver_without_the_list(tmp_path, adapter, name, driver):
    (tmp_path / "qz").mkdir()
    run = run_qzconfig(tmp_path, ["dump ask.txt", "key Y", "dump next.txt", "key Enter", "key Enter"],
                       args=["c:\\qz"], adapter=adapter)
    assert run.returncode == 0, run.stderr
    ask = run.dump("ask.txt")
    assert ask[24] == "Do you wish to use the detected video driver or choose a different one?".ljust(80)
    question = name + " video card detected -- is this OK?"
    column = (15 + 65 - len(question)) // 2
    assert ask[10][column - 1:column - 1 + len(question)] == question
    assert ask[12][37:43] == "y or n"
    assert ask[8][14] == "╔" and ask[14][64] == "╝"
    assert run.dump("next.txt")[24].startswith("What screen resolution do you wish to use?")
    assert record_of(tmp_path / "qz" / "qz.cfg")[3] == driver


def test_no_to_the_proposal_shows_the_list(tmp_path):
    (tmp_path / "qz").mkdir()
    run = run_qzconfig(tmp_path, ["key x", "key n", "dump list.txt", "key Down Down", "key Enter", "key Enter",
                                  "key Enter"], args=["c:\\qz"], adapter="tseng4k")
    assert run.returncode == 0, run.stderr
    assert run.dump("list.txt")[24].startswith("Choose a video driver")
    assert record_of(tmp_path / "qz" / "qz.cfg")[3] == "everex.drv"


def test_a_long_question_gets_a_wider_box_that_leaves_nothing_behind(tmp_path):
    (tmp_path / "qz").mkdir()
    run = run_qzconfig(tmp_path, ["dump ask.txt", "key y", "dump after.txt", "key Enter", "key Enter"],
                       args=["c:\\qz"], adapter="chips")
    assert run.returncode == 0, run.stderr
    ask = run.dump("ask.txt")
    question = "CHIPS & TECHNOLOGIES video card detected -- is this OK?"
    assert ask[10][11:11 + len(question)] == question  # column (15 + 65 - 55) / 2 = 12
    assert ask[10][10] == "║" and ask[10][11 + len(question)] == "║"
    assert ask[8][10] == "╔" and ask[14][11 + len(question)] == "╝"
    # Row 11 holds only the bottom edge of the resolution list (columns 20 to 31) now.
    after = run.dump("after.txt")[10]
    assert after[:19].strip() == "" and after[31:].strip() == ""


def test_default_program_directory_is_the_one_of_the_programs_in_lower_case(tmp_path):
    work = tmp_path / "Work" / "QZ"
    work.mkdir(parents=True)
    shutil.copy(QZCONFIG, work / "qzconfig")
    (tmp_path / "elsewhere").mkdir()
    run = run_qzconfig(tmp_path, ["key y", "dump dir.txt", "key Enter", "key Enter", "key Enter"],
                       cwd=tmp_path / "elsewhere", adapter="oak", program=work / "qzconfig")
    assert run.returncode == 0, run.stderr
    box = run.dump("dir.txt")
    assert box[7][9:24] == "┌QZ directory──"
    assert box[8][9:22] == "│c:\\work\\qz  "
    assert box[24] == "Enter the directory in which QZ and associated files can be found".ljust(80)
    assert record_of(work / "qz.cfg")[3:] == ("oak.drv", "c:\\work\\qz", "c:\\work\\qz")


def test_a_program_directory_the_user_may_not_write_keeps_qz_cfg_in_the_users_config_directory():
    # As root every directory is writable: the user is nobody then, in a directory of /tmp that
    # nobody reaches.
    root = pathlib.Path(tempfile.mkdtemp(prefix="qz-config-user-", dir="/tmp"))
    try:
        user = {}
        if os.geteuid() == 0:
            root.chmod(0o777)
            user = {"user": 65534, "group": 65534}
        programs = root / "prog"
        programs.mkdir()
        for name in ("qzconfig", "qz", "qz.32"):
            shutil.copy(BUILD / name, programs / name)
        programs.chmod(0o555)
        home = root / "home"
        home.mkdir()
        home.chmod(0o777)
        env = {"HOME": str(home), "XDG_CONFIG_HOME": ""}
        # The offered directory is the programs' own; 800 x 600 is chosen.
        run = run_qzconfig(root, ["key y", "dump dir.txt", "key Enter", "key Down", "key Enter", "key Enter"],
                           adapter="oak", cwd=home, env=env, program=programs / "qzconfig", user=user)
        assert run.returncode == 0, run.stdout + run.stderr
        assert run.dump("dir.txt")[8][9:].startswith("│c:\\prog ")
        config = home / ".config" / "qz" / "qz.cfg"
        assert run.stdout == "QZ configured in %s.\n" % config
        assert record_of(config)[1] == 1 and record_of(config)[3:5] == ("oak.drv", "c:\\prog")
        assert sorted(p.name for p in programs.iterdir()) == ["qz", "qz.32", "qzconfig"]

        # The starter in that directory takes the screen size from the user's qz.cfg.
        script = root / "start.txt"
        script.write_text("key Esc\nstate %s/state.json\n" % home)
        script.chmod(0o644)
        started = subprocess.run([str(programs / "qz"), "--headless", "--script", str(script)], cwd=home,
                                 env={**headless_env(home, script), **env}, capture_output=True, text=True,
                                 timeout=60, **user)
        assert started.returncode == 124, started.stderr
        state = json.loads((home / "state.json").read_text())
        assert (state["screen"]["width"], state["screen"]["height"]) == (800, 600)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_record_of_vesa_800x600_with_coprocessor(tmp_path):
    (tmp_path / "qz").mkdir()
    run = run_qzconfig(tmp_path, ["key y", "key Down", "key Enter", "key Del Del Del Del Del", "type c:\\tmp",
                                  "key Enter"], args=["c:\\qz"], adapter="vesa")
    assert run.returncode == 0, run.stderr
    data = (tmp_path / "qz" / "qz.cfg").read_bytes()
    assert len(data) == 190
    assert data[:6] == bytes([0x56, 0x82, 0x01, 0x00, 0x00, 0x00])
    assert data[6:22] == b"vesa.drv".ljust(16, b"\0")
    assert data[22:28] == b"c:\\qz\0" and data[106:113] == b"c:\\tmp\0"
    assert (tmp_path / "tmp").is_dir()  # the swap directory is made


def test_no_coprocessor_and_an_existing_swap_directory(tmp_path):
    (tmp_path / "qz").mkdir()
    (tmp_path / "swap").mkdir()
    (tmp_path / "swap" / "keep.txt").write_text("x")
    run = run_qzconfig(tmp_path, ["key y", "key Enter", "key Del Del Del Del Del", "type c:\\swap", "key Enter"],
                       args=["c:\\qz"], adapter="video7,nofpu")
    assert run.returncode == 0, run.stderr
    assert record_of(tmp_path / "qz" / "qz.cfg") == (0x8256, 0, 1, "video7.drv", "c:\\qz", "c:\\swap")
    assert (tmp_path / "swap" / "keep.txt").read_text() == "x"


# Each run leaves the older qz.cfg in c:\qz as it was.
ENDINGS = [
    # adapter, arguments, keys, exit code, last message
    ("vga,286", ["c:\\qz"], [], 1, "QZ requires that the cpu be at least a 386"),
    ("vga,86", ["c:\\qz"], [], 1, "QZ requires that the cpu be at least a 386"),
    ("vga", ["c:\\qz"], ["key Esc"], 7, "QZ not configured."),
    ("tseng4k", ["c:\\qz"], ["key Esc"], 7, "QZ not configured."),
    ("vga", ["c:\\qz"], ["key n"], 7, "No video driver selected.  QZ not configured."),
    ("vga", ["c:\\qz"], ["key y", "key Down", "key Esc"], 4, "QZ not configured."),
    ("tseng4k", ["c:\\qz"], ["key n", "key Esc"], 4, "QZ not configured."),
    ("tseng4k", [], ["key y", "type xyz", "key Esc"], 5, "QZ not configured."),
    ("tseng4k", ["c:\\qz"], ["key y", "key Enter", "key Esc"], 5, "QZ not configured."),
    ("tseng4k", ["c:\\qz"], ["key y", "key Down", "key Esc"], 6, "QZ not configured."),
    # The program directory does not exist: qz.cfg has nowhere to go.
    ("tseng4k", ["c:\\missing"], ["key y", "key Enter", "key Del Del Del Del Del Del Del Del Del Del", "type c:\\qz",
                                  "key Enter"], 3, "Can't open 'qz.cfg'.  QZ not configured."),
]


@pytest.mark.parametrize("adapter, args, keys, code, message", ENDINGS)
def test_every_ending_has_its_code_and_message_and_keeps_the_older_qz_cfg(tmp_path, adapter, args, keys, code,
                                                                           message):
    older = bytes(range(190))
    (tmp_path / "qz").mkdir()
    (tmp_path / "qz" / "qz.cfg").write_bytes(older)
    run = run_qzconfig(tmp_path, keys, args=args, adapter=adapter, cwd=tmp_path / "qz")
    assert run.returncode == code, run.stderr
    assert run.stdout == message + "\n"
    assert (tmp_path / "qz" / "qz.cfg").read_bytes() == older
    assert not (tmp_path / "missing").exists()


def test_qz_cfg_that_cannot_be_created_ends_with_3_and_writes_nothing(tmp_path):
    # qz.cfg is taken by a directory; and a failed write leaves an older qz.cfg whole.
    (tmp_path / "qz" / "qz.cfg").mkdir(parents=True)
    run = run_qzconfig(tmp_path, ["key y", "key Enter", "key Enter"], args=["c:\\qz"], adapter="tseng4k")
    assert run.returncode == 3, run.stderr
    assert run.stdout == "Can't open 'qz.cfg'.  QZ not configured.\n"
    assert (tmp_path / "qz" / "qz.cfg").is_dir()

    (tmp_path / "qz2").mkdir()
    older = b"older record"
    (tmp_path / "qz2" / "qz.cfg").write_bytes(older)
    run = run_qzconfig(tmp_path, ["key y", "key Enter", "key Enter"], args=["c:\\qz2"], adapter="tseng4k",
                       env={"QZ_FAULT": "write:1"})
    assert run.returncode == 3, run.stderr
    assert run.stdout == "Error writing 'qz.cfg'.  QZ not configured.\n"
    assert (tmp_path / "qz2" / "qz.cfg").read_bytes() == older
    assert sorted(p.name for p in (tmp_path / "qz2").iterdir()) == ["qz.cfg"]


# ---- the real terminal, in tmux -----------------------------------------------------------------

@pytest.fixture
def tmux(tmp_path):
    if not shutil.which("tmux"):
        pytest.skip("tmux is not installed: qzconfig is not tried on a terminal")
    socket = "qz-qzconfig-%d" % os.getpid()

    def run(*args, check=True):
        return subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", *args], capture_output=True, text=True,
                              check=check, timeout=20)
    yield run
    run("kill-server", check=False)


def wait_for(tmux, *texts, give_up=300.0):
    """The terminal's screen once every one of texts is on it. The program draws a screen in
    several writes, and the terminal may be read between them: waiting for one text and then
    reading another from the same capture fails on a loaded machine. give_up only keeps a
    program that never shows them from hanging the run."""
    deadline = time.monotonic() + give_up
    while True:
        screen = tmux("capture-pane", "-p", "-t", "cfg", check=False).stdout
        if all(text in screen for text in texts):
            return screen.split("\n")
        if time.monotonic() > deadline:
            raise AssertionError("%r never all appeared; the screen:\n%s" % (texts, screen))
        time.sleep(0.05)


def test_qzconfig_on_a_terminal(tmp_path, tmux):
    (tmp_path / "qz").mkdir()
    env = "LANG=C.UTF-8 LC_ALL=C.UTF-8 QZ_CONSOLE=terminal QZ_ADAPTER=tseng4k QZ_DRIVE_C='%s'" % tmp_path
    # The pane stays (until the fixture ends its server) however long the test takes to read it.
    command = "cd '%s' && env %s '%s' 'c:\\qz'; echo rc=$?; exec sleep 3600" % (tmp_path, env, QZCONFIG)
    tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "cfg", command)
    screen = wait_for(tmux, "QZ Configuration", "TSENG 4K video card detected -- is this OK?", "y or n",
                      "Do you wish to use the detected video driver", "╝")
    assert screen[0][31:47] == "QZ Configuration"
    assert screen[10][17:60] == "TSENG 4K video card detected -- is this OK?"
    assert screen[12][37:43] == "y or n"
    assert screen[8][14] == "╔" and screen[14][64] == "╝"
    assert screen[24].startswith("Do you wish to use the detected video driver")
    tmux("send-keys", "-t", "cfg", "y")
    screen = wait_for(tmux, "1024 x 768", "What screen resolution do you wish to use?")
    assert screen[24].startswith("What screen resolution do you wish to use?")
    tmux("send-keys", "-t", "cfg", "Down", "Enter")
    screen = wait_for(tmux, "Virtual memory directory", "│c:\\qz ")
    assert screen[8][9:16] == "│c:\\qz "
    tmux("send-keys", "-t", "cfg", "End", "\\swap", "Enter")
    screen = wait_for(tmux, "rc=")
    assert "rc=0" in screen
    assert "QZ configured." in screen
    assert record_of(tmp_path / "qz" / "qz.cfg") == (0x8256, 1, 0, "tseng4k.drv", "c:\\qz", "c:\\qz\\swap")
    assert (tmp_path / "qz" / "swap").is_dir()
