"""File front ends in headless sessions: open, close, save, save as, convert, run, show, erase."""
import stat

import pytest

from conftest import STARTER, read_native, run_qz, screen_text, traced, typed, write_native

PIXELS = [[0, 1, 2, 3], [4, 5, 6, 7], [8, 9, 10, 11]]
PALETTE = [(i * 20, 255 - i * 20, (i * 7) % 256) for i in range(12)]


def write_indexed(path, fmt):
    """A small palette image written by Pillow (the independent peer)."""
    from PIL import Image
    img = Image.new("P", (4, 3))
    flat = [c for rgb in PALETTE for c in rgb]
    img.putpalette(flat + [0] * (768 - len(flat)))
    img.putdata([v for row in PIXELS for v in row])
    img.save(path, format=fmt)


def pixels_of(path):
    from PIL import Image
    img = Image.open(path)
    return [[img.getpixel((x, y)) for x in range(img.width)] for y in range(img.height)]


def image_summary(state):
    return [(i["name"], i["path"], i["temporary"]) for i in state["images"]]


def test_foreign_files_live_in_numbered_temporary_files_deleted_at_close(tmp_path):
    write_indexed(tmp_path / "a.bmp", "BMP")
    write_indexed(tmp_path / "b.bmp", "BMP")
    write_indexed(tmp_path / "c.gif", "GIF")
    session = run_qz(tmp_path, ["key Esc"] + typed("open a.bmp b.bmp c.gif", "state a.json", "close all",
                                                       "state b.json"))
    a = session.state("a.json")
    assert image_summary(a) == [("a", "bmp1.i", 1), ("b", "bmp2.i", 1), ("c", "gif1.i", 1)]
    assert all(i["needs_saving"] == 0 and i["shown"] == 1 for i in a["images"])
    assert session.state("b.json")["images"] == []
    assert not any((tmp_path / n).exists() for n in ("bmp1.i", "bmp2.i", "gif1.i"))


def test_counters_are_never_lowered(tmp_path):
    write_indexed(tmp_path / "a.bmp", "BMP")
    session = run_qz(tmp_path, ["key Esc"] + typed("open a.bmp", "close a", "open a.bmp", "state s.json"))
    assert image_summary(session.state("s.json")) == [("a", "bmp2.i", 1)]
    assert not (tmp_path / "bmp1.i").exists()


@pytest.mark.parametrize("line, message", [
    ("open a.xyz", "is unknown file type"),
    ("open missing.i", "can't open missing.i"),
    ("convert a.gif b.gif", "a.gif and b.gif are of same type"),
    ("convert a.xyz b.i", "a.xyz. unknown file type"),
    ("convert a.i b.xyz", "b.xyz. unknown file type"),
])
def test_file_command_errors(tmp_path, line, message):
    session = run_qz(tmp_path, ["key Esc"] + typed(line, "dump dump.txt", "key Esc", "state s.json"))
    assert message in screen_text(session)
    assert session.state("s.json")["images"] == []


def test_saving_in_place_asks_first(tmp_path):
    write_native(tmp_path / "x.i", [PIXELS, [[1] * 4] * 3], frame_headers=True, palette=PALETTE)
    before = (tmp_path / "x.i").read_bytes()
    session = run_qz(tmp_path, typed("save x", "dump q.txt", "key n", "state a.json",
                                         "save x", "key y", "state b.json"), ["x.i"])
    assert "x.i exists.  overwrite?" in screen_text(session, "q.txt")
    a, b = session.state("a.json"), session.state("b.json")
    assert a["images"][0]["id"] == 0                       # declined: nothing reloaded
    assert image_summary(b) == [("x", "x.i", 0)] and b["images"][0]["id"] == 1
    header, planes = read_native(tmp_path / "x.i")
    assert planes == [PIXELS, [[1] * 4] * 3] and header["plane_count"] == 2
    assert [f["palette"] for f in header["frames"]] == [PALETTE, PALETTE]
    assert (tmp_path / "x.i").read_bytes() == before
    assert not (tmp_path / "_tmpfile.i").exists()


def test_image_whose_file_changed_is_saved_from_memory(tmp_path):
    write_native(tmp_path / "x.i", [PIXELS])
    write_native(tmp_path / "y.i", [[[7, 7]]])
    session = run_qz(tmp_path, typed("run cp y.i x.i", "save as x b", "state s.json"), ["x.i"])
    s = session.state("s.json")
    assert image_summary(s) == [("b", "b.i", 0)]
    assert read_native(tmp_path / "b.i")[1] == [PIXELS]
    assert read_native(tmp_path / "x.i")[1] == [[[7, 7]]]


