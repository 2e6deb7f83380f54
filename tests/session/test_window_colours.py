"""The window's own colours: each image window in its own palette or grey ramp, menus and boxes
in the interface colours, whatever the one shared palette of the frame buffer holds."""
import shutil

import pytest
from PIL import Image

from conftest import BUILD, run_qz, write_native

# The interface colours as a window shows them (6-bit values spread over 0..255).
INTERFACE = {0: (0, 0, 0), 1: (255, 255, 255), 2: (195, 0, 0), 3: (0, 195, 0), 4: (0, 0, 195),
             253: (255, 0, 255), 254: (162, 162, 162), 255: (255, 255, 255)}


def spread(v):
    """A shot's palette component (a 6-bit value shifted left by 2) as a window shows it."""
    return v | (v >> 6)


def gradient(width, height, top):
    return [[(x * top) // (width - 1) for x in range(width)] for _ in range(height)]


def open_pair(tmp_path, photo, extra=()):
    """The grey gradient beside the colour image, the File menu open over the first one."""
    write_native(tmp_path / "moon.i", [gradient(200, 150, 1000)])
    return run_qz(tmp_path, ["type open " + photo, "key Enter", *extra, "key Alt-F",
                             "shot shot.png", "shot-window window.png", "state state.json", "key Esc", "key Alt-X"],
                  ["moon.i"])


def tiles(tmp_path):
    palette = [(i * 16, 255 - i * 16, 40) for i in range(16)]
    write_native(tmp_path / "tiles.i", [[[(x // 10) % 16 for x in range(100)] for _ in range(80)]], palette=palette)
    return "tiles.i"


def photograph(tmp_path):
    shutil.copy(BUILD / "samples" / "seashore.jpg", tmp_path / "seashore.jpg")
    return "seashore.jpg"


@pytest.mark.parametrize("make_photo", [tiles, photograph])
def test_each_window_shows_its_own_colours_and_the_menu_the_interface_ones(tmp_path, make_photo):
    session = open_pair(tmp_path, make_photo(tmp_path))
    state = session.state()
    # The pixels of each image on the screen.
    windows = {image["name"]: [image["window"][0], image["window"][1],
                               image["window"][0] + min(image["width"], image["window"][2] - image["window"][0] + 1) - 1,
                               image["window"][1] + min(image["height"], image["window"][3] - image["window"][1] + 1) - 1]
               for image in state["images"]}
    assert state["palette_owner"] == 1, "the colour image owns the shared palette"
    shot = Image.open(tmp_path / "shot.png")
    window = Image.open(tmp_path / "window.png")
    assert shot.mode == "P" and window.mode == "RGB" and window.size == shot.size
    index, rgb, palette = shot.load(), window.load(), shot.getpalette()
    shared = lambda i: tuple(spread(v) for v in palette[3 * i:3 * i + 3])
    width, height = shot.size
    menu = [(x, y) for y in range(16, 200) for x in range(0, 200) if index[x, y] == 254]
    assert menu, "the File menu is open"
    x0, y0, x1, y1 = windows[[n for n in windows if n != "moon"][0]]
    moon = windows["moon"]
    first, last = state["display_first"], state["display_last"]
    for y in range(height):
        for x in range(width):
            i = index[x, y]
            in_photo = x0 <= x <= x1 and y0 <= y <= y1
            in_moon = moon[0] <= x <= moon[2] and moon[1] <= y <= moon[3]
            if in_photo and first <= i <= last and rgb[x, y] != shared(i):
                pytest.fail("the photograph at %d,%d is not in its own colours" % (x, y))
            if not in_photo and not in_moon and i in INTERFACE and rgb[x, y] != INTERFACE[i]:
                pytest.fail("interface pixel %d,%d has %s, not %s" % (x, y, rgb[x, y], INTERFACE[i]))
    # Where the menu covers the grey image it is interface, and the grey image is grey.
    for x, y in menu:
        assert rgb[x, y] == INTERFACE[254]
    row = [rgb[x, moon[3]] for x in range(moon[0], moon[2] + 1)]
    assert all(r == g == b for r, g, b in row), "the grey image is grey"
    assert row[0] == (0, 0, 0) and row[-1][0] >= 240, "from black to white"
    assert all(a[0] <= b[0] for a, b in zip(row, row[1:]))


def test_shared_palette_shows_the_frame_buffer_through_the_one_palette(tmp_path):
    session = open_pair(tmp_path, tiles(tmp_path), ["type set sharedpalette", "key Enter"])
    assert session.returncode == 0, session.stderr
    shot = Image.open(tmp_path / "shot.png")
    palette = shot.getpalette()
    expected = [tuple(spread(v) for v in palette[3 * i:3 * i + 3]) for i in shot.getdata()]
    assert list(Image.open(tmp_path / "window.png").getdata()) == expected
