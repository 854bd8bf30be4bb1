#!/usr/bin/env python3
"""Runs every benchmark in one go and prints one table of figures.

In process (Google Benchmark), whole process (tavrinel beside iconv and the
npm package hanja on the same file), the Windows module under Wine, how
cost grows with input size, and peak memory.  Usage: bench/run.py
(./dev.sh bench installs what it needs first).  Nothing here is a test.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench", "work")
PEER = "hanja@1.1.5"


def sh(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def build():
    sh("cmake", "--preset", "bench", stdout=subprocess.DEVNULL)
    sh("cmake", "--build", "--preset", "bench", "-j", str(os.cpu_count()), stdout=subprocess.DEVNULL)
    sh("cmake", "--preset", "win32", "-DTAVRINEL_BENCHMARKS=ON", stdout=subprocess.DEVNULL)
    sh("cmake", "--build", "--preset", "win32", "-j", str(os.cpu_count()), stdout=subprocess.DEVNULL)


def text(megabytes):
    path = os.path.join(WORK, f"text-{megabytes}MB.txt")
    if not os.path.exists(path):
        sh(sys.executable, os.path.join(ROOT, "bench", "make_text.py"), str(megabytes), path)
    return path


def timed(command, stdin_path, runs=3):
    """Best wall time of a shell command reading the file, and its peak RSS."""
    best, peak = None, 0
    for _ in range(runs):
        with open(stdin_path, "rb") as stdin:
            start = time.perf_counter()
            out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdin=stdin,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
            elapsed = time.perf_counter() - start
        peak = max(peak, int(out.stderr.decode().strip().splitlines()[-1]))
        best = elapsed if best is None else min(best, elapsed)
    return best, peak


def in_process(text_path):
    out = os.path.join(WORK, "benchmark.json")
    env = dict(os.environ, TAVRINEL_BENCH_TEXT=text_path)
    sh(os.path.join(ROOT, "build", "bench", "bench", "bench_convert"), "--benchmark_repetitions=3",
       "--benchmark_report_aggregates_only=true", f"--benchmark_out={out}",
       "--benchmark_out_format=json", env=env, stdout=subprocess.DEVNULL)
    results = {}
    for b in json.load(open(out))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            results[b["run_name"]] = b["items_per_second"]
    return results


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


def main():
    os.makedirs(WORK, exist_ok=True)
    build()
    tavrinel = [os.path.join(ROOT, "build", "bench", "tavrinel")]
    rows = []

    def row(what, figure, note=""):
        rows.append((what, figure, note))

    t35 = text(35)
    size35 = os.path.getsize(t35)
    ip = in_process(t35)
    m = lambda v: f"{v / 1e6:,.1f} M units/s"
    for name in ("fixed/dense_20", "fixed/mixed_20", "fixed/dense_1023", "fixed/mixed_1023",
                 "unlimited16/dense_20", "unlimited16/mixed_20", "unlimited16/dense_1023",
                 "unlimited16/mixed_1023", "unlimited16/text", "utf8_text", "copy/1023", "copy/text"):
        row(f"in process: {name}", m(ip[name]))
    for kind in ("dense", "mixed"):
        ratio = ip[f"unlimited16/{kind}_1023"] / ip[f"fixed/{kind}_1023"]
        row(f"fixed-limit cost per unit / unlimited, {kind} 1,023", f"{ratio:.2f}x", "target <= 2")
    row("unlimited UTF-16 / plain copy, text", f"{ip['copy/text'] / ip['unlimited16/text']:.1f}x slower")

    tav, tav_peak = timed(tavrinel, t35)
    iconv, _ = timed(["iconv", "-f", "UTF-8", "-t", "UTF-16LE"], t35)
    peer_dir = peer_install()
    peer, _ = timed(["node", os.path.join(ROOT, "bench", "peer_hanja.js"), peer_dir], t35, runs=1)
    mb = size35 / 1e6
    row(f"tavrinel, {mb:.0f} MB file", f"{tav:.3f} s", f"{mb / tav:,.0f} MB/s")
    row(f"iconv UTF-8 to UTF-16LE, same file", f"{iconv:.3f} s", f"{mb / iconv:,.0f} MB/s")
    row(f"npm {PEER} translate SUBSTITUTION, same file", f"{peer:.2f} s", f"{mb / peer:,.1f} MB/s")
    row("tavrinel speed / npm hanja", f"{peer / tav:,.0f}x", "target >= 50")
    row("tavrinel speed / iconv", f"{iconv / tav:.2f}x", "target >= 1")

    wine = module_under_wine()
    for name, v in wine.items():
        row(f"Tavrinel.dll under Wine: {name}", m(v))

    for size in (1, 10, 100):
        path = text(size)
        seconds, _ = timed(tavrinel, path)
        row(f"tavrinel, {size} MB", f"{seconds:.3f} s", f"{os.path.getsize(path) / 1e6 / seconds:,.0f} MB/s")
    _, peak1 = timed(tavrinel, text(1), runs=1)
    big = text(350)
    _, peak350 = timed(tavrinel, big, runs=1)
    os.remove(big)
    row("peak memory of tavrinel, 1 MB", f"{peak1 / 1024:.1f} MiB")
    row("peak memory of tavrinel, 350 MB", f"{peak350 / 1024:.1f} MiB", "target: same, < 16 MiB")

    width = max(len(w) for w, _, _ in rows)
    fig = max(len(f) for _, f, _ in rows)
    print(f"{'measure'.ljust(width)}  {'figure'.rjust(fig)}  note")
    for what, figure, note in rows:
        print(f"{what.ljust(width)}  {figure.rjust(fig)}  {note}")


if __name__ == "__main__":
    main()
