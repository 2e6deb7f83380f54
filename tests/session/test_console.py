"""The text console, driven through console_probe: an entry box and a list box of ui/ on the
80x25 console, headless with input scripts and for real in a tmux terminal."""
import os
import pathlib
import shutil
import subprocess

import pytest

from conftest import BUILD, SLEEPING_CALLS, TerminalPane, headless_env, traced

PROBE = BUILD / "console_probe"
ITEMS = ["ATI", "CHIPS & TECHNOLOGIES", "ET4000", "GENOA", "OAK", "TSENG 4K", "VESA", "VGA"]


def run_probe(workdir, lines, args=(), traced_calls=()):
    """Runs the probe on the headless console; returns (process, results, the system calls of
    traced_calls it made, when any are named)."""
    script = workdir / "script.txt"
    script.write_text("".join(line + "\n" for line in lines))
    argv, env = [str(PROBE), *args], headless_env(workdir, script)
    calls = []
    if traced_calls:
        proc, calls = traced(argv, traced_calls, env=env, cwd=workdir, stdin=subprocess.DEVNULL, timeout=60)
    else:
        proc = subprocess.run(argv, cwd=workdir, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60)
    return proc, parse_results(proc.stdout), calls


def parse_results(stdout):
    """{"text": "0 c:\\qz", "list": "2 ET4000", "waited": "3"} from the probe's report."""
    results = {}
    for line in stdout.splitlines():
        word, _, rest = line.partition(" ")
        results[word] = rest
    return results


def read_dump(path):
    """The dump's lines: 25 rows of 80 cells, then the cursor line and the beep lines."""
    return pathlib.Path(path).read_text(encoding="utf-8").split("\n")


@pytest.mark.parametrize("keys, text", [
    (["key Enter"], "c:\\qz"),                                 # the default is kept
    (["key End", "type \\new", "key Enter"], "c:\\qz\\new"),
    (["key End", "type    ", "key Enter"], "c:\\qz"),          # trailing blanks are removed
    (["key Del Del", "type d", "key Enter"], "d\\qz"),
    (["type a", "key Ins", "type bc", "key Enter"], "abc\\qz"),  # Ins: from insert to overwrite
])
def test_typed_text_comes_back_on_enter(tmp_path, keys, text):
    proc, results, _ = run_probe(tmp_path, keys + ["key Enter", "key Enter"])
    assert proc.returncode == 0, proc.stderr
    assert results["text"] == "0 " + text
    assert results["list"] == "0 ATI"


def test_esc_cancels_the_entry_box_and_the_list(tmp_path):
    proc, results, _ = run_probe(tmp_path, ["type xyz", "key Esc"])
    assert proc.returncode == 1, proc.stderr
    assert results["text"] == "-1 -"
    assert results["list"] == "-1 -"

    proc, results, _ = run_probe(tmp_path, ["key Enter", "key Down", "key Esc"])
    assert proc.returncode == 2, proc.stderr
    assert results["text"] == "0 c:\\qz"
    assert results["list"] == "-1 -"


@pytest.mark.parametrize("keys, index", [
    (["key Down Down", "key Enter"], 2),
    (["key Down Down Down Down Down Down", "key Up", "key Enter"], 5),  # scrolls past the 5 rows
    (["type ts", "key Enter"], 5),              # letters jump to the first item they begin
    (["type v", "type g", "key Enter"], 7),     # VESA, then VGA
    (["type vx", "type o", "key Enter"], 4),    # no item goes on with x: o starts afresh
    (["key Ctrl-S", "type ^G", "key Enter", "key Enter"], 3),  # the pattern prompt on the console
])
def test_list_takes_arrows_letters_and_patterns(tmp_path, keys, index):
    proc, results, _ = run_probe(tmp_path, ["key Enter"] + keys + ["key Enter"])
    assert proc.returncode == 0, proc.stderr
    assert results["list"] == "%d %s" % (index, ITEMS[index])


def test_dump_shows_title_frames_and_what_was_typed(tmp_path):
    proc, results, _ = run_probe(tmp_path, [
        "dump entry.txt", "key End", "type \\x", "dump typed.txt", "key Enter",
        "dump list.txt", "key Down", "key Enter", "dump final.txt", "key Enter"])
    assert proc.returncode == 0, proc.stderr

    entry = read_dump(tmp_path / "entry.txt")
    assert all(len(row) == 80 for row in entry[:25])
    assert entry[0][31:47] == "QZ Console Probe"
    assert entry[1][31:47] == "=" * 16
    # The double-framed window from column 3, row 4 to column 79, row 22.
    assert entry[3][2:79] == "╔" + "═" * 75 + "╗"
    assert entry[21][2:79] == "╚" + "═" * 75 + "╝"
    assert all(entry[row][2] == "║" and entry[row][78] == "║" for row in range(4, 21))
    assert entry[4][4:16] == "Probe window"
    # The entry box at column 10, row 8, 65 wide: its title over the top edge, the default inside.
    assert entry[7][9:23] == "┌QZ directory─"
    assert entry[7][76] == "┐"
    assert entry[8][9:16] == "│c:\\qz "
    assert entry[8][76] == "│"
    assert entry[9][9] == "└" and entry[9][76] == "┘"
    assert entry[24].startswith("Enter the directory ")
    assert entry[25] == "cursor 1 1 hidden"

    assert read_dump(tmp_path / "typed.txt")[8][9:18] == "│c:\\qz\\x "

    listed = read_dump(tmp_path / "list.txt")
    assert listed[11][19:42] == "┌" + "─" * 21 + "┐"
    assert [row[20:41].rstrip() for row in listed[12:17]] == ITEMS[:5]
    assert listed[17][19:42] == "└" + "─" * 21 + "┘"
    assert listed[24].startswith("Choose a video driver ")

    # Closing the list and the entry box put the window's inside back as it was.
    final = read_dump(tmp_path / "final.txt")
    assert final[5:21] == ["  ║" + " " * 75 + "║ "] * 16
    assert final[24].startswith("Done: press a key ")
    assert "beep 500 100" in final[25:]
    assert results["list"] == "1 CHIPS & TECHNOLOGIES"


