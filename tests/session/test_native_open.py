"""Opening native image files at start-up: the table holds the image, and bad files are refused
with their message while the session goes on."""
from conftest import native_bytes, run_qz, write_native


def test_native_file_named_on_the_command_line_is_open(tmp_path):
    plane = [[(x * 7 + y) % 200 for x in range(30)] for y in range(20)]
    write_native(tmp_path / "moon.i", [plane, plane, plane], frame_headers=True)
    session = run_qz(tmp_path, ["state state.json"], ["moon.i"])
    state = session.state()
    images = state["images"]
    assert [image["name"] for image in images] == ["moon"], session.stderr
    moon = images[0]
    assert (moon["width"], moon["height"], moon["plane_count"]) == (30, 20, 3)
    assert moon["current_plane"] == 0
    assert moon["has_frame_headers"] == 1
    assert moon["file_backed"] == 1 and moon["temporary"] == 0


def test_bad_native_files_are_refused_with_their_message(tmp_path):
    good = native_bytes([[[1, 2], [3, 4]]])
    cases = {
        "garbage.i": (b"x" * 2000, "garbage.i is not a valid image"),
        "newer.i": (good[:2] + b"\x02\x00" + good[4:], "newer.i is newer version image"),
        "packed.i": (good[:22] + b"\x01\x00" + good[24:], "packed.i is compressed"),
        "cut.i": (good[:-1], "error reading cut.i"),
    }
    for name, (data, message) in cases.items():
        (tmp_path / name).write_bytes(data)
        session = run_qz(tmp_path, ["dump dump.txt", "key Esc", "state state.json"], [name])
        screen = "\n".join(session.dump())
        assert message in screen, name
        assert session.state()["images"] == [], name
