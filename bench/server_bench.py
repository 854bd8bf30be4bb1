#!/usr/bin/python3
"""tavrinel-server under wrk, beside nginx serving a static file of the size
of the service's answer: the same wrk threads and connections, each on its
own cores (taskset), in rounds that alternate the two, with the medians.
Then the service's memory after a warm-up and after a million requests,
and its threads and memory while clients hold half a request header.

Then abuse (--part abuse), each on a fresh server with the default limits:
its peak memory (VmHWM) with four documents at once whose part expands to
250 MB (past --max-expanded) and to just under the budget, and with four
16 MB bodies of nested JSON arrays, with its memory after; and slow POSTs:
many connections of one address each sending a byte of a body now and
then, while a client of another address asks GET /healthz twice a second,
with the slowest answer it got and how long the slow ones were held.

Usage: bench/server_bench.py [--server build/native/tavrinel-server] [--part load|abuse|all]
       [--threads 4] [--connections 64] [--seconds 10] [--rounds 3] [--stalled 2000]
       [--slow 10050] [--slow-seconds 45]
Needs wrk and nginx (Debian: wrk, nginx-light) for the load.  Not a test:
nothing fails on a figure, but the script says which target a run misses.
"""
import concurrent.futures
import http.client
import io
import zipfile
import argparse
import json
import os
import re
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEXT = "大韓民國은 民主共和國이다. 大韓民國의 主權은 國民에게 있고, 모든 權力은 國民으로부터 나온다."

WRK_POST = """wrk.method = "POST"
wrk.body = {body}
wrk.headers["Content-Type"] = "{ctype}"
"""

NGINX_CONF = """daemon off;
worker_processes {workers};
pid {dir}/nginx.pid;
error_log {dir}/nginx-error.log;
events {{ worker_connections 4096; }}
http {{
    access_log {dir}/nginx-access.log;
    client_body_temp_path {dir}/body; proxy_temp_path {dir}/proxy; fastcgi_temp_path {dir}/fastcgi;
    uwsgi_temp_path {dir}/uwsgi; scgi_temp_path {dir}/scgi;
    keepalive_requests 100000000;
    server {{
        listen 127.0.0.1:{port};
        root {dir}/www;
        location / {{ default_type "text/plain; charset=utf-8"; }}
    }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc):
    for _ in range(200):
        if proc.poll() is not None:
            sys.exit(f"the server exited: {proc.returncode}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"nothing listens on port {port}")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def threads_of(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"Threads:\s+(\d+)", f.read()).group(1))


def stalled_clients(port, pid, count):
    """Threads and RSS of the server while count clients each hold half a
    request header: an event-driven server gives them no thread."""
    before = threads_of(pid), rss_kib(pid)
    socks = []
    try:
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"POST /v1/convert HTTP/1.1\r\nHost: b\r\nContent-Ty")
            socks.append(s)
        time.sleep(1)
        during = threads_of(pid), rss_kib(pid)
    finally:
        for s in socks:
            s.close()
    return before, during


def memory_mib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(field + r":\s+(\d+)", f.read()).group(1)) / 1024


def docx_expanding_to(size):
    """A DOCX whose word/document.xml expands to size bytes of paragraphs of
    Hanja (deflated about 22 times: within a zip bomb's ratio)."""
    paragraphs, n, i = [], 0, 0
    while n < size:
        p = f"<w:p><w:r><w:t>大韓民國 第{i}條</w:t></w:r></w:p>"
        paragraphs.append(p)
        n += len(p.encode())
        i += 1
    ns = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/content-types"><Override PartName="/word/document.xml" ContentType="application/'
                   'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
        z.writestr("word/document.xml", f'<?xml version="1.0"?><w:document {ns}><w:body>' + "".join(paragraphs) +
                   "</w:body></w:document>")
    return out.getvalue()


class FreshServer:
    """A tavrinel-server of its own, with the default limits but those given."""

    def __init__(self, server, *args):
        self.port = free_port()
        self.proc = subprocess.Popen([server, "--listen", f"127.0.0.1:{self.port}", *args],
                                     stderr=subprocess.DEVNULL)
        wait_port(self.port, self.proc)

    def post(self, body, ctype):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=300)
        try:
            conn.request("POST", "/v1/convert", body, {"Content-Type": ctype})
            resp = conn.getresponse()
            resp.read()
            return resp.status
        finally:
            conn.close()

    def at_once(self, bodies, ctype):
        with concurrent.futures.ThreadPoolExecutor(len(bodies)) as pool:
            return sorted(pool.map(lambda b: self.post(b, ctype), bodies))

    def close(self):
        self.proc.terminate()
        self.proc.wait(30)


