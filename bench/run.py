#!/usr/bin/env python3
"""Runs every benchmark in one go and prints one table of figures.

Two texts (bench/make_text.py): the dictionary's Hanja words with their
glosses (17% of the characters Hanja) and the dense one (every entry as
Hanja and Hangul, a third Hanja).  Whole commands (tavrinel beside iconv
given the file name, and the npm package hanja), each instruction set,
all cores on 350 MB, peak memory, in-process figures (Google Benchmark),
the Python and JavaScript packages, and the Windows module under Wine.
Commands write to /dev/null, so that a pipe's speed does not decide.
With --reading, only the figures of the Korean reading on three texts (the
third: the entries without a gloss too, five lines in six a Hanja word
alone), each face as its users call it beside the command, iconv and the
peer.  Usage: bench/run.py [--reading] (./dev.sh bench installs what it
needs first).  Nothing
here is a test: nothing fails on a time.
"""
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench", "work")
PEER = "hanja@1.1.5"
TAVRINEL = os.path.join(ROOT, "build", "bench", "tavrinel")
ICONV = ["iconv", "-f", "UTF-8", "-t", "UTF-16LE"]


def sh(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def build(windows=True):
    quiet = {"stdout": subprocess.DEVNULL}
    sh("cmake", "--preset", "bench", **quiet)
    sh("cmake", "--build", "--preset", "bench", "-j", str(os.cpu_count()), **quiet)
    if not windows:
        return
    sh("cmake", "--preset", "win32", "-DTAVRINEL_BENCHMARKS=ON", **quiet)
    sh("cmake", "--build", "--preset", "win32", "-j", str(os.cpu_count()), **quiet)


def text(megabytes, dense=False, kind=None):
    """A bench text: kind "text" (the default), "dense" or "bare" (the
    text's lines and the dictionary's entries without a gloss)."""
    kind = kind or ("dense" if dense else "text")
    path = os.path.join(WORK, f"{kind}-{megabytes}MB.txt")
    if not os.path.exists(path):
        sh(sys.executable, os.path.join(ROOT, "bench", "make_text.py"), *([f"--{kind}"] if kind != "text" else []),
           str(megabytes), path)
    return path


def timed(command, runs=5, env=None):
    """Median wall time of a command writing to /dev/null, and its peak RSS."""
    times, peak = [], 0
    for _ in range(runs):
        start = time.perf_counter()
        out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, check=True, env=env)
        times.append(time.perf_counter() - start)
        peak = max(peak, int(out.stderr.decode().strip().splitlines()[-1]))
    times.sort()
    return times[len(times) // 2], peak


def one_core(command):
    """The command pinned to one processor, the same for both sides of a pair:
    unpinned, a one-thread run moves between cores and its time varies by a
    third."""
    return ["taskset", "-c", str(max(os.sched_getaffinity(0)))] + command


def paired(f, g, runs):
    """f and g (each a run's seconds) in turn: the median of the ratios f/g,
    which a drift of the machine's speed moves less than it moves either
    time, and the median of each."""
    fs, gs, ratios = [], [], []
    for _ in range(runs):
        fs.append(f())
        gs.append(g())
        ratios.append(fs[-1] / gs[-1])
    mid = lambda v: sorted(v)[len(v) // 2]
    return mid(ratios), mid(fs), mid(gs)


def pair(a, b, runs=15, env=None):
    """Median of the ratios a/b, the two commands run in turn."""
    return paired(lambda: timed(a, 1, env)[0], lambda: timed(b, 1, env)[0], runs)[0]


def in_process(text_path, level=None):
    out = os.path.join(WORK, "benchmark.json")
    env = dict(os.environ, TAVRINEL_BENCH_TEXT=text_path)
    if level:
        env["TAVRINEL_SIMD"] = level
    sh(os.path.join(ROOT, "build", "bench", "bench", "bench_convert"), "--benchmark_repetitions=3",
       "--benchmark_report_aggregates_only=true", f"--benchmark_out={out}",
       "--benchmark_out_format=json", env=env, stdout=subprocess.DEVNULL)
    return {b["run_name"]: b["items_per_second"] for b in json.load(open(out))["benchmarks"]
            if b.get("aggregate_name") == "median"}


def peer_install():
    folder = os.path.join(WORK, "npm")
    if not os.path.exists(os.path.join(folder, "node_modules", "hanja")):
        os.makedirs(folder, exist_ok=True)
        sh("npm", "install", "--prefix", folder, "--no-audit", "--no-fund", "--silent", PEER)
    return folder


def module_under_wine():
    build_dir = os.path.join(ROOT, "build", "win32")
    out = subprocess.run([os.path.join(ROOT, "cmake", "wine-run.sh"), "./bench_module.exe"], cwd=build_dir,
                         check=True, capture_output=True, text=True,
                         env=dict(os.environ, TAVRINEL_WINEPREFIX=os.path.join(build_dir, "wineprefix")))
    return {name: float(v) for name, v in (line.split() for line in out.stdout.splitlines())}


PYTHON_CONVERT = """
import sys, time, tavrinel
text = open(sys.argv[1], encoding="utf-8").read()
reader = tavrinel.Reader(render=sys.argv[2])
reader.convert("大韓民國")
start = time.perf_counter()
out = reader.convert(text)
print(time.perf_counter() - start, len(out))
"""


def reading_figures(row, peer_dir):
    """The Korean reading as each face's users call it, on the three texts,
    the faces beside the command, iconv and the npm peer in the same run."""
    venv = os.path.join(ROOT, "build", "venv", "bin", "python")
    node_bench = os.path.join(ROOT, "bench", "js_bench.mjs")

    def js(*args):
        out = subprocess.run(["node", node_bench, *args], capture_output=True, text=True, check=True).stdout
        return json.loads(out)

    def median(f, runs):
        values = sorted(f() for _ in range(runs))
        return values[len(values) // 2]

    def reading_command(path):
        return one_core([TAVRINEL, "-r", "ko-kr", "-j", "1", path])

    def python_seconds(path, style):
        return float(subprocess.run(one_core([venv, "-c", PYTHON_CONVERT, path, style]), capture_output=True,
                                    text=True, check=True).stdout.split()[0])

    for kind in ("text", "dense", "bare"):
        path = text(35, kind=kind)
        ratio = pair(reading_command(path), one_core(ICONV + [path]), runs=9)
        row(f"{kind}: tavrinel -r ko-kr -j 1 / iconv", f"{ratio:.2f}x the time")
        if os.path.exists(venv):
            ratio, python, command = paired(lambda: python_seconds(path, "hangul"),
                                            lambda: timed(reading_command(path), 1)[0], 5)
            row(f"{kind}: Python Reader.convert(whole text) / tavrinel -j 1", f"{ratio:.2f}x the time",
                f"{python:.3f} s beside {command:.3f} s")
            ratio, _, _ = paired(lambda: python_seconds(path, "hanja-in-parentheses"),
                                 lambda: python_seconds(path, "hangul"), 7)
            row(f"{kind}: Python hanja-in-parentheses / hangul", f"{ratio:.2f}x the time")
        if os.path.exists(os.path.join(ROOT, "js", "dist", "tavrinel-core.mjs")):
            ratio, peer, ours = paired(lambda: js("lines", "peer", path, peer_dir)["seconds"],
                                       lambda: js("lines", "tavrinel", path)["seconds"], 3)
            loop = median(lambda: js("lines", "none", path)["seconds"], 3)
            copy = median(lambda: js("lines", "copy", path)["seconds"], 3)
            row(f"{kind}: npm package, convert(line) a line, results kept / npm {PEER}", f"{ratio:.1f}x faster",
                f"{ours:.3f} s beside {peer:.2f} s; the loop alone {loop:.3f} s, with a copy of each line {copy:.3f} s")
            small = text(4, kind=kind)
            ratio, peer, ours = paired(lambda: js("whole", "peer", small, peer_dir)["seconds"],
                                       lambda: js("whole", "tavrinel", small)["seconds"], 3)
            row(f"{kind} 4 MB: npm package, one call on the whole text / npm {PEER}", f"{ratio:.1f}x faster",
                f"{ours:.3f} s beside {peer:.2f} s")
    if os.path.exists(os.path.join(ROOT, "js", "dist", "tavrinel-core.mjs")):
        size = js("size")
        row("npm package as a web page loads it (ES module, API, WebAssembly)",
            f"{size['gzipped'] / 1e6:.2f} MB gzipped", f"{size['bytes'] / 1e6:.2f} MB")
        startup = median(lambda: js("startup")["milliseconds"], 5)
        row("npm package: import and first conversion, a fresh process", f"{startup:.0f} ms")


def main():
    os.makedirs(WORK, exist_ok=True)
    build(windows="--reading" not in sys.argv[1:])
    rows = []

    def row(what, figure, note=""):
        rows.append((what, figure, note))
        print(f"{what}: {figure} {note}", file=sys.stderr)

    if "--reading" in sys.argv[1:]:
        reading_figures(row, peer_install())
        table(rows)
        return

    m = lambda v: f"{v / 1e6:,.0f} M units/s"
    texts = {"text": text(35), "dense": text(35, dense=True)}

    # Whole commands, one thread, against iconv given the file name.
    for name, path in texts.items():
        for args, what in ((["-r", "table"], "table"), (["-r", "table", "-s", " "], "table -s ' '"),
                           (["-r", "ko-kr"], "ko-kr")):
            ratio = pair(one_core([TAVRINEL, "-j", "1"] + args + [path]), one_core(ICONV + [path]))
            row(f"{name}: tavrinel {what} -j 1 / iconv", f"{ratio:.2f}x the time")
    for level in ("scalar", "sse2", "avx2"):
        env = dict(os.environ, TAVRINEL_SIMD=level)
        ratio = pair(one_core([TAVRINEL, "-j", "1", "-r", "table", texts["dense"]]), one_core(ICONV + [texts["dense"]]),
                     env=env)
        row(f"dense: tavrinel table -j 1 / iconv, {level}", f"{ratio:.2f}x the time")

    # All cores on 350 MB, and memory.
    big = text(350, dense=True)
    ratio = pair([TAVRINEL, "-r", "table", big], ICONV + [big], runs=3)
    row("dense 350 MB: tavrinel table, all cores / iconv", f"{ratio:.2f}x the time")
    seconds, _ = timed([TAVRINEL, big], runs=3)
    row("dense 350 MB: tavrinel ko-kr, all cores", f"{seconds:.3f} s")
    # -o streams text as standard output does, into a file put in place
    # (and synced) at the end.
    out = os.path.join(WORK, "out.txt")
    seconds, peak = timed([TAVRINEL, big, "-o", out], runs=3)
    os.remove(out)
    row("dense 350 MB: tavrinel ko-kr -o FILE, all cores", f"{seconds:.3f} s, {peak / 1024:.1f} MiB")
    for args in (["-j", "1"], []):
        _, peak35 = timed([TAVRINEL] + args + [texts["dense"]], runs=1)
        _, peak350 = timed([TAVRINEL] + args + [big], runs=1)
        row(f"peak memory, 35 MB / 350 MB, {' '.join(args) or 'all cores'}",
            f"{peak35 / 1024:.1f} / {peak350 / 1024:.1f} MiB")
    os.remove(big)

    # The npm peer.
    peer_dir = peer_install()
    peer_cmd = ["sh", "-c", f'exec node "{ROOT}/bench/peer_hanja.js" "{peer_dir}" < "{texts["text"]}"']
    peer, _ = timed(peer_cmd, runs=1)
    for args, what in ((["-j", "1"], "one thread"), ([], "all cores")):
        ours, peak = timed([TAVRINEL, "-r", "ko-kr"] + args + [texts["text"]])
        row(f"text: npm {PEER} / tavrinel ko-kr, {what}", f"{peer / ours:,.0f}x faster",
            f"{ours:.3f} s beside {peer:.2f} s; peak {peak / 1024:.1f} MiB")
    size = os.path.getsize(os.path.realpath(os.path.join(ROOT, "build", "bench", "libtavrinel.so")))
    row("libtavrinel.so with the dictionary compiled in", f"{size / 1e6:.2f} MB")

    # In process.
    for name, path in texts.items():
        for level in ("scalar", "sse2", "avx2"):
            ip = in_process(path, level)
            row(f"{name}: in process, {level}: tav_convert_utf8 / tav_convert_utf16 (no separator)",
                f"{m(ip['utf8_text'])} / {m(ip['unlimited16/text'])}")
    ip = in_process(texts["text"])
    for name in ("fixed/dense_1023", "fixed/mixed_1023", "unlimited16/dense_1023", "unlimited16/mixed_1023",
                 "copy/text"):
        row(f"in process: {name}", m(ip[name]))

    # The Windows module.
    for name, v in module_under_wine().items():
        row(f"Tavrinel.dll under Wine: {name}", m(v))

    # The bindings.
    venv = os.path.join(ROOT, "build", "venv", "bin", "python")
    if os.path.exists(venv):
        out = subprocess.run([venv, os.path.join(ROOT, "bench", "python_bench.py"), texts["text"], peer_dir],
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            row("python: " + line.split("  ")[0].strip(), line[52:].strip())

    reading_figures(row, peer_dir)
    table(rows)


def table(rows):
    width = max(len(w) for w, _, _ in rows)
    fig = max(len(f) for _, f, _ in rows)
    print(f"{'measure'.ljust(width)}  {'figure'.rjust(fig)}  note")
    for what, figure, note in rows:
        print(f"{what.ljust(width)}  {figure.rjust(fig)}  {note}")


if __name__ == "__main__":
    main()
