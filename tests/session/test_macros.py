"""Macros in headless sessions: the control language, the built-ins, errors and fatal errors
inside a run, nesting, Esc, and recording."""
import re

import pytest

from conftest import ROOT, write_native


def macro(path, *lines):
    path.write_bytes("".join(line + "\r\n" for line in lines).encode())


def box_message(dump):
    """The message row of the error box at 640x480."""
    return dump[13].strip()


def options_after(qz, tmp_path, *lines, script=()):
    macro(tmp_path / "demo.mac", *lines)
    session = qz([*script, "state state.json"], "demo.mac")
    state = session.state()
    assert state["macro_running"] == 0
    return state["options"]


def test_a_macro_of_set_lines_changes_the_options(qz, tmp_path):
    options = options_after(qz, tmp_path,
                            "# options for the demo",
                            "set stack delay 5",
                            "",
                            "unset backup,keywait",      # commas separate words
                            "sleep 2",
                            "SET CONTINUOUS")
    assert (options["stack"], options["delay"], options["backup"], options["continuous"]) == (1, 5, 0, 1)


def test_if_else_fi_and_a_counted_loop(qz, tmp_path):
    options = options_after(
        qz, tmp_path,
        "n = 0",
        "loop 3",
        "n = n + 1",
        "if n = 2",
        "set delay 20",      # only in the second pass
        "fi",
        "pool",
        "if n = 3",
        "set stack",
        "else",
        "set keywait",
        "fi",
        "if n >= 4",
        "unset backup",
        "else",
        "set continuous",
        "fi",
        "m = 0",
        "loop 2.9",          # cut toward zero: two passes
        "m = m + 1",
        "pool",
        "if m != 2",
        "set playbackwards",
        "fi")
    assert options["delay"] == 20
    assert (options["stack"], options["keywait"]) == (1, 0)
    assert (options["backup"], options["continuous"]) == (1, 1)
    assert options["playbackwards"] == 0


def test_string_variables_compare_as_text_and_substitute_into_commands(qz, tmp_path):
    options = options_after(
        qz, tmp_path,
        "$a = hello world",
        "if $a = hello",      # the value is "hello world": false
        "set stack",
        "fi",
        "$v = 9",
        "if $v < 10",         # texts: "9" is not less than "10"
        "set keywait",
        "fi",
        "if 9 < 10",          # numbers
        "set continuous",
        "fi",
        "if $undefined != x",  # an undefined variable makes every test false
        "set playbackwards",
        "fi",
        "$opt = fullscreen",
        "set $opt",
        "$n = 3",
        "k = 0",
        "loop $n",
        "k = k + 1",
        "pool",
        "if k = 3",
        "set delay 33",
        "fi")
    assert (options["stack"], options["keywait"], options["continuous"]) == (0, 0, 1)
    assert options["playbackwards"] == 0
    assert options["fullscreen"] == 1
    assert options["delay"] == 33


def test_end_stops_the_run_and_an_else_without_if_skips(qz, tmp_path):
    options = options_after(qz, tmp_path,
                            "else",
                            "set stack",          # skipped up to the fi
                            "if 1 = 2",
                            "set keywait",
                            "fi",                 # an if inside a skipped part does not nest
                            "set continuous",
                            "end",
                            "set delay 4")
    assert (options["stack"], options["keywait"], options["continuous"], options["delay"]) == (0, 0, 1, 0)


