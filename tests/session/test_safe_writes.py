"""Nothing lost, seen from outside the program: a write killed half-way, a disk that fills up,
a target on another file system, a target the user may not write, and a budget too small for
the screen. Every earlier file is either replaced by a whole new one or left byte for byte."""
import contextlib
import os
import pathlib
import signal
import stat
import struct
import subprocess
import time

import numpy as np
import pytest

from conftest import BUILD, MARKER, QZ32, STARTER, headless_env, read_native, run_qz, screen_text, traced, typed

EARLIER = b"the earlier file, which must survive " * 20


def native_file(path, pixels, palette=None):
    """A native image from a numpy array, written at numpy speed (one plane, no frame headers)."""
    pixels = np.asarray(pixels)
    height, width = pixels.shape
    max_value, min_value = int(pixels.max()), int(pixels.min())
    palette = palette or []
    header = bytearray(1796)
    struct.pack_into("<HHHHH", header, 0, 0x068F, 1, 1, width, height)
    struct.pack_into("<HHHHH", header, 16, min_value, max_value, len(palette), 0, 8 if max_value < 256 else 16)
    for i, (r, g, b) in enumerate(palette):
        struct.pack_into("<HHH", header, 48 + 6 * i, r, g, b)
    data = pixels.astype("<u2" if max_value >= 256 else np.uint8).tobytes()
    pathlib.Path(path).write_bytes(bytes(header) + data)


def noise(height, width, top=255, seed=1):
    return np.random.default_rng(seed).integers(0, top + 1, (height, width))


def hidden_temporaries(directory):
    return sorted(p.name for p in pathlib.Path(directory).iterdir() if p.name.startswith(".qz-"))


WORKING_FILES = ("_tmpfile.i", "_$$$save.i", "_cnvtmp!#.$$$", "_$$$work.i")


# ---- on the disk before it takes the target's name -----------------------------------------

@pytest.mark.parametrize("lines, target", [
    (["convert meteor.bmp m.gif"], "m.gif"),
    (["open neuron.i", "save as neuron copy.i"], "copy.i"),
    # The pass's own result file is a working file until it is saved.
    (["open neuron.i", "set stack", "scale 1 2 1 2 neuron", "save as neuron.01 small.gif"], "small.gif"),
], ids=["convert", "save", "stack pass"])
def test_a_file_is_on_the_disk_before_it_replaces_its_target(tmp_path, lines, target):
    # A crash after the rename must find the new contents under the target's name, not an empty
    # file: the target's temporary is flushed to the disk while it is open, before it is renamed,
    # and the directory after.
    for sample in ("meteor.bmp", "neuron.i"):
        (tmp_path / sample).write_bytes((BUILD / "samples" / sample).read_bytes())
    (tmp_path / "job.mac").write_text("".join(line + "\r\n" for line in lines))
    proc, calls = traced([str(STARTER), "--batch", "job.mac"], ["openat", "close", "fsync", "fdatasync", "rename"],
                         cwd=tmp_path, timeout=60)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stderr
    renamed = []
    for at, (_, call, args, result) in enumerate(calls):
        if call != "rename" or result != "0" or "/.qz-" not in args.split(",")[0]:
            continue
        temporary, replaced = [a.strip().strip('"') for a in args.split('", "')]
        renamed.append(pathlib.Path(replaced).name)
        if renamed[-1] != target:
            continue  # a working file, deleted when the command is done, is not synced
        opened = max(i for i, c in enumerate(calls[:at]) if c[1] == "openat" and '"%s"' % temporary in c[2])
        fd = calls[opened][3]
        synced = closed = None
        for i in range(opened + 1, at):
            if calls[i][1] in ("fsync", "fdatasync") and calls[i][2] == fd and synced is None and closed is None:
                synced = calls[i][3]
            if calls[i][1] == "close" and calls[i][2] == fd and closed is None:
                closed = i
        assert synced == "0", "%s renamed to %s without being flushed first" % (temporary, replaced)
        directory = pathlib.Path(replaced).parent
        after = [c for c in calls[at + 1:at + 4] if c[1] == "openat" and '"%s"' % directory in c[2]]
        assert after and any(c[1] == "fsync" and c[2] == after[0][3] for c in calls[at + 1:at + 6]), replaced
    assert target in renamed


