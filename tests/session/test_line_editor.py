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