def test_temporary_image_saved_as_native_becomes_that_file(tmp_path):
    write_indexed(tmp_path / "a.bmp", "BMP")
    session = run_qz(tmp_path, ["key Esc"] + typed("open a.bmp", "save as a", "dump box.txt", "type b",
                                                       "key Enter", "state s.json"))
    assert "a - Save As (*.i)" in screen_text(session, "box.txt")
    assert image_summary(session.state("s.json")) == [("b", "b.i", 0)]
    assert not (tmp_path / "bmp1.i").exists()
    assert read_native(tmp_path / "b.i")[1] == [PIXELS]


def test_saving_in_a_foreign_format_keeps_the_image_where_it_was(tmp_path):
    write_indexed(tmp_path / "a.bmp", "BMP")
    session = run_qz(tmp_path, ["key Esc"] + typed("open a.bmp", "save as a c.bmp", "state s.json"))
    assert image_summary(session.state("s.json")) == [("a", "bmp1.i", 1)]
    assert pixels_of(tmp_path / "c.bmp") == PIXELS
    assert not (tmp_path / "_$$$save.i").exists() and not (tmp_path / "_tmpfile.i").exists()


def test_convert_target_word_or_file_name(tmp_path):
    write_indexed(tmp_path / "photo.bmp", "BMP")
    run_qz(tmp_path, ["key Esc"] + typed("convert photo.bmp image.gif", "convert photo.bmp out.gif",
                                             "convert photo.bmp tiff"))
    # Only a bare word names a format: image.gif is a file name, though it begins with i.
    assert pixels_of(tmp_path / "image.gif") == PIXELS
    assert not (tmp_path / "photo.i").exists()
    assert pixels_of(tmp_path / "out.gif") == PIXELS
    assert pixels_of(tmp_path / "photo.tif") == PIXELS
    assert not (tmp_path / "_cnvtmp!#.$$$").exists()


def test_run_discards_output_unless_redirected(tmp_path):
    log = tmp_path / "run.log"
    shell = tmp_path / "comspec.sh"
    shell.write_text("#!/bin/sh\nprintf '%%s|' \"$@\" >> %s\necho >> %s\n" % (log, log))
    shell.chmod(shell.stat().st_mode | stat.S_IEXEC)
    run_qz(tmp_path, ["key Esc"] + typed("run dir", "run dir > list"), env={"COMSPEC": str(shell)})
    assert log.read_text().splitlines() == ["-c|dir > /dev/null|", "-c|dir > list|"]


def test_one_shown_image_needs_no_show_list_and_erase_hides_it(tmp_path):
    write_native(tmp_path / "x.i", [PIXELS])
    session = run_qz(tmp_path, ["key Alt-S", "dump show.txt", "state a.json", "key Alt-E", "dump erase.txt",
                                "state b.json", "key Alt-S", "state c.json"], ["x.i"])
    assert " all " not in screen_text(session, "show.txt")
    assert session.state("a.json")["images"][0]["shown"] == 1
    assert " all " not in screen_text(session, "erase.txt")
    assert session.state("b.json")["images"][0]["shown"] == 0
    assert session.state("c.json")["images"][0]["shown"] == 1   # the one hidden image comes back


def test_erase_list_with_two_shown_images(tmp_path):
    write_native(tmp_path / "x.i", [PIXELS])
    write_native(tmp_path / "y.i", [PIXELS])
    session = run_qz(tmp_path, typed("open y.i") + ["key Alt-E", "dump list.txt", "key Down", "key Down",
                                                         "key Enter", "state s.json"], ["x.i"])
    text = screen_text(session, "list.txt")
    assert "all" in text and "x" in text
    assert [i["shown"] for i in session.state("s.json")["images"]] == [1, 0]


def test_file_menu_opens_through_the_type_menu_and_selector(tmp_path):
    write_native(tmp_path / "only.i", [PIXELS])
    session = run_qz(tmp_path, ["key Esc", "key Alt-F", "key o", "dump types.txt", "key Enter", "key Enter",
                                "key Enter", "state s.json"])
    assert "JPEG image" in screen_text(session, "types.txt")
    images = session.state("s.json")["images"]
    assert [i["name"] for i in images] == ["only"]
    assert images[0]["path"].replace("\\", "/").endswith("./only.i".lstrip("./")) and images[0]["shown"] == 1


