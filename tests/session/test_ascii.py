"""Text output through a headless session: abox and aline typed at the prompt, the endpoints of
aline clicked on the image, and the File menu's ascii list."""
from conftest import run_qz, write_native

WIDTH, HEIGHT = 40, 30


def value(x, y):
    return (x + 3 * y) % 200


def plane(offset=0):
    return [[value(x, y) + offset for x in range(WIDTH)] for y in range(HEIGHT)]


def dos_lines(path):
    data = path.read_bytes()
    assert data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b"")
    return data.decode().split("\r\n")[:-1]


def frame_lines(p):
    return [",".join(str(v) for v in row) for row in p]


def windows(tmp_path, args):
    """The screen rectangles of the images opened by args, by name."""
    session = run_qz(tmp_path, ["state windows.json"], args)
    return {image["name"]: image["window"] for image in session.state("windows.json")["images"]}


def test_abox_asks_for_the_output_name_and_writes_the_frame(tmp_path):
    write_native(tmp_path / "moon.i", [plane()])
    session = run_qz(tmp_path, ["type abox moon", "key Enter", "dump box.txt", "type out.txt", "key Enter",
                                "state state.json"], ["moon.i"])
    assert session.returncode == 124, session.stderr
    assert "Enter name of desired output file" in "\n".join(session.dump("box.txt"))
    assert dos_lines(tmp_path / "out.txt") == frame_lines(plane())


def test_abox_with_option_stack_writes_every_frame(tmp_path):
    frames = [plane(0), plane(1), plane(2)]
    write_native(tmp_path / "cells.i", frames, frame_headers=True)
    session = run_qz(tmp_path, ["type set stack", "key Enter", "type abox cells", "key Enter", "type all.txt",
                                "key Enter", "state state.json"], ["cells.i"])
    assert session.returncode == 124, session.stderr
    expected = []
    for k, f in enumerate(frames):
        expected += ["image %d" % k] + frame_lines(f)
    assert dos_lines(tmp_path / "all.txt") == expected


def test_abox_escape_in_the_name_box_writes_nothing(tmp_path):
    write_native(tmp_path / "moon.i", [plane()])
    session = run_qz(tmp_path, ["type abox moon", "key Enter", "key Esc", "state state.json"], ["moon.i"])
    assert session.returncode == 124, session.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["moon.i", "script.txt", "state.json"]


def test_aline_with_endpoints_on_the_command_line(tmp_path):
    write_native(tmp_path / "moon.i", [plane()])
    session = run_qz(tmp_path, ["type aline moon line.txt 0 0 4 2", "key Enter", "state state.json"], ["moon.i"])
    assert session.returncode == 124, session.stderr
    assert dos_lines(tmp_path / "line.txt") == [
        "(%d,%d) %d" % (x, y, value(x, y)) for x, y in [(0, 0), (1, 0), (2, 1), (3, 1), (4, 2)]]


def test_aline_endpoints_clicked_on_the_image(tmp_path):
    write_native(tmp_path / "moon.i", [plane()])
    x0, y0, _, _ = windows(tmp_path, ["moon.i"])["moon"]
    session = run_qz(tmp_path, ["type aline moon line.txt", "key Enter", "dump first.txt",
                                "click %d %d" % (x0 + 3, y0 + 2), "dump second.txt",
                                "click %d %d" % (x0 + 10, y0 + 6), "state state.json"], ["moon.i"])
    assert session.returncode == 124, session.stderr
    assert "First endpoint of line" in "\n".join(session.dump("first.txt"))
    assert "Second endpoint of line" in "\n".join(session.dump("second.txt"))
    # From (3,2) to (10,6): dx 7, dy 4, b = 2 - 12/7 = 1, y = 4x/7 + 1.
    expected = [(x, 4 * x // 7 + 1) for x in range(3, 11)]
    assert dos_lines(tmp_path / "line.txt") == ["(%d,%d) %d" % (x, y, value(x, y)) for x, y in expected]


def test_aline_second_endpoint_on_another_image_is_refused(tmp_path):
    write_native(tmp_path / "moon.i", [plane()])
    write_native(tmp_path / "sun.i", [plane(5)])
    found = windows(tmp_path, ["moon.i"])
    session = run_qz(tmp_path, ["type open sun.i", "key Enter", "state opened.json"], ["moon.i"])
    both = {image["name"]: image["window"] for image in session.state("opened.json")["images"]}
    assert both["moon"] == found["moon"] and both["moon"] != both["sun"]
    mx, my = both["moon"][:2]
    sx, sy = both["sun"][:2]
    session = run_qz(tmp_path, ["type open sun.i", "key Enter", "type aline moon line.txt", "key Enter",
                                "click %d %d" % (mx + 3, my + 2), "click %d %d" % (sx + 3, sy + 2),
                                "dump error.txt", "key Esc", "state state.json"], ["moon.i"])
    assert session.returncode == 124, session.stderr
    assert "two different images" in "\n".join(session.dump("error.txt"))
    assert not (tmp_path / "line.txt").exists()


def test_file_menu_ascii_list_runs_the_value_box(tmp_path):
    write_native(tmp_path / "moon.i", [plane()])
    session = run_qz(tmp_path, ["key Alt-F", "key I", "dump list.txt", "key I", "type menu.txt", "key Enter",
                                "state state.json"], ["moon.i"])
    assert session.returncode == 124, session.stderr
    listing = "\n".join(session.dump("list.txt"))
    assert "Image" in listing and "Line" in listing
    assert dos_lines(tmp_path / "menu.txt") == frame_lines(plane())
