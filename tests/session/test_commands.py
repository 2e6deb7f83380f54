"""The command interpreter through typed commands: abbreviations, argument errors, set/unset and
the frame commands."""
import re
import stat

import pytest

from conftest import run_qz, screen_text, typed, write_native


def commands(*lines):
    """Script lines that type each command and press Enter; the first key closes the title box."""
    out = ["key Esc"]
    for line in lines:
        out += [line] if line.split(" ")[0] in ("state", "dump", "key") else ["type " + line, "key Enter"]
    return out


def error_after(tmp_path, line, setup=(), args=()):
    """The text of the screen while the error box of `line` waits, or '' when none appears."""
    script = commands(*setup) if not args else [l for s in setup for l in ("type " + s, "key Enter")]
    script += ["type " + line, "key Enter", "dump dump.txt", "key Esc"]
    session = run_qz(tmp_path, script, args)
    text = screen_text(session)
    return text if "ERROR!" in text else ""


@pytest.mark.parametrize("line, message", [
    ("s", "s: unknown command"),
    ("x", "x: unknown command"),
    ("frobnicate", "frobnicate: unknown command"),
    ("opens", "opens: unknown command"),   # longer than the command word
    ("pa a b c", "syntax error"),          # pa is paste: three names are no form of paste
    ("scale 1 2 1", "syntax error"),
    ("scale 1 2", "syntax error"),
    ("SCALE 1 2 1 2 NOPE", "nope: no such image"),
    ("cut a b", "syntax error"),
    ("zoom a b c", "syntax error"),
    ("aline a b c", "syntax error"),
    ("insert a b c d", "syntax error"),
    ("delete a b c", "syntax error"),
    ("set delay", "syntax error"),
    ("set gamma", "syntax error"),
    ("set stak", "stak: no such option"),
    ("set s", "s: no such option"),
    ("unset delay", "delay: no such option"),
    ("pal nope", "nope: no such image"),
    ("save as nope", "nope: no such image"),
])
def test_command_errors_are_reported_in_the_error_box(tmp_path, line, message):
    text = error_after(tmp_path, line)
    assert message in text, text


@pytest.mark.parametrize("line, usage", [
    ("pa a b c", "usage: paste [what into [x y [mode]]]"),   # an abbreviation names its command's usage
    ("scale 1 2", "usage: scale [xn xd yn yd] [img...]"),
    ("cut a b", "usage: cut [img [x1 y1 x2 y2]]"),
    ("set delay", "usage: set [option...] [delay n] [gamma x]"),
])
def test_a_syntax_error_shows_the_usage_line_of_its_command(tmp_path, line, usage):
    text = error_after(tmp_path, line)
    assert "syntax error" in text and usage in text, text


def test_image_names_are_found_after_lower_casing(tmp_path):
    write_native(tmp_path / "img.i", [[[1, 2], [3, 4]]])
    # The image is found: no error box while the (not yet built) scale runs.
    assert error_after(tmp_path, "SCALE 1 2 1 2 IMG", args=["img.i"]) == ""
    assert "img2: no such image" in error_after(tmp_path, "scale 1 2 1 2 img img2", args=["img.i"])


def test_abbreviations_reach_their_commands(tmp_path):
    write_native(tmp_path / "img.i", [[[1, 2], [3, 4]]])
    script = []
    for line in ["erase img", "sh img", "state s1.json",     # sh is show
                 "erase img", "pal img", "state s2.json",    # pal is pal, not paste
                 "un backup", "state s3.json",               # un is unset
                 "unf", "dump d4.txt", "state s4.json",      # unf is unfullscreen, not unset
                 "un", "dump d5.txt", "key Esc",             # unset alone opens the Options menu
                 "fullscreen", "state s6.json"]:
        script += [line] if line.split(" ")[0] in ("state", "dump", "key") else ["type " + line, "key Enter"]
    session = run_qz(tmp_path, script, ["img.i"])
    assert session.state("s1.json")["images"][0]["shown"] == 1
    assert session.state("s2.json")["images"][0]["shown"] == 1
    assert session.state("s3.json")["options"]["backup"] == 0
    assert "Processing" not in screen_text(session, "d4.txt")
    assert "ERROR!" not in screen_text(session, "d4.txt")
    assert "Processing" in screen_text(session, "d5.txt")
    assert session.state("s6.json")["full_screen"] == 1