@pytest.mark.parametrize("lines, kept", [
    (["convert meteor.bmp m.gif"], "m.gif"),
    (["open meteor.bmp", "save as meteor m.gif"], "m.gif"),
    (["open meteor.bmp", "save as meteor m.i"], "m.i"),
    (["open neuron.i", "save as neuron copy.i"], "copy.i"),
    # A stack pass's result file is the image's working file until it is saved.
    (["set stack", "open neuron.i", "mirror neuron", "save as neuron.01 m.gif"], "m.gif"),
    (["set stack", "open neuron.i", "mirror neuron", "save as neuron.01 m.i"], "m.i"),
], ids=["convert", "save foreign", "save decoded", "save native", "stack result foreign", "stack result renamed"])
def test_only_the_file_a_command_keeps_is_synced(tmp_path, lines, kept):
    # Working files (the decoded copy of a foreign image, the native intermediate of a save or a
    # conversion) are deleted when the command is done: syncing them buys nothing and costs the
    # most on a real disk. The kept file is synced once, and its directory once; a working file
    # that becomes the kept file by a rename is synced before it takes the name.
    for sample in ("meteor.bmp", "neuron.i"):
        (tmp_path / sample).write_bytes((BUILD / "samples" / sample).read_bytes())
    (tmp_path / "job.mac").write_text("".join(line + "\r\n" for line in lines))
    proc, calls = traced([str(STARTER), "--batch", "job.mac"], SYNC_CALLS, cwd=tmp_path, timeout=60)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stderr
    assert synced_names(tmp_path, calls) == sorted(["<directory>", kept])
    assert (tmp_path / kept).stat().st_size > 0


def test_a_stack_result_saved_over_its_own_file_is_synced_then(tmp_path):
    # The result file of a stack pass is a working file until it is saved; saved under its own
    # name (the overwrite question answered) it is kept as it is, and made durable then.
    (tmp_path / "neuron.i").write_bytes((BUILD / "samples" / "neuron.i").read_bytes())
    script = tmp_path / "script.txt"
    script.write_text("\n".join(["key Esc"] + typed("set stack", "open neuron.i", "mirror neuron",
                                                    "save as neuron.01 mirr1.i") + ["key y"]) + "\n")
    argv = [str(QZ32), MARKER + "qz", str(256 << 20)]
    proc, calls = traced(argv, SYNC_CALLS, env=headless_env(tmp_path, script), cwd=tmp_path, timeout=60)
    assert synced_names(tmp_path, calls) == ["<directory>", "mirr1.i"]
    assert (tmp_path / "mirr1.i").stat().st_size > (tmp_path / "neuron.i").stat().st_size // 2


SYNC_CALLS = ["openat", "close", "fsync", "fdatasync", "rename"]


def synced_names(tmp_path, calls):
    """The files and the directory (as "<directory>") a traced run synced, each under the name
    it has at the end."""
    open_files = {}  # (pid, fd) -> path it was opened with
    synced = []      # paths, in the order they were synced
    for pid, call, args, result in calls:
        if call == "openat" and result.lstrip("-").isdigit() and int(result) >= 0:
            open_files[(pid, result)] = args.split('"')[1]
        elif call == "close":
            open_files.pop((pid, args.strip()), None)
        elif call in ("fsync", "fdatasync") and result == "0":
            synced.append(open_files.get((pid, args.strip()), "?"))
        elif call == "rename" and result == "0":
            before, after = [a.strip().strip('"') for a in args.split('", "')]
            synced = [after if s == before else s for s in synced]
    directory = str(tmp_path.resolve())
    return sorted("<directory>" if os.path.realpath(tmp_path / s) == directory else pathlib.Path(s).name
                  for s in synced)


# ---- killed in the middle of a write -------------------------------------------------------