def memory_under(server, name, bodies, ctype, *args):
    """Peak and after memory of a fresh server given the bodies at once."""
    s = FreshServer(server, *args)
    try:
        base = memory_mib(s.proc.pid, "VmRSS")
        start = time.monotonic()
        statuses = s.at_once(bodies, ctype)
        took = time.monotonic() - start
        time.sleep(0.5)
        peak, after = memory_mib(s.proc.pid, "VmHWM"), memory_mib(s.proc.pid, "VmRSS")
    finally:
        s.close()
    print(f"{name:52} statuses {statuses}  {took:6.2f} s  RSS {base:5.0f} -> peak {peak:6.0f} -> after {after:5.0f} MiB")
    return peak


def slow_posts(server, count, seconds):
    """count connections of 127.0.0.1 that each send a byte of a body every
    13 s, and GET /healthz from 127.0.0.2 twice a second meanwhile."""
    s = FreshServer(server)
    socks, taken = [], 0
    try:
        for _ in range(count):
            sock = socket.socket()
            sock.setblocking(False)
            try:
                sock.connect(("127.0.0.1", s.port))
            except BlockingIOError:
                pass
            socks.append(sock)
        time.sleep(1)
        head = b"POST /v1/convert HTTP/1.1\r\nHost: b\r\nContent-Type: text/plain\r\nContent-Length: 1000000\r\n\r\n"
        slowest, failures, asked, last_byte = 0.0, 0, 0, 0.0
        start = time.monotonic()
        open_at = {}
        while time.monotonic() - start < seconds:
            now = time.monotonic()
            if now - last_byte >= 13 or last_byte == 0:
                for sock in socks:
                    try:
                        sock.send(head + b"a" if last_byte == 0 else b"a")
                        open_at[sock] = now - start
                    except OSError:
                        pass
                last_byte = now
            asked += 1
            t = time.monotonic()
            try:
                conn = http.client.HTTPConnection("127.0.0.1", s.port, timeout=5, source_address=("127.0.0.2", 0))
                conn.request("GET", "/healthz")
                ok = conn.getresponse().status == 200
                conn.close()
            except OSError:
                ok = False
            failures += not ok
            slowest = max(slowest, time.monotonic() - t)
            time.sleep(0.5)
        held = max(open_at.values(), default=0)
        taken = sum(1 for v in open_at.values() if v > 1)
    finally:
        for sock in socks:
            sock.close()
        s.close()
    print(f"{count} slow POSTs of one address for {seconds} s: GET /healthz of another address {asked} times, "
          f"{failures} failed, slowest {slowest * 1000:.0f} ms; {taken} slow connections still taking bytes "
          f"after 1 s, the last up to {held:.0f} s")
    return slowest, failures


