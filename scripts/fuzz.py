#!/usr/bin/python3
"""Runs every fuzz target of a fuzzing tree (build-fuzz/, `make fuzz`) and writes its summary.

    fuzz.py BUILD_DIR

FUZZ_SECONDS (default 60) is the time each target runs; FUZZ_JOBS (default: the cores, at most
8) how many run side by side. Seeds are made afresh by make_corpus from the program's own
writers; each target's corpus (BUILD_DIR/corpus/<target>) keeps growing from run to run. An
input that crashes, leaks, hangs or trips a sanitizer or one of the targets' checks lands in
BUILD_DIR/findings/<target>/; the run fails when there is one, and when a target ran no input
at all (it could not start, or its seeds crashed it at once). The summary (executions and
executions a second, edges covered, the edges reached in the file that holds the target's
parser out of all the edges of that file's functions, findings per target) goes to
BUILD_DIR/summary.md and to standard output.

Run as root, the targets run as the user nobody: the macro target runs whatever commands an
input spells, and they can then touch no file of anybody's.
"""
import concurrent.futures
import os
import pathlib
import pwd
import re
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The source files that hold what each target parses: its coverage is the edges reached in the
# functions of these files out of all of theirs.
PARSERS = {
    "native": ["images/native.cpp"], "stack": ["processing/stack_io.cpp", "processing/stack_pass.cpp"],
    "gif": ["formats/gif.cpp"], "bmp": ["formats/bmp.cpp"], "pcx": ["formats/pcx.cpp"],
    "tiff": ["formats/tiff.cpp", "formats/tiff_library.cpp"], "jpeg": ["formats/jpeg.cpp"],
    "ascii": ["formats/ascii.cpp"], "png": ["formats/png.cpp"],
    "palette": ["formats/palette_file.cpp"], "kernel": ["formats/kernel_files.cpp"],
    "filter": ["formats/kernel_files.cpp"], "help": ["app/help.cpp"], "bitmaps": ["ui/screen.cpp"],
    "config": ["base/config_record.cpp"], "macro": ["app/macros.cpp"], "expression": ["app/expressions.cpp"],
    "tokenize": ["base/tokenize.cpp"], "pattern": ["ui/pattern.cpp"], "paths": ["base/paths.cpp"],
    "script": ["platform/headless/script.cpp"],
}

# A line of libFuzzer's -print_coverage=1 report: one per function, covered or not.
COVERAGE_LINE = re.compile(r"^(?:UN)?COVERED_FUNC: hits: \d+ edges: (\d+)/(\d+) .* (\S+):\d+$")


def parser_coverage(text, files):
    """(edges reached, edges in all) of the functions of files in a -print_coverage report."""
    reached = total = 0
    wanted = [str(ROOT / f) for f in files]
    for line in text.splitlines():
        m = COVERAGE_LINE.match(line)
        if m and m.group(3) in wanted:
            reached += int(m.group(1))
            total += int(m.group(2))
    return reached, total


def as_user_prefix():
    if os.geteuid() != 0:
        return [], None
    nobody = pwd.getpwnam("nobody")
    return ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups", "--"], nobody


def give_to(path, user):
    if user is None:
        return
    for p in [path, *path.rglob("*")]:
        os.chown(p, user.pw_uid, user.pw_gid)


def scratch_root(build):
    """Where the targets write their files: a memory file system when there is one, so that the
    writers' syncs cost nothing."""
    shm = pathlib.Path("/dev/shm")
    if shm.is_dir() and os.access(shm, os.W_OK):
        return shm / f"qz-fuzz-{os.getpid()}"
    return build / "scratch"


def run_target(build, name, seconds, prefix, user):
    binary = build / "fuzz" / f"{name}_fuzz"
    corpus = build / "corpus" / name
    seeds = build / "seeds" / name
    findings = build / "findings" / name
    scratch = scratch_root(build) / name
    log = build / "logs" / f"{name}.log"
    for d in (corpus, findings, scratch):
        d.mkdir(parents=True, exist_ok=True)
    seeds.mkdir(parents=True, exist_ok=True)
    give_to(corpus, user)
    give_to(findings, user)
    give_to(scratch, user)
    args = [str(binary), f"-max_total_time={seconds}", "-timeout=20", "-rss_limit_mb=2560",
            "-max_len=16384", "-print_final_stats=1", "-print_coverage=1", "-close_fd_mask=1",
            f"-artifact_prefix={findings}/"]
    dictionary = ROOT / "fuzz" / "dict" / f"{name}.dict"
    if dictionary.exists():
        args.append(f"-dict={dictionary}")
    args += [str(corpus), str(seeds)]
    env = dict(os.environ)
    env["QZ_FUZZ_TMP"] = str(scratch)
    env["ASAN_OPTIONS"] = "detect_leaks=1:allocator_may_return_null=1"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    started = time.time()
    with open(log, "w") as out:
        proc = subprocess.run(prefix + args, stdout=out, stderr=subprocess.STDOUT, env=env, cwd=scratch)
    text = log.read_text(errors="replace")
    executions = 0
    m = re.search(r"stat::number_of_executed_units:\s*(\d+)", text)
    if m:
        executions = int(m.group(1))
    edges = 0
    for m in re.finditer(r"\bcov: (\d+)", text):
        edges = int(m.group(1))
    features = 0
    for m in re.finditer(r"\bft: (\d+)", text):
        features = int(m.group(1))
    found = sorted(p.name for p in findings.iterdir() if not p.name.startswith("slow-unit-"))
    shutil.rmtree(scratch, ignore_errors=True)
    rate = 0
    m = re.search(r"stat::average_exec_per_sec:\s*(\d+)", text)
    if m:
        rate = int(m.group(1))
    reached, total = parser_coverage(text, PARSERS.get(name, []))
    return {"name": name, "executions": executions, "rate": rate, "edges": edges, "features": features,
            "findings": found, "rc": proc.returncode, "seconds": time.time() - started,
            "corpus": sum(1 for _ in corpus.iterdir()), "parser": reached, "parser_total": total}


