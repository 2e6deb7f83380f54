"""The real SDL window made smaller than the screen: the whole screen is drawn scaled down, none
of it cut away, and clicks map back through the same scale."""
import time

import pytest

from test_sdl_window import VirtualScreen

GIVE_UP = 120  # seconds: a guard against a hang, not a measure of speed


@pytest.fixture
def screen(tmp_path):
    s = VirtualScreen(tmp_path)
    yield s
    s.close()


def wait_for(screen, presented, name):
    """The first X shot of the window for which presented(shot) holds (or the last one, for the
    caller's checks to fail on, once the program has ended or GIVE_UP has passed)."""
    give_up = time.monotonic() + GIVE_UP
    while True:
        shot = screen.shot(name)
        if presented(shot) or screen.program.poll() is not None or time.monotonic() > give_up:
            return shot
        time.sleep(0.05)


def fitted(window, screen_size=(640, 480)):
    """The picture's size and offsets in a window smaller than the screen: the largest fraction
    at which all of it fits, centred."""
    (w, h), (sw, sh) = window, screen_size
    if w * sh <= h * sw:
        dw, dh = w, sh * w // sw
    else:
        dw, dh = sw * h // sh, h
    return dw, dh, (w - dw) // 2, (h - dh) // 2


def test_a_window_smaller_than_the_screen_shows_all_of_it_and_clicks_map_back(screen):
    screen.start()
    screen.x("xdotool", "windowsize", "--sync", screen.window, "500", "380")
    dw, dh, ox, oy = fitted((500, 380))
    to_window = lambda x, y: (ox + x * dw // 640, oy + y * dh // 480)
    # The menu bar's grey at the top and the command row's last pixel row at the bottom are both
    # in the window: nothing is cut away.
    bar = to_window(10, 4)
    resized = wait_for(screen, lambda shot: shot.size == (500, 380) and shot.getpixel(bar) != (0, 0, 0),
                       "resized.png")
    assert resized.size == (500, 380)
    bar_grey = resized.getpixel(bar)
    assert bar_grey != (0, 0, 0), "the menu bar is drawn at the top"
    command_row = [resized.getpixel((x, oy + dh - 2)) for x in range(ox, ox + dw)]
    assert len(set(command_row)) > 1, "the command row is drawn at the bottom"
    screen.x("xdotool", "key", "--window", screen.window, "space")  # the start-up box
    in_box = to_window(120, 150)
    before = wait_for(screen, lambda shot: shot.getpixel(in_box) == (0, 0, 0), "before.png")
    assert before.getpixel(in_box) == (0, 0, 0), "the start-up box is still shown"
    # "Options" is drawn in cells 54-60 of row 1: a click on its drawn letters opens that menu,
    # whose grey body then covers row 4 right of "Movie" (black before).
    screen.x("xdotool", "mousemove", "--window", screen.window, *map(str, to_window(440, 8)), "click", "1")
    body = to_window(62 * 8 + 4, 3 * 16 + 8)
    assert before.getpixel(body) == (0, 0, 0)
    after = wait_for(screen, lambda shot: shot.getpixel(body) == bar_grey, "after.png")
    assert after.getpixel(body) == bar_grey, "the Options menu opened under the click"