def test_an_error_names_its_table_line_and_the_run_goes_on(qz, tmp_path):
    # The first file line is longer than 127 characters: it is refused whole, none of it runs.
    long_line = "set " + "x" * 123 + "unset stack"
    macro(tmp_path / "demo.mac", long_line, "set stack", "$cmd", "pool", "unset backup")
    session = qz(["dump box1.txt", "key Esc", "dump box2.txt", "key Esc", "dump box3.txt", "key Esc",
                  "state state.json"], "demo.mac")
    assert box_message(session.dump("box1.txt")) == "line too long in line 1"
    assert box_message(session.dump("box2.txt")) == "$cmd: unknown command in line 3"  # one word: no substitution
    assert box_message(session.dump("box3.txt")) == "syntax error in line 4"           # pool without loop
    assert any("usage: loop n ... pool" in row for row in session.dump("box3.txt"))
    state = session.state()
    assert (state["options"]["stack"], state["options"]["backup"]) == (1, 0)
    assert state["macro_running"] == 0


def test_a_fatal_error_in_a_nested_macro_ends_the_whole_run(qz, tmp_path):
    (tmp_path / "bad.jpg").write_bytes(b"this is not a JPEG file\n")
    macro(tmp_path / "outer.mac", "execute inner", "set stack")
    macro(tmp_path / "inner.mac", "set keywait", "open bad.jpg", "unset backup")
    session = qz(["dump box.txt", "key Esc", "state state.json", "type abc", "state later.json"], "outer.mac")
    assert box_message(session.dump("box.txt")) == "error decompressing bad.jpg in line 2"
    state = session.state()
    assert state["macro_running"] == 0 and state["command_line"] == ""
    assert (state["options"]["keywait"], state["options"]["backup"], state["options"]["stack"]) == (1, 1, 0)
    assert state["images"] == []
    assert session.state("later.json")["command_line"] == "abc"  # the prompt works on


def test_an_executed_macro_runs_to_its_end_and_the_first_one_stops(qz, tmp_path):
    macro(tmp_path / "other.mac", "set keywait", "end", "set delay 3")
    options = options_after(qz, tmp_path, "set stack", "execute other", "unset backup")
    assert (options["stack"], options["keywait"], options["delay"], options["backup"]) == (1, 1, 0, 1)


def test_execute_with_the_extension_runs_that_file_without_a_second_one(qz, tmp_path):
    # "execute inner.mac" runs inner.mac, not inner.mac.mac (which would not be found); a name
    # without it gets ".mac".
    macro(tmp_path / "inner.mac", "set keywait")
    macro(tmp_path / "plain.mac", "set playbackwards")
    for line, option in [("execute inner.mac", "keywait"), ("execute plain", "playbackwards")]:
        options = options_after(qz, tmp_path, line)
        assert options[option] == 1, line


def test_a_macro_executing_itself_is_stopped_at_the_nesting_limit(qz, tmp_path):
    macro(tmp_path / "self.mac", "execute self", "set delay 9")
    session = qz(["dump box.txt", "key Esc", "state state.json"], "self.mac")
    assert box_message(session.dump("box.txt")) == "out of memory in line 1"
    state = session.state()
    assert state["macro_running"] == 0 and state["options"]["delay"] == 9


def test_esc_asks_and_stops_an_endless_loop(qz, tmp_path):
    macro(tmp_path / "demo.mac", "n = 0", "loop 0", "n = n + 1", "pool", "set stack")
    session = qz(["busy 200 key Esc", "dump ask.txt", "key y", "state state.json"], "demo.mac", timeout=30)
    assert "Stop macro execution?" in "\n".join(session.dump("ask.txt"))
    state = session.state()
    assert state["macro_running"] == 0 and state["options"]["stack"] == 0


def test_echo_joins_its_words_and_waits_for_a_key(qz, tmp_path):
    macro(tmp_path / "demo.mac", "echo hello world", "echo 'hello world'", "set stack")
    session = qz(["dump one.txt", "key x", "dump two.txt", "key x", "state state.json"], "demo.mac")
    assert any(line.strip() == "helloworld" for line in session.dump("one.txt"))
    assert any(line.strip() == "hello world" for line in session.dump("two.txt"))
    assert session.state()["options"]["stack"] == 1