def abuse(args):
    print(f"abuse, each on a fresh server with the default limits but --threads {args.threads}")
    threads = ["--threads", str(args.threads)]
    bomb = docx_expanding_to(250 << 20)
    near = docx_expanding_to(60 << 20)
    docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
    print(f"documents: {len(bomb) / 2**20:.1f} MiB bodies expanding to 250 MiB, {len(near) / 2**20:.1f} MiB to 60 MiB")
    peaks = [memory_under(args.server, "4 DOCX at once, 250 MiB parts (past the budget)", [bomb] * 4, docx, *threads),
             memory_under(args.server, "4 DOCX at once, 60 MiB parts (within it)", [near] * 4, docx, *threads),
             memory_under(args.server, "4 bodies of 16 MiB of nested JSON arrays", [b"[" * ((16 << 20) - 1)] * 4,
                          "application/json", *threads)]
    slowest, failures = slow_posts(args.server, args.slow, args.slow_seconds)
    misses = []
    if max(peaks) > 1024:
        misses.append("a peak past 1 GiB")
    if slowest > 1 or failures:
        misses.append("another address not answered within a second throughout")
    print("abuse targets: " + ("all met" if not misses else "missed: " + "; ".join(misses)))


def parse_wrk(out):
    def unit(value, suffix):
        return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[suffix]
    r = {"rps": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)),
         "requests": int(re.search(r"(\d+) requests in", out).group(1)),
         "non2xx": int(m.group(1)) if (m := re.search(r"Non-2xx or 3xx responses: (\d+)", out)) else 0,
         "socket_errors": 0}
    if m := re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out):
        r["socket_errors"] = sum(int(x) for x in m.groups())
    for p in ("50", "99"):
        m = re.search(rf"^\s+{p}(?:\.000)?%\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
        r["p" + p] = unit(*m.groups())
    return r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", default=os.path.join(ROOT, "build", "native", "tavrinel-server"))
    ap.add_argument("--threads", type=int, default=4, help="server threads and nginx workers")
    ap.add_argument("--wrk-threads", type=int, default=4)
    ap.add_argument("--connections", type=int, default=64)
    ap.add_argument("--seconds", type=int, default=10)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--million", type=int, default=1_000_000)
    ap.add_argument("--stalled", type=int, default=2000, help="clients that hold half a header")
    ap.add_argument("--part", choices=("load", "abuse", "all"), default="all")
    ap.add_argument("--slow", type=int, default=10050, help="slow POST connections of one address")
    ap.add_argument("--slow-seconds", type=int, default=45)
    args = ap.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if args.part != "load":
        abuse(args)
    if args.part == "abuse":
        return
    for tool in ("wrk", "nginx", "taskset"):
        if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
            sys.exit(f"{tool} is missing (Debian: apt-get install wrk nginx-light util-linux)")

    ncpu = os.cpu_count()
    server_cpus = f"0-{args.threads - 1}"
    wrk_cpus = f"{args.threads}-{min(ncpu - 1, args.threads + args.wrk_threads - 1)}"
    tmp = tempfile.mkdtemp(prefix="tavrinel-bench-")
    os.chmod(tmp, 0o755)
    procs = []
    try:
        port = free_port()
        log = open(os.path.join(tmp, "server.log"), "w")
        server = subprocess.Popen(["taskset", "-c", server_cpus, args.server, "--listen", f"127.0.0.1:{port}",
                                   "--threads", str(args.threads)], stderr=log)
        procs.append(server)
        wait_port(port, server)
        base = f"http://127.0.0.1:{port}"
        stalled = stalled_clients(port, server.pid, args.stalled)

        # The answer, and a static file of the same bytes for nginx.
        req = urllib.request.Request(base + "/v1/convert", data=TEXT.encode(),
                                     headers={"Content-Type": "text/plain; charset=utf-8"})
        answer = urllib.request.urlopen(req).read()
        os.mkdir(os.path.join(tmp, "www"))
        with open(os.path.join(tmp, "www", "answer.txt"), "wb") as f:
            f.write(answer)
        nport = free_port()
        with open(os.path.join(tmp, "nginx.conf"), "w") as f:
            f.write(NGINX_CONF.format(workers=args.threads, dir=tmp, port=nport))
        nginx = subprocess.Popen(["taskset", "-c", server_cpus, "nginx", "-p", tmp, "-c", os.path.join(tmp, "nginx.conf")],
                                 stderr=subprocess.DEVNULL)
        procs.append(nginx)
        wait_port(nport, nginx)

        scripts = {}
        for name, ctype, body in (("text", "text/plain; charset=utf-8", TEXT),
                                  ("json", "application/json", json.dumps({"text": TEXT}, ensure_ascii=False))):
            scripts[name] = os.path.join(tmp, name + ".lua")
            with open(scripts[name], "w", encoding="utf-8") as f:
                f.write(WRK_POST.format(body=json.dumps(body, ensure_ascii=False), ctype=ctype))

        def wrk(url, seconds, script=None):
            cmd = ["taskset", "-c", wrk_cpus, "wrk", "-t", str(args.wrk_threads), "-c", str(args.connections),
                   "-d", f"{seconds}s", "--latency", url]
            if script:
                cmd[cmd.index("--latency"):cmd.index("--latency")] = ["-s", script]
            return parse_wrk(subprocess.run(cmd, capture_output=True, text=True, check=True).stdout)

        convert = base + "/v1/convert"
        wrk(convert, 3, scripts["text"])
        wrk(convert, 2, scripts["json"])
        time.sleep(0.5)
        warm = rss_kib(server.pid)
        since_warm = 0  # requests the service answered after the warm-up
        runs = {"tavrinel-server text/plain": [], "tavrinel-server JSON": [], "nginx static file": []}
        for _ in range(args.rounds):
            for name, url, script in (("tavrinel-server text/plain", convert, scripts["text"]),
                                      ("nginx static file", f"http://127.0.0.1:{nport}/answer.txt", None),
                                      ("tavrinel-server JSON", convert, scripts["json"])):
                r = wrk(url, args.seconds, script)
                runs[name].append(r)
                if name.startswith("tavrinel"):
                    since_warm += r["requests"]
        while since_warm < args.million:
            since_warm += wrk(convert, args.seconds, scripts["text"])["requests"]
        time.sleep(0.5)
        million = rss_kib(server.pid)

        print(f"wrk: {args.wrk_threads} threads, {args.connections} connections, {args.seconds} s a run, "
              f"{args.rounds} rounds (medians); server and nginx: {args.threads} threads/workers on CPUs "
              f"{server_cpus}, wrk on {wrk_cpus}")
        print(f"body {len(TEXT.encode())} bytes of text, answer {len(answer)} bytes")
        print(f"{'':28} {'requests/s':>11} {'p50 ms':>8} {'p99 ms':>8} {'socket errors':>14} {'non-2xx':>8}")
        med = {}
        for name, rs in runs.items():
            med[name] = {k: statistics.median(r[k] for r in rs) for k in ("rps", "p50", "p99")}
            errors = sum(r["socket_errors"] for r in rs)
            non2xx = sum(r["non2xx"] for r in rs)
            med[name].update(errors=errors, non2xx=non2xx)
            print(f"{name:28} {med[name]['rps']:11.0f} {med[name]['p50']:8.3f} {med[name]['p99']:8.3f} "
                  f"{errors:14d} {non2xx:8d}   (runs: {', '.join('%.0f' % r['rps'] for r in rs)})")
        ratio = med["tavrinel-server text/plain"]["rps"] / med["nginx static file"]["rps"]
        growth = (million - warm) / warm
        print(f"tavrinel-server / nginx requests/s: {ratio:.2f}")
        print(f"server RSS after warm-up: {warm} KiB; after {since_warm:,} more requests: {million} KiB "
              f"({growth:+.1%})")
        (t0, r0), (t1, r1) = stalled
        print(f"{args.stalled} clients holding half a header: server threads {t0} -> {t1}, RSS {r0} -> {r1} KiB")
        misses = []
        if any(med[n]["errors"] or med[n]["non2xx"] for n in med if n.startswith("tavrinel")):
            misses.append("socket errors or non-2xx answers")
        if ratio < 0.5:
            misses.append("below half of nginx's requests/s")
        if abs(growth) > 0.2:
            misses.append("memory after a million requests not within 20% of after the warm-up")
        print("targets: " + ("all met" if not misses else "missed: " + "; ".join(misses)))
    finally:
        for p in procs:
            p.terminate()
            try:
                p.wait(30)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