@pytest.mark.parametrize("command, target", [
    ("convert big.i tiff", "big.tif"),
    ("convert big.i ascii", "big.asc"),
    ("save as big prev", "prev.i"),
])
def test_a_write_killed_half_way_leaves_the_earlier_target_as_it_was(tmp_path, command, target):
    native_file(tmp_path / "big.i", noise(4000, 4000, 65535))
    (tmp_path / target).write_bytes(EARLIER)
    script = tmp_path / "script.txt"
    # The overwrite question of the save is answered; the script then waits long after the write.
    script.write_text("".join(line + "\n" for line in typed(command) + ["key y"]))
    argv = [str(QZ32), MARKER + "qz", str(256 << 20), "big.i"]
    proc = subprocess.Popen(argv, executable=str(QZ32), cwd=tmp_path, env=headless_env(tmp_path, script),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # The hidden temporary file beside the target exists only while the new file is written.
        deadline = time.monotonic() + 60
        seen = False
        while time.monotonic() < deadline and proc.poll() is None:
            temps = [p for p in tmp_path.glob(".qz-" + target + ".*")]
            if temps and any(p.stat().st_size > 0 for p in temps if p.exists()):
                seen = True
                break
            time.sleep(0.0005)
        proc.send_signal(signal.SIGKILL)
        proc.wait(10)
    finally:
        with contextlib.suppress(ProcessLookupError):
            proc.kill()
    assert seen, "the write was never seen in progress"
    assert (tmp_path / target).read_bytes() == EARLIER
    assert not any((tmp_path / w).exists() for w in WORKING_FILES)
    # The killed run's temporary file is left; the next run that writes the target removes it.
    assert hidden_temporaries(tmp_path) != []
    run_qz(tmp_path, typed(command) + ["key y"], ["big.i"], timeout=120)
    assert (tmp_path / target).read_bytes() != EARLIER
    assert hidden_temporaries(tmp_path) == []


# ---- a disk that fills up (a small tmpfs; needs root) ----------------------------------------

@contextlib.contextmanager
def tmpfs(directory, size):
    directory.mkdir()
    if os.geteuid() != 0:
        pytest.skip("mounting a small file system needs root; the full-disk cases are not run")
    rc = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", str(directory)],
                        capture_output=True, text=True)
    if rc.returncode != 0:
        pytest.skip("no tmpfs could be mounted here: " + rc.stderr.strip())
    try:
        yield directory
    finally:
        subprocess.run(["umount", "-l", str(directory)], check=False)