def test_ask_fills_a_string_variable_and_getkey_gives_ret(qz, tmp_path):
    macro(tmp_path / "demo.mac",
          "ask $what option to set",
          "set $what",
          "getkey",
          "if ret = 121",        # the key y
          "set keywait",
          "fi",
          "ask $other never mind",
          "if $other = x",
          "set continuous",
          "fi")
    session = qz(["dump prompt.txt", "type stack", "key Enter", "key y", "key Esc", "state state.json"],
                 "demo.mac")
    assert "optiontoset" in "\n".join(session.dump("prompt.txt"))
    options = session.state()["options"]
    assert (options["stack"], options["keywait"], options["continuous"]) == (1, 1, 0)


def crlf_lines(path):
    data = path.read_bytes()
    assert data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b"")
    return data.decode().split("\r\n")[:-1]


HEADER = re.compile(r"# rec\.mac  \(QZ macro\)  created:   ([1-9]|1[0-2]|0):\d\d[ap] \d{1,2}\.\d\d\.\d{4}$")


@pytest.mark.parametrize("start", [
    ["key Alt-A", "key r", "type rec", "key Enter"],      # the Macro menu's Record
    ["type record rec", "key Enter"],                     # the record command
])
@pytest.mark.parametrize("ending", [
    ["key Alt-A", "key Down", "key Down", "key Enter"],   # the Macro menu's End Record
    ["key Alt-A", "key r", "key Esc"],                    # a new recording, then cancelled
])
def test_recording_writes_the_header_the_typed_lines_and_end(qz, tmp_path, start, ending):
    session = qz(["key Esc", *start,
                  "type set stack", "key Enter", "state during.json", *ending, "state state.json"])
    assert session.state("during.json")["recording"] == "rec.mac"
    assert session.state()["recording"] is None
    lines = crlf_lines(tmp_path / "rec.mac")
    assert HEADER.match(lines[0]), lines[0]
    assert lines[1:] == ["set stack", "end"]


def test_a_recording_open_at_exit_keeps_its_lines_without_end(qz, tmp_path):
    session = qz(["key Esc", "key Alt-A", "key r", "type rec", "key Enter", "type unset backup", "key Enter",
                  "type set delay 7", "key Enter", "state state.json", "key Alt-X"])
    assert session.returncode == 0
    assert session.state()["recording"] == "rec.mac"
    assert crlf_lines(tmp_path / "rec.mac")[1:] == ["unset backup", "set delay 7"]


def test_a_recording_is_whole_or_nothing(qz, tmp_path):
    # The macro is put in place when the recording ends: while it runs, and when the program
    # is killed before it ends (as the end of the input script ends it), the earlier macro of
    # that name is there as it was, never a part of the new one.
    old = b"# old\r\nset stack\r\nend\r\n"
    (tmp_path / "rec.mac").write_bytes(old)
    session = qz(["key Esc", "type record rec", "key Enter", "type unset backup", "key Enter",
                  "type run cp rec.mac during.mac", "key Enter", "state state.json"])
    assert session.returncode == 124
    assert session.state()["recording"] == "rec.mac"
    assert (tmp_path / "during.mac").read_bytes() == old
    assert (tmp_path / "rec.mac").read_bytes() == old


@pytest.mark.parametrize("tail, code, message", [
    ([], 124, "qz: input script ended"),                                 # at the prompt
    (["key Alt-A"], 124, "qz: input script ended"),                      # inside a menu
    (["dump missing/dump.txt"], 2, "line 6: cannot write missing/dump.txt"),  # a line it cannot do
])
def test_a_run_ended_by_its_input_drops_the_recording_and_its_temporary(qz, tmp_path, tail, code, message):
    old = b"# old\r\nset stack\r\nend\r\n"
    (tmp_path / "first.mac").write_bytes(old)
    session = qz(["key Esc", "type record first", "key Enter", "type unset backup", "key Enter", *tail])
    assert session.returncode == code, session.stderr
    assert message in session.stderr
    assert (tmp_path / "first.mac").read_bytes() == old
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith(".qz-")) == []


