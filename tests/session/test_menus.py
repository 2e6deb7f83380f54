"""The menu bar and its pull-downs in a headless session: which menu a click, Left/Right or a
handed-back key leads to, and Alt-X from inside a menu."""
import pytest

from conftest import write_native

# Without a file on the command line the start-up box waits for one key first.
DISMISS_BOX = "key Esc"


def bar_click(column):
    """A click on the menu bar row at a 1-based text column."""
    return f"click {(column - 1) * 8 + 4} 8"


def cells(dump, x, y, n):
    """n cells of a dump from column x of row y (both 1-based)."""
    return dump[y - 1][x - 1:x - 1 + n]


# The first item of each pull-down at its cell, as a menu shows it while open.
FILE_OPEN = (3, 3, "Open")
PROCESS_OPEN = (22, 3, "Scale")
REGION_OPEN = (31, 3, "Cut")


def shows(dump, where):
    x, y, text = where
    return cells(dump, x, y, len(text)) == text


@pytest.mark.parametrize("keys, expect, absent", [
    # A click on the bar while File is open closes it and opens the menu clicked.
    (["key Alt-F", bar_click(24)], PROCESS_OPEN, FILE_OPEN),
    (["key Alt-P", bar_click(33)], REGION_OPEN, PROCESS_OPEN),
    # A menu-bar key inside a menu is handed to the loop, which opens that menu.
    (["key Alt-F", "key Alt-P"], PROCESS_OPEN, FILE_OPEN),
    # Right from File with no image open skips Show and Erase.
    (["key Alt-F", "key Right"], PROCESS_OPEN, FILE_OPEN),
    (["key Alt-P", "key Right"], REGION_OPEN, PROCESS_OPEN),
    (["key Alt-R", "key Left"], PROCESS_OPEN, REGION_OPEN),
], ids=["click-bar-from-file", "click-bar-from-process", "alt-p-in-file", "right-from-file",
        "right-from-process", "left-from-region"])
def test_menu_leads_to_menu(qz, keys, expect, absent):
    s = qz([DISMISS_BOX, *keys, "dump dump.txt", "key Esc", "key Alt-X"])
    assert s.returncode == 0, s.stderr
    dump = s.dump()
    assert shows(dump, expect)
    assert not shows(dump, absent)


def test_right_from_clicked_file_goes_to_show(qz, tmp_path):
    # One hidden image: the Show menu then shows it at once, while Right from a File menu
    # opened by key passes over Show (fewer than two entries) to Process.
    write_native(tmp_path / "moon.i", [[[i * 8 + j for j in range(8)] for i in range(8)]])
    s = qz(["type erase moon", "key Enter", "state hidden.json",
            bar_click(4), "key Right", "state clicked.json",
            "type erase moon", "key Enter",
            "key Alt-F", "key Right", "dump keyed.txt", "key Esc", "state keyed.json",
            "key Alt-X"], "moon.i")
    assert s.returncode == 0, s.stderr
    assert s.state("hidden.json")["images"][0]["shown"] == 0
    assert s.state("clicked.json")["images"][0]["shown"] == 1
    assert shows(s.dump("keyed.txt"), PROCESS_OPEN)
    assert s.state("keyed.json")["images"][0]["shown"] == 0


@pytest.mark.parametrize("menu_key", ["Alt-F", "Alt-P", "Alt-R", "Alt-T", "Alt-A", "Alt-O"])
def test_alt_x_inside_a_menu_quits(qz, menu_key):
    s = qz([DISMISS_BOX, f"key {menu_key}", "key Alt-X"])
    assert s.returncode == 0, s.stderr
    assert "input script ended" not in s.stderr


def test_alt_x_from_a_menu_opened_by_a_click_quits(qz):
    s = qz([DISMISS_BOX, bar_click(40), "key Alt-X"])
    assert s.returncode == 0, s.stderr
    assert "input script ended" not in s.stderr
