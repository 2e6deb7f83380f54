"""Shared helpers of the session and interop tests: run qz.32 (or the starter) headless with an
input script in a scratch directory and read back what it wrote."""
import json
import os
import pathlib
import shutil
import stat
import subprocess
import tempfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("QZ_BUILD", ROOT / "build")).resolve()
QZ32 = BUILD / "qz.32"
STARTER = BUILD / "qz"
MARKER = "\x1aQ"
DEFAULT_BUDGET = 256 * 1024 * 1024


class Session:
    """The result of one headless run: exit code, output and the files the script wrote."""

    def __init__(self, proc, workdir):
        self.proc = proc
        self.workdir = workdir
        self.returncode = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr

    def state(self, name="state.json"):
        return json.loads((self.workdir / name).read_text())

    def dump(self, name="dump.txt"):
        return (self.workdir / name).read_text(encoding="utf-8").split("\n")


@pytest.fixture(autouse=True, scope="session")
def own_user_directories(tmp_path_factory):
    """Every program a test starts keeps its history and reads its configuration in directories of
    the test run, never in the user's own."""
    os.environ["XDG_DATA_HOME"] = str(tmp_path_factory.mktemp("xdg-data"))
    os.environ["XDG_CONFIG_HOME"] = str(tmp_path_factory.mktemp("xdg-config"))


def headless_env(workdir, script, extra=None):
    env = dict(os.environ)
    env.update({"QZ_VIDEO": "headless", "QZ_CONSOLE": "headless", "QZ_SCRIPT": str(script),
                "QZ_CLOCK": "2026-01-02 03:04:05"})
    # The history of typed commands goes beside the session's directory, never into the
    # user's own data directory, and each test has its own.
    workdir = pathlib.Path(workdir)
    env["XDG_DATA_HOME"] = str(workdir.parent / (workdir.name + ".data"))
    env.pop("DISPLAY", None)
    if extra:
        env.update(extra)
    return env


def run_qz(workdir, script_lines, args=(), budget=DEFAULT_BUDGET, env=None, argv0=None, marker=MARKER,
           timeout=60):
    """Runs qz.32 as the starter would, in workdir, with the given script lines."""
    workdir = pathlib.Path(workdir)
    script = workdir / "script.txt"
    script.write_text("".join(line + "\n" for line in script_lines))
    argv = [argv0 or str(QZ32), marker + "qz", str(budget), *[str(a) for a in args]]
    proc = subprocess.run(argv, executable=str(QZ32), cwd=workdir, env=headless_env(workdir, script, env),
                          capture_output=True, text=True, timeout=timeout)
    return Session(proc, workdir)


def run_starter(workdir, script_lines, args=(), env=None, timeout=60):
    """Runs the starter `qz --headless --script FILE ...` in workdir."""
    workdir = pathlib.Path(workdir)
    script = workdir / "script.txt"
    script.write_text("".join(line + "\n" for line in script_lines))
    argv = [str(STARTER), "--headless", "--script", str(script), *[str(a) for a in args]]
    proc = subprocess.run(argv, cwd=workdir, env=headless_env(workdir, script, env), capture_output=True,
                          text=True, timeout=timeout)
    return Session(proc, workdir)


# The system calls through which a program waits for time to pass.
SLEEPING_CALLS = ["nanosleep", "clock_nanosleep", "select", "pselect6", "poll", "ppoll", "epoll_wait", "epoll_pwait"]


def traced(argv, calls, env=None, **kwargs):
    """Runs argv under strace, following its threads and the programs it starts. Returns the
    process and the system calls named in calls as (pid, call, arguments, result) in the order
    they were made; a call another thread interrupted is joined up again."""
    import re
    import shutil
    import tempfile
    if not shutil.which("strace"):
        pytest.fail("strace is not installed (scripts/install-deps installs it)")
    env = dict(os.environ if env is None else env)
    # LeakSanitizer stops the process to look for leaks, which it cannot do under a tracer.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        proc = subprocess.run(["strace", "-f", "-qq", "-s", "4096", "-e", "trace=" + ",".join(calls),
                               "-o", out.name, *argv], env=env, capture_output=True, text=True, **kwargs)
        lines = out.read().splitlines()
    whole = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+|\?)")
    pending = {}
    result = []
    for line in lines:
        if line.endswith("<unfinished ...>"):
            pid, rest = line.split(None, 1)
            pending[pid] = rest[:-len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"^(\d+)\s+<\.\.\. \w+ resumed>(.*)$", line)
        if resumed:
            line = resumed.group(1) + " " + pending.pop(resumed.group(1), "") + resumed.group(2)
        m = whole.match(line)
        if m:
            result.append((int(m.group(1)), m.group(2), m.group(3), m.group(4)))
    return proc, result