def test_she_runs_the_shell(tmp_path):
    log = tmp_path / "shell.log"
    shell = tmp_path / "shell.sh"
    shell.write_text("#!/bin/sh\necho \"shell $#\" >> %s\n" % log)
    shell.chmod(shell.stat().st_mode | stat.S_IEXEC)
    run_qz(tmp_path, commands("she", "sh"), env={"COMSPEC": str(shell)})
    assert log.read_text() == "shell 0\n"   # sh (show) did not run it a second time


def test_set_and_unset_options(tmp_path):
    session = run_qz(tmp_path, commands(
        "unset backup", "set stack delay 5 backup", "state a.json",
        "set quality 150", "state b.json",
        "set quality 80 stack", "unset stack", "state c.json",
        "set gamma 2.5", "set gamma 5", "state d.json",
        "set gamma 0", "set gamma -1", "state e.json",
    ) + [])
    a = session.state("a.json")["options"]
    assert (a["stack"], a["delay"], a["backup"]) == (1, 5, 1)
    assert session.state("b.json")["options"]["quality"] == 75
    c = session.state("c.json")["options"]
    assert (c["quality"], c["stack"]) == (80, 0)
    d = session.state("d.json")
    assert d["options"]["gamma"] == 2.5 and d["gamma"] == 2.5
    assert session.state("e.json")["options"]["gamma"] == 2.5


def test_set_stops_at_an_unknown_keyword_and_unset_goes_on(tmp_path):
    script = commands("unset backup", "set stak backup") + ["key Esc", "state a.json"]
    script += ["type unset stak backup", "key Enter", "key Esc", "state b.json"]
    session = run_qz(tmp_path, script)
    assert session.state("a.json")["options"]["backup"] == 0   # set ended at stak
    script = commands("set stack") + ["type unset stak stack", "key Enter", "key Esc", "state b.json"]
    session = run_qz(tmp_path, script)
    assert session.state("b.json")["options"]["stack"] == 0    # unset went on after stak