def test_a_recorded_macro_runs_back(qz, tmp_path):
    qz(["key Esc", "key Alt-A", "key r", "type again", "key Enter", "type set stack keywait", "key Enter",
        "key Alt-A", "key Down", "key Down", "key Enter", "state state.json"])
    options = qz(["state state.json"], "again.mac").state()["options"]
    assert (options["stack"], options["keywait"]) == (1, 1)


def test_a_string_value_holding_spaces_reaches_the_command_as_separate_words(qz, tmp_path):
    # A value the macro assigned splits again into words; a quoted text stays one word, as it
    # does at the prompt ("con play" is no option), and an empty word is none.
    macro(tmp_path / "demo.mac", "$opts = stack keywait", "set $opts", "set 'con play'",
          'unset "" backup')
    session = qz(["dump box.txt", "key Esc", "state state.json"], "demo.mac")
    assert box_message(session.dump("box.txt")) == "con play: no such option in line 3"
    options = session.state()["options"]
    assert (options["stack"], options["keywait"]) == (1, 1)
    assert (options["continuous"], options["playbackwards"], options["backup"]) == (0, 0, 0)


def test_sleep_waits_out_its_seconds_without_looking_at_the_keyboard(qz, tmp_path):
    # Esc is noticed only between lines, so the lines after the pause still run.
    options = options_after(qz, tmp_path, "sleep 1", "set stack", "sleep 1", "set keywait",
                            script=["busy 50 key Esc"])
    assert (options["stack"], options["keywait"]) == (1, 1)


def test_the_recording_header_carries_the_time_of_the_session_clock(qz, tmp_path):
    # The sessions' clock starts at 2026-01-02 03:04:05 (tests/conftest.py), a morning hour.
    qz(["key Esc", "type record rec", "key Enter", "key Alt-A", "key Down", "key Down", "key Enter",
        "state state.json"])
    assert crlf_lines(tmp_path / "rec.mac")[0] == "# rec.mac  (QZ macro)  created:   3:04a 1.02.2026"



@pytest.mark.parametrize("answer, kept", [("n", True), ("y", False)])
def test_recording_into_an_existing_file_that_is_no_macro_asks_first(qz, tmp_path, answer, kept):
    write_native(tmp_path / "photo.i", [[[1, 2], [3, 4]]])
    before = (tmp_path / "photo.i").read_bytes()
    session = qz(["key Esc", "type record photo.i", "key Enter", "dump ask.txt", "key " + answer,
                  "state state.json", "key Alt-X"])
    assert "photo.i exists.  overwrite?" in "\n".join(session.dump("ask.txt"))
    assert ((tmp_path / "photo.i").read_bytes() == before) == kept
    assert session.state()["recording"] == (None if kept else "photo.i")


def test_recording_again_into_a_macro_replaces_it_without_asking(qz, tmp_path):
    (tmp_path / "rec.mac").write_text("# old\r\nset stack\r\nend\r\n")
    session = qz(["key Esc", "type record rec", "key Enter", "state state.json", "key Alt-X"])
    assert session.state()["recording"] == "rec.mac"
    assert crlf_lines(tmp_path / "rec.mac")[1:] == []


def test_every_text_of_the_tour_fits_whole_on_the_status_line(qz, tmp_path):
    texts = [m.group(1) for m in re.finditer(r'^echo "(.*)"\r?$', (ROOT / "data" / "demo.mac").read_text(), re.M)]
    assert texts, "the tour has its texts"
    macro(tmp_path / "texts.mac", *('echo "%s"' % t for t in texts))
    script = [step for n in range(len(texts)) for step in ("dump %d.txt" % n, "key Space")]
    session = qz(script + ["state state.json"], "texts.mac")
    for n, text in enumerate(texts):
        assert any(text in row for row in session.dump("%d.txt" % n)), text