class TerminalPane:
    """A program on a real terminal: an 80x25 tmux pane on a server of its own. What it shows is
    waited for by its output, not by the clock: each look at the screen that does not find the
    text waits until the pane writes more, and the pane closing before the text came is a
    failure."""

    def __init__(self, workdir, name):
        self.socket = "qz-%s-%d" % (name, os.getpid())
        self.name = name
        self.fifo = pathlib.Path(workdir) / ("%s.output" % name)
        self.reader = None
        self.ended = False

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], capture_output=True, text=True,
                              check=check, timeout=20)

    def start(self, command):
        """Runs the shell command in the pane once the pane's output is followed."""
        import shlex
        os.mkfifo(self.fifo)
        # Opened before any writer, so that the pane's output cannot be missed or block.
        self.reader = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        gate = "tmux -L %s wait-for %s-go; " % (self.socket, self.name)
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", self.name, gate + command)
        self.tmux("pipe-pane", "-t", self.name, "cat > %s" % shlex.quote(str(self.fifo)))
        self.tmux("wait-for", "-S", self.name + "-go")

    def capture(self, escapes=False):
        args = ["capture-pane", "-p", "-t", self.name] + (["-e"] if escapes else [])
        return self.tmux(*args, check=False).stdout

    def more_output(self):
        """Waits until the pane writes something; False once it has closed."""
        import select
        if self.ended:
            return False
        poller = select.poll()
        poller.register(self.reader, select.POLLIN)
        poller.poll()
        if not os.read(self.reader, 65536):
            self.ended = True
        return not self.ended

    def wait_for(self, text, gone=False):
        """The screen once text is on it (or, with gone, once it is not)."""
        while True:
            screen = self.capture()
            if (text in screen) != gone:
                return screen
            if not self.more_output():
                screen = self.capture()
                if (text in screen) != gone:
                    return screen
                raise AssertionError("%r never %s; the screen:\n%s" % (text, "went" if gone else "appeared", screen))

    def wait_until_closed(self):
        while self.more_output():
            pass

    def keys(self, *keys):
        self.tmux("send-keys", "-t", self.name, *keys)

    def literal(self, text):
        self.tmux("send-keys", "-t", self.name, "-l", text)

    def stop(self):
        self.tmux("kill-server", check=False)
        if self.reader is not None:
            os.close(self.reader)
            self.reader = None


@pytest.fixture
def qz(tmp_path):
    """qz(script_lines, args=...) runs a headless session in the test's scratch directory."""
    def run(script_lines, *args, **kwargs):
        return run_qz(tmp_path, script_lines, args, **kwargs)
    return run


# ---- native image files, written and read independently of qz's own code -----------------------

HEADER_SIZE = 1796
FRAME_HEADER_SIZE = 1620


