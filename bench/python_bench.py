#!/usr/bin/env python3
"""The Python package beside the npm peer and the command on the benchmark
text: one call on the whole text, one call a line, and a Dask corpus run
with 1, 2 and 4 worker processes.  Run with the package's Python:
build/venv/bin/python bench/python_bench.py TEXT [PEER_DIR]."""
import os
import subprocess
import sys
import tempfile
import time

import distributed
import tavrinel
import tavrinel.dask


def best(f, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    path = sys.argv[1]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    text = open(path, encoding="utf-8").read()
    lines = text.splitlines()
    reader = tavrinel.Reader()
    mb = os.path.getsize(path) / 1e6
    rows = []
    whole = best(lambda: reader.convert(text))
    rows.append(("Reader.convert, the whole text in one call", whole))
    per_line = best(lambda: [reader.convert(line) for line in lines], runs=1)
    rows.append((f"Reader.convert, one call a line ({len(lines):,} lines)", per_line))
    rows.append((f"tavrinel.convert, one call a line ({len(lines):,} lines)",
                 best(lambda: [tavrinel.convert(line) for line in lines], runs=1)))
    command = os.path.join(root, "build", "native", "tavrinel")
    rows.append(("tavrinel command", best(lambda: subprocess.run([command, path], stdout=subprocess.DEVNULL, check=True))))
    if len(sys.argv) > 2:
        peer = [ "node", os.path.join(root, "bench", "peer_hanja.js"), sys.argv[2]]
        rows.append(("npm hanja, line by line", best(lambda: subprocess.run(peer, stdin=open(path, "rb"), stdout=subprocess.DEVNULL, check=True), runs=1)))
    for what, seconds in rows:
        print(f"{what:<52} {seconds:8.3f} s  {mb / seconds:8.1f} MB/s")

    with tempfile.TemporaryDirectory() as tmp:
        corpus = []
        chunk = len(lines) // 64
        for i in range(64):
            p = os.path.join(tmp, f"part{i:02}.txt")
            with open(p, "w", encoding="utf-8") as f:
                f.write("\n".join(lines[i * chunk:(i + 1) * chunk]) + "\n")
            corpus.append(p)
        size = sum(os.path.getsize(p) for p in corpus) / 1e6
        base = None
        for workers in (1, 2, 4):
            with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                          dashboard_address=None) as cluster, distributed.Client(cluster) as client:
                tavrinel.dask.convert_files(corpus[:workers], os.path.join(tmp, "warm"), client=client, progress=False)
                seconds = best(lambda: tavrinel.dask.convert_files(corpus, os.path.join(tmp, "out"), client=client,
                                                                   progress=False), runs=2)
            base = base or seconds
            print(f"Dask, {workers} worker(s), 64 files, {size:.0f} MB{'':<18} {seconds:8.3f} s  {size / seconds:8.1f} MB/s"
                  f"  ({base / seconds:.2f}x one worker)")


if __name__ == "__main__":
    main()
