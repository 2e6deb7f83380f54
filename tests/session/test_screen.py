"""The main screen and image windows in headless sessions: the start-up screen, placement of two
windows, full-screen mode with F2, and the coordinate display over a scrolled image."""
import re

from PIL import Image

from conftest import BUILD, run_qz, write_native

SCREEN_MAX_X = 639


def pixels(path):
    """Palette indices of an indexed PNG shot, as a function (x, y) -> index."""
    image = Image.open(path)
    assert image.mode == "P"
    data = image.load()
    return lambda x, y: data[x, y]


def font():
    """The 8x16 glyph rows of the build's font, read from the generated table."""
    text = (BUILD / "generated" / "font8x16.cpp").read_text()
    rows = re.findall(r"\{((?:0x[0-9a-fA-F]+,?){16})\}", text)
    assert len(rows) == 256
    return [[int(v, 16) for v in row.split(",")] for row in rows]


def text_at(pixel, x, y, count, glyphs):
    """The white-on-black text drawn at pixel (x, y), one character per 8 pixels."""
    out = ""
    for n in range(count):
        cell = [sum(1 << (7 - b) for b in range(8) if pixel(x + 8 * n + b, y + r) == 255) for r in range(16)]
        out += next((chr(c) for c in range(32, 127) if glyphs[c] == cell), "?")
    return out


def gradient(width, height, top, bottom=0):
    return [[bottom + (x * (top - bottom)) // (width - 1) for x in range(width)] for _ in range(height)]


def test_startup_screen_has_menu_bar_frame_title_box_and_command_row(tmp_path):
    session = run_qz(tmp_path, ["dump dump.txt", "shot start.png", "key Esc", "state state.json", "key Alt-X"])
    assert session.returncode == 0, session.stderr
    rows = session.dump()
    assert rows[0].split() == ["File", "Show", "Erase", "Process", "Region", "sTacks", "mAcro", "Options"]
    assert rows[1][33:45] == " Varnoke/QZ "  # from column 80 / 2 - 6
    assert "Varnoke/QZ" in "".join(rows[5:15]), "the start-up box"
    assert rows[29].startswith(" command> ")
    pixel = pixels(tmp_path / "start.png")
    assert pixel(300, 4) == 254 and pixel(300, 470) == 4  # menu bar grey, command row blue
    assert pixel(320, 220) == 4, "inside the blue start-up box"
    state = session.state()
    assert (state["display_first"], state["display_last"], state["palette_owner"]) == (5, 68, -1)


def test_two_windows_share_the_palette_of_the_colour_image(tmp_path):
    write_native(tmp_path / "moon.i", [gradient(200, 150, 1000)])
    palette = [(i * 16, 255 - i * 16, 40) for i in range(16)]
    write_native(tmp_path / "tiles.i", [[[(x // 10) % 16 for x in range(100)] for _ in range(80)]], palette=palette)
    session = run_qz(tmp_path, ["type open tiles.i", "key Enter", "shot two.png", "state state.json", "key Alt-X"],
                     ["moon.i"])
    state = session.state()
    windows = {image["name"]: image["window"] for image in state["images"]}
    assert windows == {"moon": [20, 45, 220, 195], "tiles": [230, 45, 360, 125]}
    assert (state["palette_owner"], state["display_first"], state["display_last"]) == (1, 5, 20)
    pixel = pixels(tmp_path / "two.png")
    assert pixel(20, 50) == 5 and pixel(219, 50) == 20, "the grey image remapped into the 16 colours"
    assert pixel(230 + 95, 50) == 9 + 5
    assert pixel(19, 44) == 253 and pixel(230 + 100, 60) == 253, "frames hug the images"
    glyphs = font()
    assert text_at(pixel, 20, 200, 10, glyphs) == "moon 1/1  "
    assert text_at(pixel, 230, 130, 11, glyphs) == "tiles 1/1  "


def test_f2_shows_the_first_image_full_screen_and_f2_again_in_a_window(tmp_path):
    # Values 5..60 are drawn as value + 5, without mapping.
    write_native(tmp_path / "first.i", [gradient(200, 150, 60, 5)])
    write_native(tmp_path / "second.i", [gradient(120, 90, 60, 5)])
    session = run_qz(tmp_path, ["type open second.i", "key Enter", "state before.json",
                                "key F2", "state full.json", "shot full.png",
                                "key F2", "state after.json", "key Alt-X"], ["first.i"])
    assert session.returncode == 0, session.stderr

    def shown(state):
        return [(image["name"], image["shown"], image["window"]) for image in state["images"]]

    assert [s for _, s, _ in shown(session.state("before.json"))] == [1, 1]
    full = session.state("full.json")
    assert full["full_screen"] == 1
    assert shown(full) == [("first", 1, [0, 0, 199, 149]), ("second", 0, [230, 45, 360, 135])]
    pixel = pixels(tmp_path / "full.png")
    assert pixel(0, 0) == 5 + 5 and pixel(0, 470) == 0, "image at the corner, no command row"
    after = session.state("after.json")
    assert after["full_screen"] == 0
    assert shown(after)[0] == ("first", 1, [20, 45, 220, 195])
    assert shown(after)[1][1] == 0


def test_coordinates_over_a_scrolled_image_show_image_position_and_value(tmp_path):
    plane = [[(x + 3 * y) % 500 for x in range(900)] for y in range(100)]
    write_native(tmp_path / "wide.i", [plane])
    session = run_qz(tmp_path, ["type set coordinates", "key Enter", "key Ctrl-Right", "state state.json",
                                "move 20 45", "shot first.png", "move 23 47", "shot second.png", "key Alt-X"],
                     ["wide.i"])
    assert session.returncode == 0, session.stderr
    image = session.state()["images"][0]
    assert image["window"] == [20, 45, 579, 404] and image["scroll"] == [40, 0]
    glyphs = font()
    first = text_at(pixels(tmp_path / "first.png"), SCREEN_MAX_X - 125, 27, 14, glyphs)
    assert first == "40,0 40       "
    second = text_at(pixels(tmp_path / "second.png"), SCREEN_MAX_X - 125, 27, 14, glyphs)
    assert second == "43,2 49       "


def test_the_coordinate_readout_clears_when_its_image_closes(tmp_path):
    for name in ("a", "b"):
        write_native(tmp_path / f"{name}.i", [[[(x + y) % 200 + 5 for x in range(40)] for y in range(30)]])
    session = run_qz(tmp_path, ["type set coordinates", "key Enter", "type open b.i", "key Enter",
                                "move 30 50", "shot over.png", "type close b", "key Enter", "shot b_closed.png",
                                "type close a", "key Enter", "shot a_closed.png", "key Alt-X"], ["a.i"])
    assert session.returncode == 0, session.stderr
    glyphs = font()
    readout = {name: text_at(pixels(tmp_path / name), SCREEN_MAX_X - 125, 27, 14, glyphs)
               for name in ("over.png", "b_closed.png", "a_closed.png")}
    assert readout == {"over.png": "10,5 20       ", "b_closed.png": "10,5 20       ",
                       "a_closed.png": " " * 14}, "only the image the readout is of takes it away"
