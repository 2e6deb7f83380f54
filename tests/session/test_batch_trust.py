"""What a batch run may be trusted with: its exit code says whether the macro ran to its end, a
value or a file name it is given stays one word, and it runs nothing it was not asked to run."""
import os
import pathlib
import shutil
import stat
import subprocess

import pytest

from conftest import BUILD, STARTER, run_qz, typed

SAMPLES = BUILD / "samples"


def batch(workdir, macro_lines, *args, env=None, stdin=None, timeout=30):
    (workdir / "job.mac").write_text("".join(line + "\r\n" for line in macro_lines))
    return run_batch(workdir, "job.mac", *args, env=env, stdin=stdin, timeout=timeout)


def run_batch(workdir, macro, *args, env=None, stdin=None, timeout=30):
    return subprocess.run([str(STARTER), "--batch", macro, *args], cwd=workdir, capture_output=True, text=True,
                          input=stdin, timeout=timeout, env={**os.environ, **(env or {})})


def files_in(directory):
    return sorted(p.name for p in directory.iterdir())


# ---- the macro file ----------------------------------------------------------------------------

def test_a_macro_that_cannot_be_opened_ends_the_run_with_exit_2(tmp_path):
    (tmp_path / "adir.mac").mkdir()
    for macro, message in [("nosuch.mac", "qz: can't open nosuch.mac\n"), ("nosuch", "qz: can't open nosuch.mac\n"),
                           ("adir.mac", "qz: can't open adir.mac\n")]:
        run = run_batch(tmp_path, macro)
        assert (run.returncode, run.stderr) == (2, message), macro
    # A macro the batch macro executes is work of the run too.
    run = batch(tmp_path, ["execute nosuch", "echo after"])
    assert (run.returncode, run.stdout, run.stderr) == (1, "", "qz: error in line 1: can't open nosuch.mac\n")


def test_a_macro_the_user_may_not_read_ends_the_run_with_exit_2():
    work = pathlib.Path("/tmp") / ("qz-unreadable-%d" % os.getpid())
    work.mkdir()
    try:
        user = {}
        if os.geteuid() == 0:
            # Root reads any file: the run is made as nobody, who must reach the programs too.
            work.chmod(0o777)
            for place in (work, STARTER):
                if any(not (p.stat().st_mode & stat.S_IXOTH) for p in place.parents):
                    pytest.skip("the programs or /tmp are out of reach of a plain user")
            user = {"user": 65534, "group": 65534}
        (work / "job.mac").write_text("echo ran\r\n")
        (work / "job.mac").chmod(0)
        run = subprocess.run([str(STARTER), "--batch", "job.mac"], cwd=work, capture_output=True, text=True,
                             timeout=30, **user)
        assert (run.returncode, run.stdout, run.stderr) == (2, "", "qz: can't open job.mac\n")
    finally:
        subprocess.run(["rm", "-rf", str(work)], check=False)


def test_a_macro_whose_reading_fails_part_way_runs_nothing_and_exits_2(tmp_path):
    # Large enough to take several reads; the last read of a clean run is made to fail.
    lines = ["echo first"] + ["# filler line %d of a long macro" % k for k in range(900)]
    count = tmp_path / "count.txt"
    clean = batch(tmp_path, lines, env={"QZ_FAULT_COUNT": str(count)})
    assert (clean.returncode, clean.stdout) == (0, "first\n"), clean.stderr
    reads = int(dict(line.split() for line in count.read_text().splitlines())["read"])
    run = batch(tmp_path, lines, env={"QZ_FAULT": "read:%d" % reads})
    assert (run.returncode, run.stdout, run.stderr) == (2, "", "qz: error reading job.mac\n")