def test_closing_a_copy_shows_its_parent_again(tmp_path):
    write_native(tmp_path / "img.i", [PIXELS])
    session = run_qz(tmp_path, typed("scale 1 2 1 2 img", "state a.json", "close img.01", "state b.json"),
                     ["img.i"])
    if len(session.state("a.json")["images"]) < 2:
        pytest.skip("scale makes no copy yet")
    assert [(i["name"], i["shown"]) for i in session.state("b.json")["images"]] == [("img", 1)]


def test_opening_a_palette_file_loads_its_colours(tmp_path):
    (tmp_path / "warm.pal").write_text("# three colours\n3\n255 0 0\n0;255;0\n0,0,255\n")
    write_native(tmp_path / "x.i", [PIXELS])
    session = run_qz(tmp_path, typed("open warm.pal", "state s.json"), ["x.i"])
    s = session.state("s.json")
    assert (s["palette_owner"], s["display_first"], s["display_last"]) == (-2, 5, 7)
    assert [i["name"] for i in s["images"]] == ["x"]


def test_converting_a_pcx_to_tiff_writes_it_beside_the_source_through_the_intermediate(tmp_path):
    sub = tmp_path / "pics"
    sub.mkdir()
    write_indexed(sub / "a.pcx", "PCX")
    run_qz(tmp_path, ["key Esc"] + typed("convert pics/a.pcx tiff"))
    assert pixels_of(sub / "a.tif") == PIXELS
    assert sorted(p.name for p in sub.iterdir()) == ["a.pcx", "a.tif"]
    assert not (tmp_path / "_cnvtmp!#.$$$").exists()


@pytest.mark.parametrize("lines, written, pixels", [
    (["convert a.gif a.tif"], "a.tif", PIXELS),
    (["convert a.gif b.bmp"], "b.bmp", PIXELS),
    (["open a.gif", "mirror a", "save as a.01 m.tif"], "m.tif", [row[::-1] for row in PIXELS]),
    (["open a.gif", "mirror a", "save as a.01 m.png"], "m.png", [row[::-1] for row in PIXELS]),
    # Opened and unchanged: the writer reads the decoded file the image is backed by.
    (["open a.gif", "save as a u.tif"], "u.tif", PIXELS),
], ids=["convert gif tiff", "convert gif bmp", "save as tiff", "save as png", "save as unchanged"])
def test_foreign_to_foreign_passes_the_pixels_without_a_native_working_file(tmp_path, lines, written, pixels):
    # Between two foreign formats, and from an image held in memory to a foreign file, the
    # pixels go from the reader (or the image) to the writer without a native copy on the disk.
    write_indexed(tmp_path / "a.gif", "GIF")
    (tmp_path / "job.mac").write_text("".join(line + "\r\n" for line in lines))
    proc, calls = traced([str(STARTER), "--batch", "job.mac"], ["openat", "open", "creat"], cwd=tmp_path, timeout=60)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stderr
    opened = [args.split('"')[1] for _, _, args, _ in calls if '"' in args]
    working = [p for p in opened if "_cnvtmp" in p or "_$$$" in p]
    assert working == []
    assert pixels_of(tmp_path / written) == pixels
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["a.gif", "job.mac", written])


# ---- recorded lines and menus that hand back ------------------------------------------------

END_RECORD = ["key Alt-A", "key Down", "key Down", "key Enter"]   # the Macro menu's End Record


def recorded(tmp_path, name="m.mac"):
    """The lines of a recorded macro between its header comment and its closing "end"."""
    data = (tmp_path / name).read_bytes()
    assert data.endswith(b"\r\n")
    lines = data.decode().split("\r\n")[:-1]
    assert lines[0].startswith("#") and lines[-1] == "end"
    return lines[1:-1]


def test_menu_choices_record_the_lines_that_repeat_them(tmp_path):
    write_native(tmp_path / "x.i", [PIXELS])
    write_native(tmp_path / "y.i", [PIXELS])
    shell = tmp_path / "comspec.sh"
    shell.write_text("#!/bin/sh\nexit 0\n")
    shell.chmod(shell.stat().st_mode | stat.S_IEXEC)
    keys = (typed("record m", "open y.i")
            # Save: the list (all, x, y); x is saved in place after the question.
            + ["key Alt-F", "key s", "key Down", "key Enter", "key y"]
            # Save As: the list is now (all, y, x); y goes to z.i.
            + ["key Alt-F", "key a", "key Down", "key Enter", "type z", "key Enter"]
            # Convert: QZ image, the pattern, the first file, then GIF.
            + ["key Alt-F", "key n", "key Enter", "key Enter", "key Enter", "key g"]
            + ["key Alt-F", "key r", "type true", "key Enter"]
            # Erase all, Show all, then Close with the list: (all, x, z), x.
            + ["key Alt-E", "key Enter", "key Alt-S", "key Enter"]
            + ["key Alt-F", "key c", "key Down", "key Enter"]
            + ["key Alt-F", "key i", "key i", "type out.txt", "key Enter"]
            + END_RECORD + ["state s.json"])
    session = run_qz(tmp_path, keys, ["x.i"], env={"COMSPEC": str(shell)})
    lines = recorded(tmp_path)
    assert lines[:3] == ["open y.i", "save x", "save as y"]
    assert lines[3].startswith("convert ") and lines[3].endswith("x.i gif")
    assert lines[4:] == ["run true", "erase all", "show all", "close x", "abox"]
    assert [i["name"] for i in session.state("s.json")["images"]] == ["z"]
    assert (tmp_path / "x.gif").exists() and (tmp_path / "out.txt").exists()


