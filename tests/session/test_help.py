"""The help viewer in a running qz (F1, Esc, the file found beside the program or in the current
directory) and the help compiler that makes qz.hlp from data/help.txt."""
import os
import re
import shutil
import struct
import subprocess

from conftest import BUILD, MARKER, QZ32, headless_env

MAKEHELP = BUILD / "makehelp"
HELP_FILE = BUILD / "qz.hlp"


def read_help(path):
    """[(link, text)] of a help file, read by the file layout alone."""
    data = path.read_bytes()
    (last,) = struct.unpack_from("<i", data, 0)
    lines = []
    for i in range(last + 1):
        (link,) = struct.unpack_from("<i", data, 4 + 64 * i)
        text = data[8 + 64 * i:8 + 64 * i + 60].split(b"\0")[0].decode("ascii")
        lines.append((link, text))
    return lines


def help_rows(dump):
    """The 20 text rows inside the help window of a dump, trailing spaces dropped."""
    return [row[8:67].rstrip() for row in dump[4:24]]


def test_f1_shows_the_first_page_and_esc_gives_the_screen_back(qz):
    session = qz(["key Esc", "type sca", "dump before.txt", "shot before.png", "key F1", "dump help.txt",
                  "key Esc", "dump after.txt", "shot after.png"])
    lines = read_help(HELP_FILE)
    assert help_rows(session.dump("help.txt")) == [text for _, text in lines[:20]]
    assert "CONTENTS" in lines[0][1]
    assert session.dump("after.txt") == session.dump("before.txt")
    assert (session.workdir / "after.png").read_bytes() == (session.workdir / "before.png").read_bytes()
    assert session.dump("after.txt")[29].startswith(" command> sca ")


def test_contents_links_lead_to_their_sections(qz):
    lines = read_help(HELP_FILE)
    row = next(r for r, (link, text) in enumerate(lines[:20]) if "File types" in text)
    target = lines[row][0]
    assert lines[target][1].startswith("FILE TYPES")
    session = qz(["key Esc", "key F1", f"click 100 {(4 + row) * 16 + 8}", "dump jump.txt", "key Esc"])
    assert help_rows(session.dump("jump.txt"))[0] == lines[target][1]


def test_f1_inside_a_menu_opens_the_help(qz):
    session = qz(["key Esc", "key Alt-F", "key F1", "dump help.txt", "key Esc"])
    assert help_rows(session.dump("help.txt"))[0] == read_help(HELP_FILE)[0][1]


def test_a_help_file_in_the_current_directory_comes_first(qz, tmp_path):
    text = b"our own help".ljust(60, b"\0")
    (tmp_path / "qz.hlp").write_bytes(struct.pack("<i", 0) + struct.pack("<i", -1) + text)
    session = qz(["key Esc", "key F1", "dump help.txt", "key Esc"])
    assert help_rows(session.dump("help.txt")) == ["our own help"] + [""] * 19


def test_no_help_file_anywhere_reports_cant_open(tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    shutil.copy(QZ32, bin_dir / "qz.32")
    script = tmp_path / "script.txt"
    script.write_text("key Esc\nkey F1\ndump box.txt\nkey Esc\ndump after.txt\n")
    proc = subprocess.run([str(bin_dir / "qz.32"), MARKER + "qz", str(64 << 20)], cwd=tmp_path,
                          env=headless_env(tmp_path, script), capture_output=True, text=True, timeout=60)
    assert proc.returncode == 124  # the script ran out at the prompt, not inside the viewer
    assert "can't open qz.hlp" in (tmp_path / "box.txt").read_text(encoding="utf-8")


def compile_help(tmp_path, source):
    src = tmp_path / "help.txt"
    src.write_text(source)
    out = tmp_path / "qz.hlp"
    proc = subprocess.run([str(MAKEHELP), str(src), str(out)], capture_output=True, text=True, timeout=60)
    return proc, out


def test_compiler_writes_links_to_the_marked_lines(tmp_path):
    proc, out = compile_help(tmp_path, "; a comment\nContents\n  Keys .... {keys}\n\n@keys\nKEYS\n"
                                       ";;not a comment\n@@at\nbraces {{x}\n")
    assert proc.returncode == 0, proc.stderr
    assert read_help(out) == [(-1, "Contents"), (3, "  Keys ...."), (-1, ""), (-1, "KEYS"),
                              (-1, ";not a comment"), (-1, "@at"), (-1, "braces {x}")]


def test_compiler_writes_the_same_text_as_a_dos_document(tmp_path):
    source = tmp_path / "help.txt"
    source.write_text("; a comment\nContents\n  Keys .... {keys}\n\n@keys\nKEYS\n;;semi\nbraces {{x}\n")
    out = tmp_path / "qz.doc"
    proc = subprocess.run([str(MAKEHELP), "--text", str(source), str(out)], capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    assert out.read_bytes() == b"Contents\r\n  Keys ....\r\n\r\nKEYS\r\n;semi\r\nbraces {x}\r\n"


def test_compiler_refuses_bad_sources(tmp_path):
    cases = [
        ("dangling link", "Contents {nowhere}\n", "undefined target 'nowhere'", 1),
        ("line too long", "x" * 60 + "\n", "60 characters long", 1),
        ("target defined twice", "@a\none\n@a\ntwo\n", "already defined", 3),
        ("target at the end", "text\n@last\n", "not followed", 2),
        ("link not at the end", "see {a} here\n@a\nA\n", "must end its line", 1),
        ("tab", "a\tb\n", "tab", 1),
    ]
    for what, source, message, line in cases:
        old = tmp_path / "qz.hlp"
        old.write_bytes(b"stale")
        proc, out = compile_help(tmp_path, source)
        assert proc.returncode == 1, what
        assert message in proc.stderr, (what, proc.stderr)
        assert f"help.txt:{line}:" in proc.stderr, (what, proc.stderr)
        assert not out.exists(), what


def test_the_shipped_help_text_lists_every_command():
    lines = read_help(HELP_FILE)
    start = next(i for i, (_, t) in enumerate(lines) if t.startswith("ALL COMMANDS"))
    listed = set()
    for link, text in lines[start + 1:]:
        if not text:
            break
        m = re.match(r"\s*(\w+)(?:, (\w+))?", text)
        if link >= 0 and m:
            listed.update(w for w in m.groups() if w)
    commands = ["open", "save", "close", "run", "quit", "show", "erase", "scale", "rotate", "mirror", "cut",
                "paste", "movie", "tile", "insert", "delete", "split", "execute", "record", "ascii", "abox",
                "aline", "set", "unset", "convert", "fullscreen", "unfullscreen", "zoom", "pal", "goto", "next",
                "previous", "greyscale", "shell", "project", "stats", "histogram", "profile"]
    assert sorted(set(commands) - listed) == []
    assert os.path.getsize(HELP_FILE) == 4 + 64 * len(lines)


def test_the_mouse_wheel_scrolls_the_help_three_lines_a_turn(qz):
    lines = read_help(HELP_FILE)
    cases = {"down.txt": ["key WheelDown"], "down_up.txt": ["key WheelDown", "key WheelDown", "key WheelUp"],
             "top.txt": ["key Down", "key WheelUp"]}
    script = ["key Esc"]
    for name, keys in cases.items():
        script += ["key F1"] + ["key " + k.split()[-1] for k in keys] + ["dump " + name, "key Esc"]
    session = qz(script)
    pages = {name: help_rows(session.dump(name)) for name in cases}
    page = lambda top: [text for _, text in lines[top:top + 20]]
    assert pages == {"down.txt": page(3), "down_up.txt": page(3), "top.txt": page(0)}