def native_bytes(planes, max_value=None, min_value=None, palette=None, frame_headers=False, fourier=False):
    """The bytes of a native image: planes is a list of 2-D lists (or numpy arrays) of ints."""
    import struct
    height = len(planes[0])
    width = len(planes[0][0])
    flat = [int(v) for plane in planes for row in plane for v in row]
    max_value = max(flat) if max_value is None else max_value
    min_value = min(flat) if min_value is None else min_value
    palette = palette or []
    header = bytearray(HEADER_SIZE)
    struct.pack_into("<HHHHH", header, 0, 0x068F, 1, len(planes), width, height)
    struct.pack_into("<HHHHH", header, 16, min_value, max_value, len(palette), 0, 8 if max_value < 256 else 16)
    struct.pack_into("<HH", header, 30, 1 if fourier else 0, 1 if frame_headers else 0)
    for i, (r, g, b) in enumerate(palette):
        struct.pack_into("<HHH", header, 48 + 6 * i, r, g, b)
    out = bytearray(header)
    wide = max_value >= 256
    plane_bytes = width * height * (2 if wide else 1)
    for p, plane in enumerate(planes):
        if frame_headers:
            fh = bytearray(FRAME_HEADER_SIZE)
            values = [int(v) for row in plane for v in row]
            prev_off = 0 if p == 0 else HEADER_SIZE + (p - 1) * (plane_bytes + FRAME_HEADER_SIZE)
            next_off = 0 if p == len(planes) - 1 else HEADER_SIZE + (p + 1) * (plane_bytes + FRAME_HEADER_SIZE)
            struct.pack_into("<HHHHHHHHII", fh, 0, 0, min(values), max(values), width, height, 0, 0,
                             len(palette), next_off, prev_off)
            for i, (r, g, b) in enumerate(palette):
                struct.pack_into("<HHH", fh, 24 + 6 * i, r, g, b)
            out += fh
        for row in plane:
            for v in row:
                out += struct.pack("<H", int(v) & 0xFFFF) if wide else bytes([int(v) & 0xFF])
    return bytes(out)


def write_native(path, planes, **kwargs):
    pathlib.Path(path).write_bytes(native_bytes(planes, **kwargs))


def read_native(path):
    """(header dict, list of planes as lists of rows) of a native file."""
    import struct
    data = pathlib.Path(path).read_bytes()
    magic, version, planes, width, height = struct.unpack_from("<HHHHH", data, 0)
    min_value, max_value, palette_count, compressed, bits = struct.unpack_from("<HHHHH", data, 16)
    is_fourier, has_frames = struct.unpack_from("<HH", data, 30)
    palette = [struct.unpack_from("<HHH", data, 48 + 6 * i) for i in range(palette_count)]
    header = dict(magic=magic, version=version, plane_count=planes, width=width, height=height,
                  min_value=min_value, max_value=max_value, palette_count=palette_count, bits=bits,
                  is_fourier=is_fourier, has_frame_headers=has_frames, palette=palette, frames=[])
    bpp = 2 if max_value >= 256 else 1
    offset = HEADER_SIZE
    result = []
    for _ in range(planes):
        if has_frames:
            fmin, fmax, _w, _h, _r10, _r12, fcount, nxt, prv = struct.unpack_from("<HHHHHHHII", data, offset + 2)
            fpal = [struct.unpack_from("<HHH", data, offset + 24 + 6 * i) for i in range(fcount)]
            header["frames"].append(dict(min_value=fmin, max_value=fmax, palette_count=fcount, next_offset=nxt,
                                         prev_offset=prv, palette=fpal, offset=offset))
            offset += FRAME_HEADER_SIZE
        rows = []
        for _y in range(height):
            if bpp == 1:
                rows.append(list(data[offset:offset + width]))
            else:
                rows.append(list(struct.unpack_from("<%dH" % width, data, offset)))
            offset += width * bpp
        result.append(rows)
    return header, result


QZCONV = BUILD / "qzconv"


def qzconv(workdir, operation, src, dst, keys=40, env=None, timeout=60):
    """Runs one converter through the qzconv test driver. Returns (result code, dump text of the
    first error box or '', the completed process). Error boxes are answered with Esc."""
    import re
    workdir = pathlib.Path(workdir)
    script = workdir / "conv_script.txt"
    script.write_text("dump conv_dump.txt\n" + "key Esc\n" * keys)
    dump = workdir / "conv_dump.txt"
    if dump.exists():
        dump.unlink()
    proc = subprocess.run([str(QZCONV), operation, str(src), str(dst)], cwd=workdir,
                          env=headless_env(workdir, script, env), capture_output=True, text=True, timeout=timeout)
    m = re.search(r"result (-?\d+)", proc.stdout)
    code = int(m.group(1)) if m else None
    text = dump.read_text(encoding="utf-8") if dump.exists() else ""
    return code, text, proc


# ---- sessions of typed commands ------------------------------------------------------------------