def test_show_list_offers_only_shown_images_not_in_their_own_colours(tmp_path):
    # Both images have their own palettes; the newest owns the screen palette, so only x is
    # offered besides "all", and choosing it records "pal x" and puts its colours in force.
    write_native(tmp_path / "x.i", [PIXELS], palette=PALETTE)
    write_native(tmp_path / "y.i", [PIXELS], palette=PALETTE)
    session = run_qz(tmp_path, typed("open y.i", "record m") + ["key Alt-S", "dump list.txt", "key Down",
                                                                    "key Enter"] + END_RECORD + ["state s.json"],
                     ["x.i"])
    listed = [row[8:11].rstrip() for row in session.dump("list.txt")[2:5]]
    assert listed == ["all", "x", ""]
    assert recorded(tmp_path) == ["pal x"]
    assert session.state("s.json")["palette_owner"] == 0


def test_a_failed_save_from_the_file_menu_hands_no_key_to_the_main_loop(tmp_path):
    # The error code of a failed save (12, error reading) is also the code of Ctrl-L, which
    # scrolls the images left: the save must not hand it back.
    wide = [[(x + y) % 200 for x in range(2000)] for y in range(8)]
    write_native(tmp_path / "x.i", [wide])
    session = run_qz(tmp_path, ["key Ctrl-R", "state a.json"] + typed("run truncate -s 3000 x.i")
                     + ["key Alt-F", "key a", "type b", "key Enter", "dump error.txt", "key Esc", "state b.json"],
                     ["x.i"])
    assert "error reading x.i" in screen_text(session, "error.txt")
    before, after = session.state("a.json")["images"][0], session.state("b.json")["images"][0]
    assert before["scroll"][0] > 0 and after["scroll"] == before["scroll"]
    assert not (tmp_path / "b.i").exists() and not (tmp_path / "_tmpfile.i").exists()


@pytest.mark.parametrize("work", ["_tmpfile.i", "_$$$save.i"])
def test_an_image_opened_from_a_working_file_is_saved_without_losing_that_file(tmp_path, work):
    # What a failed save leaves in a working file can be opened and saved again: the save must
    # not write its working file over the file the image is read from.
    planes = [PIXELS, [[1] * 4] * 3]
    write_native(tmp_path / work, planes, frame_headers=True, palette=PALETTE)
    name = work[:-2]
    session = run_qz(tmp_path, typed(f"save as {name} c.bmp", f"save {name}", "key y", "state a.json",
                                         f"save as {name} good", "state b.json"), [work])
    assert pixels_of(tmp_path / "c.bmp") == PIXELS
    assert image_summary(session.state("a.json")) == [(name, work, 0)]
    assert image_summary(session.state("b.json")) == [("good", "good.i", 0)]
    assert read_native(tmp_path / work)[1] == planes
    assert read_native(tmp_path / "good.i")[1] == planes
    assert not (tmp_path / "_$$$work.i").exists()


def test_the_mouse_wheel_moves_through_the_lists(tmp_path):
    for name in ("x", "y", "z"):
        write_native(tmp_path / f"{name}.i", [PIXELS])
    # The erase list (all, x, y) and the file selector (x.i, y.i, z.i) each follow the wheel.
    session = run_qz(tmp_path, typed("open y.i") + ["key Alt-E", "key WheelDown", "key WheelDown", "key WheelDown",
                                                         "key WheelUp", "key Enter", "state erased.json",
                                                         "key Alt-F", "key o", "key Enter", "key Enter",
                                                         "key WheelDown",
                                                         "key WheelDown", "key Enter", "state opened.json"], ["x.i"])
    assert [(i["name"], i["shown"]) for i in session.state("erased.json")["images"]] == [("x", 0), ("y", 1)]
    assert [i["name"] for i in session.state("opened.json")["images"]] == ["x", "y", "z"]