def flat_sources(directory):
    """Small files that decode to far more than 64 KiB: flat 700 x 500 images by Pillow."""
    from PIL import Image
    im = Image.new("P", (700, 500), 3)
    im.putpalette([v for c in range(256) for v in (c, 255 - c, c // 2)])
    im.save(directory / "flat.gif")
    im.save(directory / "flat.pcx")
    im.convert("RGB").save(directory / "flat.jpg", quality=50)


def test_a_full_disk_fails_every_writer_and_keeps_every_earlier_file(tmp_path):
    native_file(tmp_path / "src.i", noise(400, 400), palette=[(i, i, 255 - i) for i in range(256)])
    with tmpfs(tmp_path / "full", "64k") as full:
        flat_sources(full)
        targets = ["prev.gif", "prev.bmp", "prev.pcx", "prev.tif", "prev.jpg", "prev.i", "flat.i"]
        for name in targets:
            (full / name).write_bytes(EARLIER)
        before = sorted(p.name for p in full.iterdir())
        lines = ["key Esc"]
        for name in targets[:6]:
            # A native target exists: the overwrite question comes first.
            answer = ["key y"] if name.endswith(".i") else []
            lines += typed(f"save as src full/{name}") + answer + ["dump %s.txt" % name, "key Esc"]
        for source in ("flat.gif", "flat.pcx", "flat.jpg"):
            lines += typed(f"convert full/{source} i") + ["dump %s.txt" % source, "key Esc"]
        lines += ["state state.json"]
        session = run_qz(tmp_path, lines, ["src.i"])
        for name in targets[:6]:
            assert f"error writing {name}" in screen_text(session, name + ".txt"), name
        for source in ("flat.gif", "flat.pcx", "flat.jpg"):
            assert "error writing flat.i" in screen_text(session, source + ".txt"), source
        for name in targets:
            assert (full / name).read_bytes() == EARLIER, name
        assert sorted(p.name for p in full.iterdir()) == before
        assert not any((tmp_path / w).exists() for w in WORKING_FILES)


def shared_strip_tiff(pages, width, height):
    """A TIFF whose pages all point at one strip of 8-bit pixels: a few kilobytes on the disk
    that expand to far more."""
    strip = bytes(range(256)) * (width * height // 256)
    out = bytearray(b"II*\x00" + struct.pack("<I", 8 + len(strip)) + strip)
    for page in range(pages):
        at = len(out)
        entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
                   (273, 4, 1, 8), (277, 3, 1, 1), (278, 3, 1, height), (279, 4, 1, len(strip))]
        following = at + 2 + 12 * len(entries) + 4 if page + 1 < pages else 0
        out += struct.pack("<H", len(entries)) + b"".join(struct.pack("<HHII", *e) for e in entries)
        out += struct.pack("<I", following)
    return bytes(out)


def fault_counts(path):
    return {op: int(n) for op, n in (line.split() for line in path.read_text().splitlines())}


def test_a_native_file_its_disk_cannot_hold_is_refused_before_it_is_written(tmp_path):
    # 1,000 pages of 64 x 64 pixels in one strip: 120 KB that expand to a 5.7 MB native file.
    with tmpfs(tmp_path / "small", "1m") as small:
        (small / "pages.tif").write_bytes(shared_strip_tiff(1000, 64, 64))
        (small / "pages.i").write_bytes(EARLIER)
        session = run_qz(tmp_path, ["key Esc"] + typed("convert small/pages.tif i") + ["dump box.txt", "key Esc"] + typed("quit"),
                         env={"QZ_FAULT_COUNT": str(tmp_path / "counts.txt")})
        assert "error writing pages.i" in screen_text(session, "box.txt")
        assert (small / "pages.i").read_bytes() == EARLIER
        assert hidden_temporaries(small) == []
        # The file system was never filled: at most the first page's frame header went to the
        # disk (a write a piece of 64 KiB), where filling it takes 16.
        assert fault_counts(tmp_path / "counts.txt")["write"] <= 1
    # Where it fits, the same file converts.
    (tmp_path / "pages.tif").write_bytes(shared_strip_tiff(40, 64, 64))
    session = run_qz(tmp_path, ["key Esc"] + typed("convert pages.tif i"))
    planes = read_native(tmp_path / "pages.i")[1]
    assert len(planes) == 40 and planes[39] == planes[0]


# ---- links and names that are not the user's --------------------------------------------------

def test_a_link_planted_by_another_user_in_a_shared_directory_is_not_followed(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("links of another user can only be made as root")
    native_file(tmp_path / "src.i", noise(10, 12))
    secret = tmp_path / "secret.i"
    secret.write_bytes(EARLIER)
    secret.chmod(0o600)
    shared = tmp_path / "shared"
    shared.mkdir()
    shared.chmod(0o1777)
    for name in ("planted.i", "planted.gif"):
        os.symlink("../secret.i", shared / name)
        os.lchown(shared / name, 65534, 65534)
    session = run_qz(tmp_path, ["key Esc"] + typed("save as src shared/planted") + ["key y", "dump i.txt", "key Esc"]
                     + typed("convert src.i shared/planted.gif") + ["dump gif.txt", "key Esc"], ["src.i"])
    assert "can't open planted.i" in screen_text(session, "i.txt")
    assert "can't open planted.gif" in screen_text(session, "gif.txt")
    assert secret.read_bytes() == EARLIER
    assert stat.S_IMODE(secret.stat().st_mode) == 0o600
    assert all((shared / n).is_symlink() for n in ("planted.i", "planted.gif"))
    assert hidden_temporaries(shared) == [] and hidden_temporaries(tmp_path) == []


def test_a_link_to_nothing_at_a_working_name_is_passed_over(tmp_path):
    from PIL import Image
    Image.new("L", (5, 4), 9).save(tmp_path / "a.gif")
    os.symlink("nowhere", tmp_path / "gif1.i")
    session = run_qz(tmp_path, ["key Esc"] + typed("open a.gif", "state s.json"))
    assert [(i["name"], i["path"]) for i in session.state("s.json")["images"]] == [("a", "gif2.i")]
    assert (tmp_path / "gif1.i").is_symlink() and not (tmp_path / "nowhere").exists()


# ---- another file system ----------------------------------------------------------------------

def test_native_files_are_saved_and_converted_onto_another_file_system(tmp_path):
    from PIL import Image
    pixels = noise(30, 40, 15)
    im = Image.new("P", (40, 30))
    im.putpalette([v for c in range(16) for v in (c * 16, 0, 255 - c * 16)] + [0] * (768 - 48))
    im.putdata(pixels.flatten().tolist())
    im.save(tmp_path / "small.gif")
    native_file(tmp_path / "keep.i", noise(20, 10, 200))
    with tmpfs(tmp_path / "other", "8m") as other:
        (other / "prev.i").write_bytes(EARLIER)
        (other / "prev.i").chmod(0o640)
        # A native image saved there over an existing file (answered y); an opened GIF (a
        # temporary image, whose file a rename cannot take there) saved as a new file there; a
        # GIF there converted beside itself.
        (other / "small.gif").write_bytes((tmp_path / "small.gif").read_bytes())
        session = run_qz(tmp_path, ["key Esc"] + typed("open keep.i", "save as keep other/prev") + ["key y"]
                         + typed("open small.gif", "save as small other/new", "convert other/small.gif i",
                                     "state state.json"))
        assert [i["name"] for i in session.state()["images"]] == ["prev", "new"]
        assert read_native(other / "prev.i")[1] == [noise(20, 10, 200).tolist()]
        assert stat.S_IMODE((other / "prev.i").stat().st_mode) == 0o640
        assert read_native(other / "new.i")[1] == [pixels.tolist()]
        assert read_native(other / "small.i")[1] == [pixels.tolist()]
        assert hidden_temporaries(other) == [] and hidden_temporaries(tmp_path) == []
        assert not any((tmp_path / w).exists() for w in WORKING_FILES)
        assert not (tmp_path / "gif1.i").exists(), "the temporary file of the saved image is gone"


def test_a_temporary_image_saved_as_a_new_file_takes_its_file_by_a_rename(tmp_path):
    from PIL import Image
    Image.new("L", (5, 4), 9).save(tmp_path / "a.bmp")
    session = run_qz(tmp_path, ["key Esc"] + typed("open a.bmp", "run stat -c %i bmp1.i > inode.txt",
                                                       "save as a b", "state b.json"))
    assert [(i["name"], i["path"], i["temporary"]) for i in session.state("b.json")["images"]] == [("b", "b.i", 0)]
    assert not (tmp_path / "bmp1.i").exists()
    assert (tmp_path / "b.i").stat().st_ino == int((tmp_path / "inode.txt").read_text())
    assert read_native(tmp_path / "b.i")[1] == [[[9] * 5] * 4]


# ---- targets the user may not write ------------------------------------------------------------

def test_a_target_the_user_may_not_write_is_refused_and_left_alone(plain_user):
    # Root may write anything: as root the program runs as the user nobody, in a directory of
    # /tmp that nobody can reach.
    work = pathlib.Path("/tmp") / ("qz-readonly-%d" % os.getpid())
    work.mkdir()
    try:
        qz32, user, env = QZ32, {}, lambda e: e
        if plain_user is not None:
            work.chmod(0o777)
            qz32, user, env = plain_user.program("qz.32", "bitmaps", "qz.hlp"), plain_user.run_as, plain_user.env
        native_file(work / "src.i", noise(10, 12, 200))
        for name in ("ro.gif", "ro.i"):
            (work / name).write_bytes(EARLIER)
            (work / name).chmod(0o444)
        for name in ("src.i",):
            (work / name).chmod(0o644)
        script = work / "script.txt"
        script.write_text("".join(l + "\n" for l in ["key Esc"] + typed("convert src.i ro.gif")
                                  + ["dump gif.txt", "key Esc"] + typed("save as src ro") + ["key y",
                                  "dump i.txt", "key Esc", "state state.json"]))
        script.chmod(0o644)
        argv = [str(qz32), MARKER + "qz", str(64 << 20), "src.i"]
        proc = subprocess.run(argv, executable=str(qz32), cwd=work, env=env(headless_env(work, script)),
                              capture_output=True, text=True, timeout=60, **user)
        assert proc.returncode == 124, proc.stderr
        assert "can't open ro.gif" in (work / "gif.txt").read_text(encoding="utf-8")
        assert "can't open ro.i" in (work / "i.txt").read_text(encoding="utf-8")
        for name in ("ro.gif", "ro.i"):
            assert (work / name).read_bytes() == EARLIER
            assert stat.S_IMODE((work / name).stat().st_mode) == 0o444
        assert hidden_temporaries(work) == []
    finally:
        subprocess.run(["rm", "-rf", str(work)], check=False)


def test_another_users_file_in_a_sticky_directory_is_refused_before_it_is_written(plain_user):
    if plain_user is None:
        pytest.skip("needs root, to act as another user")
    work = pathlib.Path("/tmp") / ("qz-sticky-%d" % os.getpid())
    work.mkdir()
    try:
        qz32, user = plain_user.program("qz.32", "bitmaps", "qz.hlp"), plain_user.run_as
        work.chmod(0o1777)
        native_file(work / "src.i", noise(10, 12, 200))
        (work / "src.i").chmod(0o644)
        # Root's files, which anyone may write but, in a sticky directory, no one else replace.
        for name in ("theirs.gif", "theirs.i"):
            (work / name).write_bytes(EARLIER)
            (work / name).chmod(0o666)
        script = work / "script.txt"
        script.write_text("".join(l + "\n" for l in ["key Esc"] + typed("convert src.i theirs.gif")
                                  + ["dump gif.txt", "key Esc"] + typed("save as src theirs") + ["key y",
                                  "dump i.txt", "key Esc"]))
        script.chmod(0o644)
        argv = [str(qz32), MARKER + "qz", str(64 << 20), "src.i"]
        proc = subprocess.run(argv, executable=str(qz32), cwd=work, env=plain_user.env(headless_env(work, script)),
                              capture_output=True, text=True, timeout=60, **user)
        assert proc.returncode == 124, proc.stderr
        assert "can't open theirs.gif" in (work / "gif.txt").read_text(encoding="utf-8")
        assert "can't open theirs.i" in (work / "i.txt").read_text(encoding="utf-8")
        for name in ("theirs.gif", "theirs.i"):
            assert (work / name).read_bytes() == EARLIER
        assert hidden_temporaries(work) == []
    finally:
        subprocess.run(["rm", "-rf", str(work)], check=False)


# ---- too small a budget ------------------------------------------------------------------------

@pytest.mark.parametrize("budget", [1000, 20000, 50000, 100000, 200000, 250000])
def test_a_budget_too_small_for_the_screen_ends_with_a_message_and_a_failure_code(tmp_path, budget):
    session = run_qz(tmp_path, ["key Esc", "key Esc"], budget=budget)
    assert session.returncode not in (0, 124)
    assert "qz: out of memory" in session.stderr


def alloc_calls(count_file):
    """The "calls N" and "refused N" lines QZ_ALLOC_COUNT wrote, as a dict."""
    return {k: int(v) for k, v in (line.split() for line in count_file.read_text().splitlines())}


def test_the_exhaustion_switch_refuses_blocks_in_a_real_run(tmp_path):
    # A quiet session counts its blocks; the same session with the switch set just past them
    # is refused the next block (opening an image), and one with the switch at the first block
    # cannot even make its screen.
    native_file(tmp_path / "src.i", noise(20, 30))
    quiet = run_qz(tmp_path, ["key Esc"] + typed("quit"), env={"QZ_ALLOC_COUNT": str(tmp_path / "quiet.txt")})
    assert quiet.returncode == 0, quiet.stderr
    start_up = alloc_calls(tmp_path / "quiet.txt")["calls"]
    assert start_up > 0
    cases = [
        ("1+", [], "qz: out of memory"),
        ("%d" % (start_up + 1), typed("open src.i") + ["dump box.txt", "key Esc"] + typed("quit"), "out of memory"),
    ]
    for setting, script, message in cases:
        count = tmp_path / "count.txt"
        session = run_qz(tmp_path, ["key Esc"] + script, env={"QZ_FAIL_ALLOC": setting, "QZ_ALLOC_COUNT": str(count)})
        said = session.stderr if message.startswith("qz: ") else screen_text(session, "box.txt")
        assert message in said, (setting, session.returncode, session.stderr)
        if message.startswith("qz: "):
            assert session.returncode not in (0, 124)
        else:
            assert alloc_calls(count)["refused"] >= 1, setting


def test_a_small_budget_never_ends_the_program_with_a_silent_success(tmp_path):
    # Whatever a small budget runs out of on the way (the screen, an error box, a decoder), the
    # program ends with its script (124) or with a message and a failure code, never with 0.
    from PIL import Image
    rng = np.random.default_rng(5)
    im = Image.fromarray(rng.integers(0, 256, (300, 400)).astype(np.uint8), "L")
    im.save(tmp_path / "big.gif")
    im.save(tmp_path / "big.jpg")
    script = typed("open big.gif") + ["key Esc"] * 3 + typed("open big.jpg") + ["key Esc"] * 3
    for budget in range(150000, 2400000, 150000):
        session = run_qz(tmp_path, script, budget=budget)
        if session.returncode != 124:
            assert session.returncode != 0 and session.stderr.startswith("qz: "), (budget, session.stderr)