def test_the_virtual_clock_waits_without_sleeping(tmp_path):
    proc, results, sleeps = run_probe(tmp_path, ["key Enter", "key Enter", "key Enter"], traced_calls=SLEEPING_CALLS)
    assert proc.returncode == 0, proc.stderr
    assert results["waited"] == "3"
    assert sleeps == []


def test_an_exhausted_script_ends_the_program(tmp_path):
    proc, _, _ = run_probe(tmp_path, ["key End"])
    assert proc.returncode == 124
    assert "qz: input script ended" in proc.stderr


# ---- the real terminal, in tmux -----------------------------------------------------------------

class Tmux(TerminalPane):
    """The probe on a real terminal, its report written to out.txt."""

    def __init__(self, workdir):
        super().__init__(workdir, "probe")
        self.workdir = workdir
        self.out = workdir / "out.txt"

    def start(self):
        env = "LANG=C.UTF-8 LC_ALL=C.UTF-8 QZ_CONSOLE=terminal"
        super().start("cd '%s' && env %s '%s' > out.txt 2> err.txt; echo rc=$? >> out.txt" % (self.workdir, env, PROBE))

    def result(self):
        """The probe's report, once it has ended (and its pane with it)."""
        self.wait_until_closed()
        return self.out.read_text()


@pytest.fixture
def terminal(tmp_path):
    if not shutil.which("tmux"):
        pytest.skip("tmux is not installed: the terminal console is not tried")
    t = Tmux(tmp_path)
    t.start()
    yield t
    t.stop()


def test_terminal_shows_the_frame_and_the_typed_text(terminal):
    terminal.wait_for("QZ directory")
    terminal.keys("End", "/abc")
    screen = terminal.wait_for("c:\\qz/abc").split("\n")
    assert screen[0][31:47] == "QZ Console Probe"
    assert screen[3][2:79] == "╔" + "═" * 75 + "╗"
    assert screen[7][9:23] == "┌QZ directory─"
    assert screen[8][9:20] == "│c:\\qz/abc "
    # White on blue, the DOS colours of the boxes (bright white may come as bold white).
    coloured = terminal.capture(escapes=True).split("\n")[3]
    assert "44m" in coloured and ("97m" in coloured or "1m" in coloured), coloured

    terminal.keys("Enter")
    terminal.wait_for("CHIPS & TECHNOLOGIES")
    highlighted = terminal.capture(escapes=True).split("\n")[12]
    assert "30m" in highlighted and "47m" in highlighted, highlighted  # the bar: black on grey
    # Ctrl-S reaches the list (the terminal's flow control is off) and asks for a pattern.
    terminal.keys("C-s")
    terminal.wait_for("Pattern?")
    terminal.literal("^C")
    terminal.keys("Enter")
    terminal.wait_for("Pattern?", gone=True)
    terminal.keys("Enter")
    terminal.wait_for("Done: press a key")
    terminal.keys("Enter")
    out = terminal.result()
    assert "text 0 c:\\qz/abc" in out
    assert "list 1 CHIPS & TECHNOLOGIES" in out
    waited = int(out.split("waited ")[1].split()[0])
    assert waited in (3, 4)  # three seconds on the real clock, read in whole seconds
    assert "rc=0" in out


def test_terminal_esc_and_backspace(terminal):
    terminal.wait_for("QZ directory")
    terminal.keys("End", "BSpace", "BSpace", "x")
    terminal.wait_for("c:\\x ")
    terminal.keys("Escape")
    out = terminal.result()
    assert "text -1 -" in out
    assert "rc=1" in out


def test_a_terminal_that_hangs_up_ends_the_program_with_code_1(tmp_path):
    # The probe runs on a pseudo-terminal that is not its controlling terminal, so closing the
    # other end is a hang-up the console sees, not a signal.
    import pty
    master, slave = pty.openpty()
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", QZ_CONSOLE="terminal", TERM="xterm")
    proc = subprocess.Popen([str(PROBE)], cwd=tmp_path, env=env, stdin=slave, stdout=slave,
                            stderr=subprocess.PIPE, text=True)
    os.close(slave)
    seen = b""
    try:
        while b"QZ directory" not in seen:
            seen += os.read(master, 4096)
    finally:
        os.close(master)
    _, err = proc.communicate(timeout=20)
    assert proc.returncode == 1, err
    assert err == "qz: the terminal has gone\n"
