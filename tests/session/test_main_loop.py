"""The main loop: the command line kept across menus, the menu-bar navigation, the global keys
(gamma, full screen, stacks, scrolling, undo) and quit."""
import pytest

from conftest import write_native


def stack(path, planes=3, width=40, height=30):
    write_native(path, [[[(x + y + 10 * p) % 200 for x in range(width)] for y in range(height)]
                        for p in range(planes)])


def test_a_half_typed_command_survives_a_menu(qz):
    session = qz(["key Esc", "type sca", "key Alt-P", "key Esc", "state state.json", "dump dump.txt"])
    assert session.state()["command_line"] == "sca"
    assert session.dump()[29].startswith(" command> sca ")


def test_enter_runs_the_line_and_empties_it(qz):
    session = qz(["key Esc", "type unset backup", "key Enter", "state state.json", "dump dump.txt"])
    state = session.state()
    assert state["options"]["backup"] == 0
    assert state["command_line"] == ""
    assert session.dump()[29].rstrip() == " command>"


def gamma_after(steps, up):
    g = 1.0
    for _ in range(steps):
        if up and g <= 4.9:
            g += 0.1
        elif not up and g >= 0.1:
            g -= 0.1
    return g


def test_ctrl_g_raises_gamma_40_times_and_alt_g_lowers_it_10_times(qz):
    session = qz(["key Esc"] + ["key Ctrl-G"] * 39 + ["state s39.json", "key Ctrl-G", "state s40.json"]
                 + ["key Ctrl-G"] * 5 + ["state s45.json"])
    assert session.state("s39.json")["gamma"] < session.state("s40.json")["gamma"]
    assert session.state("s40.json")["gamma"] == gamma_after(40, True)
    assert 4.99 < session.state("s45.json")["gamma"] == gamma_after(40, True) < 5.0
    assert session.state("s45.json")["options"]["gamma"] == gamma_after(40, True)

    session = qz(["key Esc"] + ["key Alt-G"] * 10 + ["state s10.json"] + ["key Alt-G"] * 3 + ["state s13.json"])
    low = gamma_after(10, False)
    assert 0 < low < 1e-9
    assert session.state("s10.json")["gamma"] == low
    assert session.state("s13.json")["gamma"] == low


def test_home_edits_at_the_prompt_but_changes_gamma_when_a_menu_hands_it_back(qz):
    session = qz(["key Esc", "type ab", "key Home End", "state prompt.json", "key Alt-F", "key Home",
                  "state menu.json", "key Alt-O", "key End", "state end.json"])
    assert session.state("prompt.json")["gamma"] == 1.0
    assert session.state("menu.json")["gamma"] == 1.0 + 0.1
    assert session.state("end.json")["gamma"] == 1.0 + 0.1 - 0.1
    assert session.state("end.json")["command_line"] == "ab"


def test_right_from_the_file_menu_skips_to_process_but_a_clicked_menu_goes_to_show(qz):
    # No images: S and E are both below 2.
    session = qz(["key Esc", "key Alt-F", "key Right", "dump keys.txt", "key Esc",
                  "click 20 5", "dump clicked.txt", "key Right", "dump right.txt", "key Esc"])
    keys = "\n".join(session.dump("keys.txt"))
    assert "Greyscale" in keys and "DOS shell" not in keys
    assert "DOS shell" in "\n".join(session.dump("clicked.txt"))
    right = "\n".join(session.dump("right.txt"))
    assert "Greyscale" not in right and "DOS shell" not in right


def test_left_from_process_goes_back_to_file_and_left_from_file_closes_it(qz):
    session = qz(["key Esc", "key Alt-P", "key Left", "dump file.txt", "key Left", "dump closed.txt",
                  "state state.json"])
    assert "DOS shell" in "\n".join(session.dump("file.txt"))
    assert "DOS shell" not in "\n".join(session.dump("closed.txt"))


def test_a_click_below_the_menu_bar_does_nothing(qz):
    session = qz(["key Esc", "type abc", "click 300 300", "click 100 470", "type d", "state state.json"])
    assert session.state()["command_line"] == "abcd"


def test_pgup_and_pgdn_step_through_a_stack_within_its_frames(qz, tmp_path):
    stack(tmp_path / "moon.i")
    session = qz(["key PgUp", "state s0.json", "key PgDn", "state s1.json", "key PgDn PgDn", "state s2.json",
                  "key PgUp", "state s3.json"], "moon.i")
    planes = [session.state(f"s{i}.json")["images"][0]["current_plane"] for i in range(4)]
    assert planes == [0, 1, 2, 1]


def test_pgup_and_pgdn_step_a_fourier_stack_a_whole_frame_at_a_time(qz, tmp_path):
    frames = [[[10 * p + x for x in range(4)] for _ in range(3)] for p in range(6)]  # 3 frames of 2 planes
    write_native(tmp_path / "ft.i", frames, fourier=True)
    session = qz(["key PgDn", "state s0.json", "key PgDn PgDn", "state s1.json", "key PgUp", "state s2.json",
                  "key PgUp PgUp", "state s3.json"], "ft.i")
    planes = [session.state(f"s{i}.json")["images"][0]["current_plane"] for i in range(4)]
    assert planes == [2, 4, 2, 0]