def coverage_text(r):
    if not r["parser_total"]:
        return "-"
    return "%d/%d (%d%%) %s" % (r["parser"], r["parser_total"], 100 * r["parser"] // r["parser_total"],
                                ", ".join(PARSERS[r["name"]]))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = pathlib.Path(sys.argv[1]).resolve()
    seconds = int(os.environ.get("FUZZ_SECONDS", "60"))
    jobs = int(os.environ.get("FUZZ_JOBS", str(min(8, os.cpu_count() or 1))))
    names = (build / "fuzz" / "targets.txt").read_text().split()
    only = os.environ.get("FUZZ_TARGETS")
    if only:
        names = [n for n in names if n in only.split()]

    seeds = build / "seeds"
    shutil.rmtree(seeds, ignore_errors=True)
    subprocess.run([str(build / "fuzz" / "make_corpus"), str(seeds), str(build), str(ROOT)], check=True)
    (build / "logs").mkdir(exist_ok=True)
    prefix, user = as_user_prefix()
    if user is not None:
        probe = build / "fuzz" / f"{names[0]}_fuzz"
        if subprocess.run(prefix + ["test", "-x", str(probe)]).returncode != 0:
            # The tree lies where nobody may not go (under /root, say): the targets run as this
            # user then, still with no command processor or shell that could do anything.
            print(f"fuzz.py: the user nobody cannot reach {probe}; the targets run as root", file=sys.stderr)
            prefix, user = [], None
    if user is not None:
        give_to(seeds, user)
    print(f"fuzzing {len(names)} targets for {seconds} s each, {jobs} at a time", flush=True)

    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(run_target, build, n, seconds, prefix, user) for n in names]
        for f in concurrent.futures.as_completed(futures):
            r = f.result()
            results.append(r)
            state = f"{len(r['findings'])} finding(s)" if r["findings"] else "clean" if r["executions"] else "DID NOT RUN"
            print(f"  {r['name']:<11} {r['executions']:>11,} executions  {r['rate']:>6}/s  {r['edges']:>6} edges  "
                  f"parser {coverage_text(r)}  {state}", flush=True)
    results.sort(key=lambda r: names.index(r["name"]))
    shutil.rmtree(scratch_root(build), ignore_errors=True)

    total = sum(r["executions"] for r in results)
    open_findings = sum(len(r["findings"]) for r in results)
    not_run = [r["name"] for r in results if r["executions"] == 0]
    lines = ["# Fuzzing summary", "",
             f"{len(results)} targets, {seconds} s each, {jobs} at a time; {total:,} executions in all, "
             f"{open_findings} open finding(s)" + (f", {len(not_run)} target(s) that ran no input: {', '.join(not_run)}."
                                                   if not_run else "."), "",
             "Parser coverage: edges reached in the functions of the file(s) that hold the target's parser, "
             "out of all their edges.", "",
             "| target | executions | per second | edges | features | parser coverage | corpus | findings |",
             "|---|---:|---:|---:|---:|---|---:|---|"]
    for r in results:
        found = ", ".join(r["findings"]) if r["findings"] else "0" if r["executions"] else "did not run"
        lines.append(f"| {r['name']} | {r['executions']:,} | {r['rate']:,} | {r['edges']} | {r['features']} | "
                     f"{coverage_text(r)} | {r['corpus']} | {found} |")
    lines.append(f"| **all** | **{total:,}** | | | | | | **{open_findings}** |")
    summary = "\n".join(lines) + "\n"
    (build / "summary.md").write_text(summary)
    print()
    print(summary)
    for r in results:
        if r["findings"] or r["executions"] == 0:
            print(f"{r['name']}: see {build / 'logs' / (r['name'] + '.log')}", file=sys.stderr)
    return 1 if open_findings or not_run else 0


if __name__ == "__main__":
    sys.exit(main())