SCRIPT_EVENTS = ("state", "dump", "key", "type", "click", "busy", "shot", "move", "rclick", "press", "release")


def typed(*lines):
    """An input script: each line typed and entered, except lines that are script events."""
    out = []
    for line in lines:
        out += [line] if line.split(" ")[0] in SCRIPT_EVENTS else ["type " + line, "key Enter"]
    return out


def screen_text(session, name="dump.txt"):
    """The text grid a session's `dump` line wrote, as one string."""
    return "\n".join(session.dump(name))


def images_by_name(session, name="state.json"):
    """The image table of a session's state file, by image name."""
    return {i["name"]: i for i in session.state(name)["images"]}


# ---- programs run as a user without root's rights -------------------------------------------------

NOBODY = 65534


def reachable_by_others(path):
    """Whether a user who is neither the owner nor in the group may reach path: every directory
    above it searchable by others, and the file itself readable and (a program) runnable."""
    path = pathlib.Path(path)
    try:
        if any(not d.stat().st_mode & stat.S_IXOTH for d in path.parents):
            return False
        mode = path.stat().st_mode
    except OSError:
        return False
    return bool(mode & stat.S_IROTH) and (path.is_dir() or not mode & stat.S_IXUSR or bool(mode & stat.S_IXOTH))


class PlainUser:
    """Runs the build's programs as the user nobody. The build may lie where nobody cannot go (a
    clone in a home directory, or in a directory mktemp -d made): a program, and the files the
    program reads beside itself, are then copied to a directory of /tmp that nobody can reach.
    The sanitizers' reports of such runs go to a directory nobody may write, and are moved into
    the build's own at the end."""

    def __init__(self):
        self.run_as = {"user": NOBODY, "group": NOBODY}
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="qz-nobody-", dir="/tmp"))
        self.scratch.chmod(0o755)
        if not reachable_by_others(self.scratch):
            self.close()
            pytest.skip("the user nobody cannot reach %s: the cases run as a plain user are not run" % self.scratch)
        self.logs = self.scratch / "sanitizer-logs"
        self.logs.mkdir()
        self.logs.chmod(0o1777)
        self.log_dirs = {}

    def program(self, name, *beside):
        """The path nobody runs BUILD/name at, with the files named in beside next to it."""
        source = BUILD / name
        if reachable_by_others(source) and all(reachable_by_others(BUILD / b) for b in beside if (BUILD / b).exists()):
            return source
        bin_dir = self.scratch / "bin"
        bin_dir.mkdir(mode=0o755, exist_ok=True)
        for file in (name, *beside):
            if (BUILD / file).exists():
                shutil.copy2(BUILD / file, bin_dir / file)
                (bin_dir / file).chmod(0o755)
        copy = bin_dir / name
        probe = subprocess.run(["test", "-x", str(copy)], **self.run_as)
        if probe.returncode != 0:
            pytest.skip("the user nobody cannot run %s, nor a copy of it in %s" % (source, bin_dir))
        return copy

    def env(self, env):
        """env with the sanitizers' log paths moved to a directory nobody may write."""
        env = dict(env)
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            options = env.get(name, "").split(":")
            for i, option in enumerate(options):
                if option.startswith("log_path="):
                    path = pathlib.Path(option[len("log_path="):])
                    self.log_dirs[path.name] = path.parent
                    options[i] = "log_path=%s" % (self.logs / path.name)
            if name in env:
                env[name] = ":".join(options)
        return env

    def close(self):
        if getattr(self, "logs", None) and self.logs.is_dir():
            for report in self.logs.iterdir():
                prefix = report.name.split(".")[0]
                target = self.log_dirs.get(prefix)
                if target is not None:
                    target.mkdir(parents=True, exist_ok=True)
                    shutil.move(str(report), str(target / ("nobody-" + report.name)))
        shutil.rmtree(self.scratch, ignore_errors=True)


@pytest.fixture
def plain_user():
    """A PlainUser when the tests run as root, None when they already run as a plain user."""
    if os.geteuid() != 0:
        yield None
        return
    user = PlainUser()
    try:
        yield user
    finally:
        user.close()
