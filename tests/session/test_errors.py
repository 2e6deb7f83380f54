"""The error box, the recovery point after fatal errors, and errors inside macros."""
import random

from conftest import write_native


def box_rows(dump):
    """The three text rows of the error box at 640x480 (rows 13, 15 and 17), stripped."""
    return [dump[i].strip() for i in (11, 13, 15)]


def truncated_gif(path):
    from PIL import Image
    rng = random.Random(1)
    im = Image.new("P", (64, 64))
    im.putpalette([v for c in range(256) for v in (c, c, c)])
    im.putdata([rng.randrange(256) for _ in range(64 * 64)])
    im.save(path)
    data = path.read_bytes()
    path.write_bytes(data[:len(data) // 2])


def test_an_error_names_the_file_in_lower_case_without_its_directory(qz):
    session = qz(["dump box.txt", "key Esc", "dump after.txt", "state state.json"], "C:/No/Such/Dir/Missing.GIF")
    assert box_rows(session.dump("box.txt")) == ["ERROR!", "can't open missing.gif", "[press any key]"]
    assert "ERROR!" not in "\n".join(session.dump("after.txt"))
    assert session.state()["images"] == []


def test_an_unknown_command_is_reported_and_the_line_emptied(qz):
    session = qz(["key Esc", "type frobnicate 1", "key Enter", "dump box.txt", "key Esc", "state state.json"])
    assert box_rows(session.dump("box.txt"))[1] == "frobnicate: unknown command"
    assert session.state()["command_line"] == ""


def test_a_click_also_closes_the_error_box(qz):
    session = qz(["key Esc", "type frobnicate", "key Enter", "click 5 5", "type abc", "state state.json"])
    assert session.state()["command_line"] == "abc"


def test_a_fatal_error_returns_to_the_main_loop_with_an_empty_line(qz, tmp_path):
    truncated_gif(tmp_path / "bad.gif")
    write_native(tmp_path / "moon.i", [[[1, 2], [3, 4]]])
    session = qz(["key Esc", "type open moon.i", "key Enter", "type open bad.gif", "key Enter",
                  "dump box.txt", "key Esc", "state state.json", "type unset backup", "key Enter",
                  "state later.json"])
    assert box_rows(session.dump("box.txt"))[1] == "unexpected end of file"
    state = session.state()
    assert state["command_line"] == ""
    assert [i["name"] for i in state["images"]] == ["moon"]  # images already open stay
    assert sorted(p.name for p in tmp_path.glob("*.i")) == ["moon.i"]  # no temporary file left
    assert session.state("later.json")["options"]["backup"] == 0  # the loop goes on


def test_a_fatal_error_at_start_up_still_reaches_the_main_loop(qz, tmp_path):
    truncated_gif(tmp_path / "bad.gif")
    session = qz(["dump box.txt", "key Esc", "type abc", "state state.json"], "bad.gif")
    assert box_rows(session.dump("box.txt"))[1] == "unexpected end of file"
    assert session.state()["command_line"] == "abc"


def macro(path, *lines):
    path.write_bytes("".join(line + "\r\n" for line in lines).encode())


def test_an_error_in_a_macro_names_the_line_and_the_macro_goes_on(qz, tmp_path):
    macro(tmp_path / "demo.mac", "set stack", "frobnicate", "unset backup")
    session = qz(["dump box.txt", "key Esc", "state state.json"], "demo.mac")
    assert box_rows(session.dump("box.txt"))[1] == "frobnicate: unknown command in line 2"
    state = session.state()
    assert state["options"]["backup"] == 0 and state["macro_running"] == 0


def test_a_fatal_error_ends_the_macro(qz, tmp_path):
    truncated_gif(tmp_path / "bad.gif")
    macro(tmp_path / "demo.mac", "open bad.gif", "unset backup")
    session = qz(["dump box.txt", "key Esc", "state state.json"], "demo.mac")
    assert box_rows(session.dump("box.txt"))[1] == "unexpected end of file in line 1"
    state = session.state()
    assert state["options"]["backup"] == 1
    assert state["macro_running"] == 0 and state["command_line"] == ""
