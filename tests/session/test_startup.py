"""Start-up of qz.32: the argument check, the title box, the resource file and the file named
on the command line."""
import pytest

from conftest import MARKER, run_qz, write_native

# The start-up box at 640x480: rows 8..18, its title on row 10 (1-based).
BOX_TITLE_ROW = 9


def small_image(path, planes=1):
    write_native(path, [[[(x + y + p) % 200 for x in range(40)] for y in range(30)] for p in range(planes)])


def test_a_script_that_runs_out_ends_with_124(qz):
    session = qz(["type abc"])
    assert session.returncode == 124
    assert "qz: input script ended" in session.stderr


@pytest.mark.parametrize("argv0, marker", [
    ("QZ.32", MARKER),           # the name is compared with its letter case
    ("qz.32.old", MARKER),
    ("qz.3", MARKER),
    (None, "\x1bQ"),             # wrong first byte of the marker
    (None, "Q\x1a"),
    (None, ""),
])
def test_a_start_not_made_by_the_starter_exits_0_and_shows_nothing(tmp_path, argv0, marker):
    session = run_qz(tmp_path, ["dump dump.txt", "key Esc", "dump dump.txt"],
                     argv0=str(tmp_path / argv0) if argv0 else None, marker=marker)
    assert session.returncode == 0
    assert session.stderr == ""
    assert session.stdout == ""
    assert not (tmp_path / "dump.txt").exists()


def test_the_title_box_is_shown_only_without_a_start_file(qz, tmp_path):
    session = qz(["dump box.txt", "key Esc", "dump after.txt"])
    box = session.dump("box.txt")
    assert "Varnoke/QZ" in box[BOX_TITLE_ROW]
    assert "Varnoke/QZ" in box[1]                      # the title over the main frame
    assert "Varnoke/QZ" not in session.dump("after.txt")[BOX_TITLE_ROW]

    small_image(tmp_path / "moon.i")
    session = qz(["dump start.txt", "state state.json"], "moon.i")
    assert "Varnoke/QZ" not in session.dump("start.txt")[BOX_TITLE_ROW]
    assert [i["name"] for i in session.state()["images"]] == ["moon"]


def test_the_title_box_says_f1_for_help_and_f1_opens_it(qz):
    session = qz(["dump box.txt", "key F1", "dump help.txt", "key Esc", "dump after.txt"])
    assert any("F1 for help" in row for row in session.dump("box.txt")[BOX_TITLE_ROW:BOX_TITLE_ROW + 10])
    assert "CONTENTS" in "".join(session.dump("help.txt")[4:8]), "the help viewer's first page"
    after = session.dump("after.txt")
    assert "F1 for help" not in "".join(after) and "CONTENTS" not in "".join(after)


def test_the_main_screen_and_state_after_start(qz):
    session = qz(["key Esc", "dump dump.txt", "state state.json"])
    rows = session.dump()
    assert rows[0].startswith("  File  Show  Erase  Process")
    assert rows[29].startswith(" command> ")
    state = session.state()
    assert state["screen"] == {"width": 640, "height": 480, "text_columns": 80, "text_rows": 30}
    assert state["options"]["data_directory"] == "."
    assert state["command_line"] == "" and state["full_screen"] == 0 and state["gamma"] == 1.0
    assert state["undo"] is None and state["recording"] is None and state["macro_running"] == 0
    assert set(state) == {"screen", "images", "undo", "options", "palette_owner", "display_first",
                          "display_last", "gamma", "full_screen", "recording", "macro_running",
                          "command_line"}


def test_the_state_of_an_image_has_every_key(qz, tmp_path):
    small_image(tmp_path / "moon.i", planes=2)
    image = qz(["state state.json"], "moon.i").state()["images"][0]
    assert set(image) == {"name", "id", "parent_id", "path", "width", "height", "plane_count",
                          "current_plane", "min_value", "max_value", "palette_count", "is_fourier",
                          "has_frame_headers", "file_backed", "temporary", "needs_saving", "shown",
                          "own_palette", "window", "scroll"}
    assert (image["width"], image["height"], image["plane_count"], image["file_backed"]) == (40, 30, 2, 1)
    assert image["window"][:2] == [20, 45] and image["scroll"] == [0, 0]


def test_a_bad_memory_budget_still_starts(qz, tmp_path):
    session = run_qz(tmp_path, ["key Esc", "state state.json"], budget="lots")
    assert session.returncode == 124
    assert session.state()["images"] == []


# ---- the file named on the command line and the resource file (run as macros) ----------------

def macro(path, *lines):
    path.write_bytes("".join(line + "\r\n" for line in lines).encode())


@pytest.mark.parametrize("files, arg", [
    ({"demo.mac": "unset backup"}, "demo"),            # no extension: demo.mac
    ({"demo.MAC": "unset backup"}, "demo.MAC"),        # that very file
    ({"photo.mac": "unset backup", "photo": "not a macro"}, "photo"),
])
def test_a_start_file_without_extension_or_ending_in_mac_runs_as_a_macro(qz, tmp_path, files, arg):
    for name, text in files.items():
        macro(tmp_path / name, text)
    state = qz(["state state.json"], arg).state()
    assert state["options"]["backup"] == 0
    assert state["macro_running"] == 0


def test_a_start_file_with_another_extension_is_opened(qz, tmp_path):
    from PIL import Image
    im = Image.new("P", (32, 24))
    im.putpalette([v for c in range(256) for v in (c, c, c)])
    im.putdata([x % 16 for x in range(32 * 24)])
    im.save(tmp_path / "photo.gif")
    images = qz(["state state.json"], "photo.gif").state()["images"]
    assert [(i["name"], i["width"], i["height"]) for i in images] == [("photo", 32, 24)]


def test_qz_rc_runs_at_start_up(qz, tmp_path):
    macro(tmp_path / "qz.rc", "unset backup")
    state = qz(["key Esc", "state state.json"]).state()
    assert state["options"]["backup"] == 0
