"""The option forms of the Options menu: what they apply and record."""
from conftest import run_qz


def typed(*lines):
    out = []
    for line in lines:
        out += ["type " + line, "key Enter"]
    return out


def recorded_lines(path):
    return path.read_bytes().decode().split("\r\n")[1:]


def test_movie_form_left_as_shown_keeps_a_delay_wider_than_its_field(tmp_path):
    # The Delay field is four cells wide and shows 1234 of 12345; leaving the form must not
    # cut the option to what fitted on the screen.
    script = ["key Esc"] + typed("record r", "set delay 12345")
    script += ["key Alt-O", "key m", "dump form.txt", "key Esc", "state a.json"]
    script += typed("record other")
    session = run_qz(tmp_path, script)
    assert "1234" in "\n".join(session.dump("form.txt"))
    assert session.state("a.json")["options"]["delay"] == 12345
    assert recorded_lines(tmp_path / "r.mac") == ["set delay 12345", "end", ""]


def test_movie_form_applies_a_retyped_delay_and_records_it(tmp_path):
    script = ["key Esc"] + typed("record r", "set delay 12345")
    script += ["key Alt-O", "key m", "key Down", "key Del", "key Del", "key Del", "key Del", "type 7",
               "key Esc", "state a.json"]
    script += typed("record other")
    session = run_qz(tmp_path, script)
    assert session.state("a.json")["options"]["delay"] == 7
    assert recorded_lines(tmp_path / "r.mac") == ["set delay 12345", "set delay 7", "end", ""]