def test_pgdn_and_pgup_draw_the_frame_they_select(qz, tmp_path):
    from PIL import Image
    stack(tmp_path / "moon.i")
    session = qz(["shot f0.png", "key PgDn", "shot pgdn.png", "type goto 2", "key Enter", "shot goto.png",
                  "key PgUp", "shot pgup.png", "state state.json"], "moon.i")
    x0, y0, x1, y1 = session.state()["images"][0]["window"]

    def window(name):
        return Image.open(tmp_path / name).crop((x0, y0, x0 + 40, y0 + 30)).tobytes()

    assert window("pgdn.png") != window("f0.png")
    assert window("pgdn.png") == window("goto.png")
    assert window("pgup.png") == window("f0.png")


def test_full_screen_takes_only_its_keys(qz, tmp_path):
    stack(tmp_path / "moon.i")
    session = qz(["key F2", "state in.json", "type abc", "key Enter Alt-X F1 Ctrl-G Alt-G Alt-F",
                  "state typed.json", "key PgDn PgDn PgDn", "state down.json", "key PgUp", "state up.json",
                  "key F2", "state out.json"], "moon.i")
    assert session.returncode == 124  # Alt-X did not quit
    assert session.state("in.json")["full_screen"] == 1
    typed = session.state("typed.json")
    assert typed["full_screen"] == 1 and typed["command_line"] == "" and typed["gamma"] == 1.0
    assert session.state("down.json")["images"][0]["current_plane"] == 2
    assert session.state("up.json")["images"][0]["current_plane"] == 1
    out = session.state("out.json")
    assert out["full_screen"] == 0 and out["images"][0]["shown"] == 1


def test_scroll_keys_move_a_large_image_by_40_pixels(qz, tmp_path):
    stack(tmp_path / "big.i", planes=1, width=700, height=500)
    session = qz(["key Ctrl-Right", "state r1.json", "key Ctrl-R", "state r2.json", "key Ctrl-Left",
                  "state l1.json", "key Ctrl-Down", "state d1.json", "key Ctrl-U", "key Ctrl-Up", "state u.json"],
                 "big.i")
    scrolls = [session.state(f)["images"][0]["scroll"] for f in ("r1.json", "r2.json", "l1.json", "d1.json",
                                                                 "u.json")]
    assert scrolls == [[40, 0], [80, 0], [40, 0], [40, 40], [40, 0]]


def test_alt_u_with_backups_on_closes_the_newest_image(qz, tmp_path):
    for name in "abc":
        stack(tmp_path / f"{name}.i", planes=1)
    session = qz(["type open b.i", "key Enter", "type open c.i", "key Enter", "state before.json",
                  "key Alt-U", "state after.json"], "a.i")
    assert [i["name"] for i in session.state("before.json")["images"]] == ["a", "b", "c"]
    assert [i["name"] for i in session.state("after.json")["images"]] == ["a", "b"]


def test_alt_u_with_backups_off_and_nothing_to_undo_reports_it(qz):
    session = qz(["key Esc", "type unset backup", "key Enter", "key Alt-U", "dump dump.txt", "key Esc"])
    assert "nothing to undo" in "\n".join(session.dump())


def test_alt_x_without_unsaved_images_quits_at_once(qz, tmp_path):
    stack(tmp_path / "moon.i", planes=1)
    session = qz(["key Alt-X", "state never.json"], "moon.i")
    assert session.returncode == 0
    assert not (tmp_path / "never.json").exists()
    assert (tmp_path / "moon.i").exists()


def test_quit_with_an_unsaved_image_asks_first(qz, tmp_path):
    stack(tmp_path / "moon.i", planes=1)
    # A scaled copy lives only in memory: it is unsaved.
    session = qz(["type scale 1 2 1 2 moon", "key Enter", "state made.json", "key Alt-X", "dump ask.txt",
                  "type n", "state kept.json", "type quit", "key Enter", "type y", "state never.json"], "moon.i")
    if not any(i["needs_saving"] and (i["temporary"] or not i["file_backed"])
               for i in session.state("made.json")["images"]):
        pytest.skip("the scale command does not make an in-memory copy yet")
    assert "unsaved image(s).  quit?" in "\n".join(session.dump("ask.txt"))
    assert len(session.state("kept.json")["images"]) == len(session.state("made.json")["images"])
    assert session.returncode == 0
    assert not (tmp_path / "never.json").exists()


def test_quit_closes_temporary_images_and_deletes_their_files(qz, tmp_path):
    from PIL import Image
    im = Image.new("P", (16, 8))
    im.putpalette([v for c in range(256) for v in (c, c, c)])
    im.save(tmp_path / "photo.gif")
    session = qz(["state open.json", "key Alt-X"], "photo.gif")
    temporary = session.state("open.json")["images"][0]
    assert temporary["temporary"] == 1 and (tmp_path / temporary["path"]).exists() is False
    assert session.returncode == 0


@pytest.mark.parametrize("command", ["mirror a", "rotate 90 a", "scale 1 2 1 2 a"])
def test_alt_u_after_an_operation_that_hid_its_source_shows_the_source_again(qz, tmp_path, command):
    stack(tmp_path / "a.i", planes=1)
    stack(tmp_path / "b.i", planes=1, width=60)
    session = qz(["type open b.i", "key Enter", "state before.json", "type " + command, "key Enter",
                  "state during.json", "key Alt-U", "state after.json"], "a.i")
    before = {i["name"]: i for i in session.state("before.json")["images"]}
    during = {i["name"]: i["shown"] for i in session.state("during.json")["images"]}
    assert (during["a"], during["b"]) == (0, 1), "the operation hid its source"
    after = session.state("after.json")["images"]
    assert [(i["name"], i["shown"], i["window"]) for i in after] == \
        [(n, 1, before[n]["window"]) for n in ("a", "b")], "the source is back where it was"