def test_set_directory_changes_where_bare_names_are_found(tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    write_native(data / "moon.i", [[[5, 6]]])
    session = run_qz(tmp_path, commands("set directory data", "open moon.i", "state a.json", "set dir",
                                        "state b.json"))
    a = session.state("a.json")
    assert a["options"]["data_directory"] == "data"
    assert [i["name"] for i in a["images"]] == ["moon"]
    assert session.state("b.json")["options"]["data_directory"] == ""


def test_goto_next_and_previous_move_through_a_stack(tmp_path):
    planes = [[[p, p], [p, p]] for p in range(4)]
    write_native(tmp_path / "st.i", planes)
    steps = ["goto +0", "goto 0", "goto 3", "next", "next", "previous", "goto -2", "goto -9",
             "goto 9", "goto +1 st", "goto", "next nope st"]
    script = []
    for k, line in enumerate(steps):
        script += ["type " + line, "key Enter", "state s%d.json" % k]
    session = run_qz(tmp_path, script, ["st.i"])
    planes_seen = [session.state("s%d.json" % k)["images"][0]["current_plane"] for k in range(len(steps))]
    assert planes_seen == [1, 0, 2, 3, 3, 2, 0, 0, 0, 1, 0, 1]


def test_quoted_file_name_with_a_space_opens(tmp_path):
    write_native(tmp_path / "my img.i", [[[1, 2, 3]]])
    write_native(tmp_path / "b.i", [[[1]]])
    session = run_qz(tmp_path, commands('open "my img.i" b.i', "state s.json"))
    assert [i["name"] for i in session.state("s.json")["images"]] == ["my img", "b"]


def test_quit_command_ends_the_program(tmp_path):
    session = run_qz(tmp_path, commands("quit"))
    assert session.returncode == 0


def test_save_options_writes_the_resource_file(tmp_path):
    session = run_qz(tmp_path, commands("set stack gamma 1.25 delay 7 quality 50 continuous", "unset backup",
                                        "key Alt-O", "key s", "state s.json"))
    assert session.state("s.json")["options"]["quality"] == 50
    data = (tmp_path / "qz.rc").read_bytes()
    header, rest = data.split(b"\r\n", 1)
    assert re.fullmatch(rb"# qz\.rc  \(QZ resource\)  created:   (\d|1[0-2]):\d\d[ap] \d{1,2}\.\d\d\.\d{4}", header)
    assert rest == (
        b"set stack\r\nunset backup\r\nunset coordinates\r\nset gamma 1.2\r\nunset keywait\r\n"
        b"unset playbackwards\r\nset continuous\r\nunset fullscreen\r\nset delay 7\r\nset directory .\r\n")


def test_other_options_form_applies_what_was_typed(tmp_path):
    # Fields: coordinates, palette bar, gamma, JPEG quality; the form is left with Esc.
    session = run_qz(tmp_path, ["key Esc", "key Alt-O", "key o", "dump form.txt", "type yy2.5", "key Enter",
                                "type 120", "key Esc", "state a.json",
                                "key Alt-O", "key o", "type nn9.0", "key Esc", "state b.json"])
    text = screen_text(session, "form.txt")
    assert "Other Options" in text and "gamma correction" in text and "1.0" in text
    a = session.state("a.json")["options"]
    assert (a["coordinates"], a["palette_bar"], a["gamma"], a["quality"]) == (1, 1, 2.5, 75)
    b = session.state("b.json")["options"]
    assert (b["coordinates"], b["palette_bar"], b["gamma"]) == (0, 0, 2.5)   # 9.0 is out of range


def test_movie_and_processing_forms(tmp_path):
    session = run_qz(tmp_path, ["key Esc", "key Alt-O", "key m", "type y", "type 42  ", "type yyy",
                                "key Esc", "key Alt-O", "key p", "type yn", "key Esc", "state s.json"])
    o = session.state("s.json")["options"]
    assert (o["keywait"], o["delay"], o["playbackwards"], o["continuous"], o["fullscreen"]) == (1, 42, 1, 1, 1)
    assert (o["stack"], o["backup"]) == (1, 0)


def test_directory_box_sets_the_data_directory(tmp_path):
    session = run_qz(tmp_path, ["key Esc", "key Alt-O", "key d", "dump box.txt", "key Del", "type sub",
                                "key Enter", "state a.json"])
    assert "Data Directory" in screen_text(session, "box.txt")
    assert session.state("a.json")["options"]["data_directory"] == "sub"


def test_set_unset_and_goto_record_their_lines(tmp_path):
    write_native(tmp_path / "st.i", [[[p]] for p in range(3)])
    script = commands("record r", "set stack delay 5 backup", "set gamma 5", "set gamma 2.5", "set quality 150",
                      "set quality", "unset stak keywait") + ["key Esc"]
    script += commands("set dir .", "goto +1", "goto -1 st nope", "goto", "next", "previous", "record other")[1:]
    run_qz(tmp_path, script, ["st.i"])
    lines = (tmp_path / "r.mac").read_bytes().decode().split("\r\n")[1:]
    assert lines == ["set stack", "set delay 5", "set backup", "set gamma 1.0", "set gamma 2.5", "set quality 75",
                     "unset keywait", "set dir .", "set directory .", "goto +1", "goto -1 st", "end", ""]


def test_huge_frame_steps_go_nowhere_without_overflow(tmp_path):
    # In the sanitized tree the program stops at any signed overflow.
    from conftest import QZ32, headless_env, MARKER
    import subprocess
    write_native(tmp_path / "st.i", [[[p]] for p in range(3)])
    steps = ["next", "goto +2147483647", "goto -2147483648", "goto 99999999999", "goto +99999999999999999999"]
    script = tmp_path / "script.txt"
    script.write_text("".join("type %s\nkey Enter\nstate s%d.json\n" % (line, k) for k, line in enumerate(steps)))
    proc = subprocess.run([str(QZ32), MARKER + "qz", str(64 << 20), "st.i"], cwd=tmp_path,
                          env=headless_env(tmp_path, script, {"UBSAN_OPTIONS": "halt_on_error=1"}),
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 124, proc.stderr[-2000:]
    assert "runtime error" not in proc.stderr
    import json
    planes = [json.loads((tmp_path / ("s%d.json" % k)).read_text())["images"][0]["current_plane"]
              for k in range(len(steps))]
    assert planes == [1, 1, 1, 1, 1]
