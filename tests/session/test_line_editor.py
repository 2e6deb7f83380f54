"""The line editor at the command prompt: its editing keys, the field width, and the mouse."""


def command_line(qz, *script):
    session = qz(["key Esc", *script, "state state.json", "dump dump.txt"])
    return session.state()["command_line"], session.dump()[29]


def test_editing_keys_at_the_prompt(qz):
    text, row = command_line(qz, "type helo", "key Left", "type l", "key Home Del", "key End Backspace",
                             "key Ins", "key Home", "type E", "key Ins")
    assert text == "Ell"
    assert row.startswith(" command> Ell ")


def test_tab_moves_to_the_next_column_that_is_a_multiple_of_8(qz):
    # The text starts in column 11: after three characters the cursor is in column 14.
    text, row = command_line(qz, "type abc", "key Tab", "type x", "key Tab", "type y")
    assert text == "abc  x" + " " * 7 + "y"
    assert row[10:24] == "abc  x       y"


def test_the_command_line_holds_65_characters(qz):
    text, row = command_line(qz, "type " + "x" * 70)
    assert text == "x" * 65
    assert row[10:] == "x" * 65 + " " * 5


def test_right_at_the_end_appends_spaces(qz):
    text, _ = command_line(qz, "type ab", "key Right Right", "type c")
    assert text == "ab  c"


def test_a_right_click_acts_as_enter(qz):
    session = qz(["key Esc", "type unset backup", "rclick", "state state.json"])
    state = session.state()
    assert state["command_line"] == "" and state["options"]["backup"] == 0


def test_a_click_on_the_command_row_keeps_the_line(qz):
    text, _ = command_line(qz, "type abc", "click 120 470", "type d")
    assert text == "abcd"


def history_file(tmp_path):
    """The history of the session's user (the tests give each directory its own data directory)."""
    return tmp_path.parent / (tmp_path.name + ".data") / "qz" / "history"


def typed_lines(*lines):
    return [step for line in lines for step in ("type " + line, "key Enter")]


def test_up_and_down_walk_the_typed_commands_and_the_history_survives_a_restart(qz, tmp_path):
    walk = ["key Up", "state 1.json", "key Up", "state 2.json", "key Up", "state 3.json",
            "key Down", "state 4.json", "key Down", "state 5.json", "dump dump.txt"]
    session = qz(["key Esc", *typed_lines("set delay 5", "unset backup"), "type sc", *walk])
    seen = [session.state("%d.json" % n)["command_line"] for n in range(1, 6)]
    # The newest first, the oldest stays, and Down past the newest gives back what was typed.
    assert seen == ["unset backup", "set delay 5", "set delay 5", "unset backup", "sc"]
    assert session.dump()[29].startswith(" command> sc ")
    assert history_file(tmp_path).read_text() == "set delay 5\nunset backup\n"

    # A later run walks the same lines; it keeps the newest 100 of a longer file.
    history_file(tmp_path).write_text("".join("set delay %d\n" % n for n in range(150)) + "unset backup\n")
    session = qz(["key Esc", "key Up", "state 1.json", "key Up", "state 2.json", "key Down", "key Down",
                  *typed_lines("set stack")])
    assert [session.state(n)["command_line"] for n in ("1.json", "2.json")] == ["unset backup", "set delay 149"]
    kept = history_file(tmp_path).read_text().splitlines()
    assert len(kept) == 100 and kept[-2:] == ["unset backup", "set stack"] and kept[0] == "set delay 52"


def test_pgup_and_ctrl_r_search_the_history_for_what_was_typed(qz, tmp_path):
    earlier = typed_lines("set delay 5", "unset backup", "set stack")
    for search in ("key PgUp", "key 0x12"):
        session = qz(["key Esc", *earlier, "type set d", search, "state 1.json", "type x", "state 2.json",
                      "key Home", "type zz", "key End", search, "state 3.json"])
        assert session.state("1.json")["command_line"] == "set delay 5", search
        assert session.state("2.json")["command_line"] == "set delay 5x", search
        # Nothing in the history begins with "zz": the line stays as typed.
        assert session.state("3.json")["command_line"] == "zzset delay 5x", search


def test_a_recording_holds_the_commands_run_and_no_history_lines(qz, tmp_path):
    qz(["key Esc", *typed_lines("set delay 5", "unset backup")])
    qz(["key Esc", *typed_lines("record rec"), "key Up", "key Up", "key Down", "key Down", "key Down",
        *typed_lines("set stack"), "key Up", "key Enter", "key Alt-A", "key Down", "key Down", "key Enter",
        "state state.json"])
    assert (tmp_path / "rec.mac").read_bytes().decode().split("\r\n")[1:] == ["set stack", "set stack", "end", ""]