def test_a_line_longer_than_the_limit_is_refused_whole(tmp_path):
    shutil.copy(SAMPLES / "meteor.bmp", tmp_path)
    (tmp_path / "d").mkdir()
    victim = tmp_path / "d" / "victim.gif"
    victim.write_bytes(b"the user's own file")
    # Cut after 127 characters, the line would end in victim.gif.
    head = "convert meteor.bmp "
    target = "d/" + "./" * ((127 - len(head) - len("d/victim.gif")) // 2) + "victim.gif"
    line = head + target + ".new.gif"
    assert len(head + target) == 127
    run = batch(tmp_path, ["echo before", line, "echo after"])
    assert (run.returncode, run.stdout, run.stderr) == (1, "before\n", "qz: error in line 2: line too long\n")
    assert victim.read_bytes() == b"the user's own file"
    assert files_in(tmp_path / "d") == ["victim.gif"]

    # At the prompt's execute the line is refused the same way, and the macro goes on.
    (tmp_path / "job.mac").write_text(line + "\r\nrun touch went-on\r\n")
    session = run_qz(tmp_path, ["key Space"] + typed("execute job", "dump dump.txt", "key Enter", "state state.json"))
    assert session.returncode == 124
    assert "line too long in line 1" in "\n".join(session.dump())
    assert victim.read_bytes() == b"the user's own file"
    assert (tmp_path / "went-on").exists()


def test_the_tail_of_a_long_comment_never_runs(tmp_path):
    run = batch(tmp_path, ["# " + "c" * 125 + "run touch x", "echo done"])
    assert (run.returncode, run.stdout, run.stderr) == (0, "done\n", "")
    assert not (tmp_path / "x").exists()


def test_a_macro_the_run_cannot_hold_or_follow_is_an_error_naming_its_line(tmp_path):
    cases = [
        (["echo x"] * 1024 + ["run touch late"], "qz: error in line 1025: too many lines\n"),
        (["loop 2"] * 33 + ["run touch deep"] + ["pool"] * 33, "qz: error in line 33: too many nested loops\n"),
    ]
    for lines, message in cases:
        run = batch(tmp_path, lines)
        assert (run.returncode, run.stderr) == (1, message)
    assert files_in(tmp_path) == ["job.mac"]
    # A macro of exactly the table's size is no error.
    run = batch(tmp_path, ["# x"] * 1024)
    assert (run.returncode, run.stderr) == (0, "")


# ---- what a line's work says -------------------------------------------------------------------

def test_a_run_line_whose_program_fails_is_an_error_of_the_batch_run(tmp_path):
    for line, code, message in [("run true", 0, ""), ("run false", 1, "qz: error in line 1: run: exit status 1\n"),
                                ("run exit 3", 1, "qz: error in line 1: run: exit status 3\n")]:
        run = batch(tmp_path, [line, "echo after"])
        assert (run.returncode, run.stderr) == (code, message), line
    # Interactively the failure is the user's to see: no message, and the work goes on.
    session = run_qz(tmp_path, ["key Space"] + typed("run false", "run touch went-on", "dump dump.txt"))
    assert session.returncode == 124
    assert "ERROR" not in "\n".join(session.dump())
    assert (tmp_path / "went-on").exists()


def test_a_run_line_too_long_to_pass_is_refused_not_cut(tmp_path):
    name = "n" * 120
    run = batch(tmp_path, ["run touch " + name])
    assert (run.returncode, run.stderr) == (1, "qz: error in line 1: line too long\n")
    assert files_in(tmp_path) == ["job.mac"]


def test_what_would_wait_for_an_answer_is_refused(tmp_path):
    for line, what in [("w = widht * 2", "value for widht"), ("shell", "shell")]:
        run = batch(tmp_path, [line, "echo after"], stdin="5\n", timeout=10)
        assert (run.returncode, run.stdout) == (1, ""), line
        assert run.stderr == "qz: error in line 1: %s: a batch run cannot answer\n" % what


def test_an_undefined_variable_is_an_error_where_it_is_used(tmp_path):
    shutil.copy(SAMPLES / "meteor.bmp", tmp_path)
    run = batch(tmp_path, ["convert meteor.bmp $out"])
    assert (run.returncode, run.stderr) == (1, "qz: error in line 1: $out: undefined variable\n")
    # Not in a line that is passed over, and not in a test of whether it is set.
    run = batch(tmp_path, ["if $out = x", "convert meteor.bmp $out", "fi", "echo fine"])
    assert (run.returncode, run.stdout, run.stderr) == (0, "fine\n", "")


# ---- values and names are one word -------------------------------------------------------------

def test_a_defined_value_is_one_word_wherever_it_goes(tmp_path):
    shutil.copy(SAMPLES / "meteor.bmp", tmp_path)
    keep = tmp_path / "keep.gif"
    keep.write_bytes(b"the user's own file")
    run = batch(tmp_path, ["convert $in $out"], "--define", "in=meteor.bmp keep.gif", "--define", "out=m.pcx")
    assert run.returncode == 1
    assert "can't open meteor.bmp keep.gif" in run.stderr
    assert keep.read_bytes() == b"the user's own file"
    assert not (tmp_path / "m.pcx").exists()


def test_a_defined_value_reaches_the_command_processor_as_one_word(tmp_path):
    for value in ["x.bmp; touch injected;", "it's $(touch injected2) `touch injected3`"]:
        run = batch(tmp_path, ["run touch $in"], "--define", "in=" + value)
        assert run.returncode == 0, run.stderr
        assert (tmp_path / value).exists(), value
    assert not [n for n in files_in(tmp_path) if n.startswith("injected")]


def spaced_fixture(tmp_path):
    (tmp_path / "my scans").mkdir()
    shutil.copy(SAMPLES / "meteor.bmp", tmp_path / "my scans" / "scan 1.bmp")


def test_a_quoted_name_with_spaces_works_in_a_macro_as_at_the_prompt(tmp_path):
    spaced_fixture(tmp_path)
    work = ['open "my scans/scan 1.bmp"', 'mirror "scan 1"', 'save as "scan 1.01" "my scans/out 1.i"']
    run = batch(tmp_path, work)
    assert (run.returncode, run.stderr) == (0, "")
    from_macro = (tmp_path / "my scans" / "out 1.i").read_bytes()
    (tmp_path / "my scans" / "out 1.i").unlink()
    session = run_qz(tmp_path, ["key Space"] + typed(*work))
    assert session.returncode == 124
    assert (tmp_path / "my scans" / "out 1.i").read_bytes() == from_macro


def test_a_recorded_name_with_spaces_replays_the_same_file(tmp_path):
    spaced_fixture(tmp_path)
    session = run_qz(tmp_path, ["key Space"] + typed("record rec", 'open "my scans/scan 1.bmp"', 'mirror "scan 1"',
                                                     'save as "scan 1.01" "my scans/out 1.i"', "record other"))
    assert session.returncode == 124
    recorded = (tmp_path / "rec.mac").read_text().splitlines()
    assert 'open "my scans/scan 1.bmp"' in recorded
    assert 'mirror "scan 1"' in recorded
    assert 'save as "scan 1.01" "my scans/out 1.i"' in recorded
    first = (tmp_path / "my scans" / "out 1.i").read_bytes()
    (tmp_path / "my scans" / "out 1.i").unlink()
    run = run_batch(tmp_path, "rec.mac")
    assert (run.returncode, run.stderr) == (0, "")
    assert (tmp_path / "my scans" / "out 1.i").read_bytes() == first


# ---- the resource file -------------------------------------------------------------------------

def test_a_batch_run_reads_no_resource_file_of_the_current_directory(tmp_path):
    (tmp_path / "qz.rc").write_text("run touch rc-ran\r\n")
    run = batch(tmp_path, ["echo done"])
    assert (run.returncode, run.stdout, run.stderr) == (0, "done\n", "")
    assert not (tmp_path / "rc-ran").exists()


def test_the_resource_file_named_by_rc_runs_before_the_macro(tmp_path):
    (tmp_path / "settings").mkdir()
    (tmp_path / "settings" / "mine.rc").write_text("run touch rc-ran\r\necho rc\r\n")
    run = batch(tmp_path, ["echo macro"], "--rc", "settings/mine.rc")
    assert (run.returncode, run.stdout, run.stderr) == (0, "rc\nmacro\n", "")
    assert (tmp_path / "rc-ran").exists()
    run = batch(tmp_path, ["echo macro"], "--rc", "nosuch.rc")
    assert (run.returncode, run.stdout, run.stderr) == (2, "", "qz: can't open nosuch.rc\n")


def test_rc_goes_with_batch(tmp_path):
    run = subprocess.run([str(STARTER), "--rc", "qz.rc"], cwd=tmp_path, capture_output=True, text=True, timeout=10)
    assert (run.returncode, run.stderr) == (2, "qz: --rc goes with --batch\n")
    usage = subprocess.run([str(STARTER), "--help"], capture_output=True, text=True, timeout=10).stdout
    assert "--rc FILE" in usage and "no qz.rc" in usage


def test_a_data_directory_with_spaces_is_written_as_one_word(tmp_path):
    (tmp_path / "my data").mkdir()
    session = run_qz(tmp_path, ["key Space"] + typed("record rec", 'set directory "my data"', "key Alt-O", "key s",
                                                     "record other", "state s.json"))
    assert session.returncode == 124
    assert session.state("s.json")["options"]["data_directory"] == "my data"
    assert (tmp_path / "my data" / "qz.rc").read_bytes().endswith(b'set directory "my data"\r\n')
    assert 'set directory "my data"' in (tmp_path / "rec.mac").read_text().splitlines()


# ---- what the batch run takes from its caller ----------------------------------------------------

@pytest.mark.parametrize("name, value", [("QZ_SCRIPT", "nosuch-script.txt"), ("QZ_BATCH_OPEN", "nosuch.gif"),
                                         ("QZ_BATCH_RC", "nosuch.rc")])
def test_what_the_environment_holds_from_elsewhere_does_not_reach_a_batch_run(tmp_path, name, value):
    # Left over from an earlier session or an interactive one: a batch run is told only by its
    # own command line what to read and open.
    run = batch(tmp_path, ["echo done"], env={name: value})
    assert (run.returncode, run.stdout, run.stderr) == (0, "done\n", "")


def test_a_defined_value_is_given_to_the_outer_macro_once_not_again_to_a_nested_one(tmp_path):
    # The macro that executes another stops there: what it set is what the other one sees.
    (tmp_path / "inner.mac").write_text('echo "inner " $in\r\n')
    run = batch(tmp_path, ['echo "outer " $in', "$in = changed", "execute inner", "echo never"],
                "--define", "in=given")
    assert (run.returncode, run.stdout, run.stderr) == (0, "outer given\ninner changed\n", "")
